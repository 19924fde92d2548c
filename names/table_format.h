// The layout of the file that holds a table of names: what the writer
// writes and the reader maps, with no parsing in between.
//
// The file is the data, then the checksums of the data's blocks, then the
// header, last so that the file is written in one pass. Every number is a
// little-endian integer of the width its field names; every section starts
// at a multiple of 8 bytes from the file's start.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char table_magic[8] = {'Z', 'F', 'N', 'N', 'A', 'M', 'E', 'S'};
constexpr uint32_t table_version = 2;
constexpr size_t table_block_bytes = 4096;

// The sections of the data, in the order they are written.
enum table_section : int {
  // The distinct last components of the entries, cut and folded as the
  // lookup weighs them, in ascending byte order, each followed by a line
  // feed (no name holds one).
  name_bytes,
  // uint32[names + 1]: where each name starts in name_bytes; the last is
  // the section's size.
  name_at,
  // uint32[names + 1]: where each name's entries start in ranks.
  list_at,
  // uint32[entries]: for each name in turn, the ranks of the entries whose
  // last component it is, ascending.
  ranks,
  // uint64[entries], by rank, the rank being the entry's place in the byte
  // order of all entries' paths: the entry's offset in the index << 13 |
  // its length << 1 | whether it is all of its line.
  entry_refs,
  // uint32[names + 1]: where each name's spellings start in spell_at.
  spellings_at,
  // uint32[spellings + 1]: where each spelling starts in spell_bytes.
  spell_at,
  // The distinct last components as written, grouped by their folded name
  // in the names' order, each group in ascending byte order.
  spell_bytes,
  // uint32[spellings]: the spellings' places (as spell_at numbers them) in
  // ascending byte order of the spellings, for a word that many begin.
  spelled_order,
  // uint32[gram_buckets + 1]: where each bucket's names start in
  // gram_names; the last is the section's count.
  gram_at,
  // uint32[]: for each bucket in turn, in ascending order and each once,
  // the names (numbered as name_at numbers them) that hold a run of three
  // bytes of the bucket (gram_bucket), for a key of three bytes or more
  // to be weighed against the few names that can hold it.
  gram_names,
  section_count
};

// The bucket of the three folded bytes at `p` among `buckets`, a power of
// two.
inline uint32_t gram_bucket(const unsigned char* p, uint64_t buckets) {
  const uint64_t gram = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  return static_cast<uint32_t>((gram * 0x9E3779B97F4A7C15) >> 32) & (buckets - 1);
}

struct table_range {
  uint64_t offset;  // from the data's start
  uint64_t bytes;
};

struct table_header {
  char magic[8];
  uint32_t version;
  uint32_t block_bytes;
  // The index as fstat showed it when the table was last made true for it.
  uint64_t dev, ino, uid, size;
  int64_t mtime_sec, mtime_nsec, ctime_sec, ctime_nsec;
  // The entries of the index's bytes [0, covered) are in the table; the
  // rest, lines appended since, is read from the index as it stands.
  // covered is 0 or follows a line feed.
  uint64_t covered;
  uint64_t entries, names, spellings;
  uint64_t gram_buckets;                // a power of two
  table_range sections[section_count];  // offsets from the file's start
  uint64_t data_bytes;                  // the checksums start this far after the data's
  uint64_t sums_checksum;               // of the blocks' checksums
  uint64_t checksum;                    // of the header's bytes before this field
};

static_assert(sizeof(table_header) % 8 == 0);

// What an entry's reference holds.
constexpr unsigned ref_offset_shift = 13, ref_length_shift = 1;
constexpr uint64_t ref_length_mask = 0xFFF, ref_whole = 1;

// The layout of the record's sums, the file the fold writes and every
// lookup maps: the directories by their index lines, each with its level,
// found through a table of slots by a hash of the line, with no parsing in
// between. Numbers are of the machine's own byte order: the file is made
// and read on one machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "use/use_score.h"

constexpr char use_magic[8] = {'Z', 'F', 'N', 'V', 'I', 'S', 'I', 'T'};
constexpr uint32_t use_version = 1;

// The file: this header, then uint64 slots[1 << slot_bits], then
// use_entry entries[entries], then the lines' bytes.
struct use_header {
  char magic[8];
  uint32_t version;
  uint32_t slot_bits;
  uint64_t entries;
  uint64_t line_bytes;
  // The log whose bytes [0, log_folded) are in these sums: the visits of
  // any other log are all still to be folded.
  uint64_t log_dev, log_ino, log_tag, log_folded;
  // The time given to the last visit folded in, where the next ones start.
  double last_visit;
  uint64_t checksum;  // of the header's bytes before it
};

// An entry's slot holds the high bits of its hash and, in the low ones,
// its number + 1; 0 is a free slot. An entry is in the first slot from
// its hash's low bits on, going up round the table, that was free.
constexpr unsigned slot_number_bits = 24;
constexpr uint64_t slot_number_mask = (uint64_t{1} << slot_number_bits) - 1;

// Entries are in the order of their levels, the highest first.
struct use_entry {
  uint64_t hash;
  use_level level;
  uint32_t line_at;  // from the start of the lines' bytes
  uint32_t line_length;
};

static_assert(sizeof(use_header) % 8 == 0 && sizeof(use_entry) == 24);

// The hash of an index line, from its length and its last 24 bytes: lines
// that differ only further up are told apart by their bytes.
uint64_t line_hash(const char* line, size_t n);

// A file of this layout, checked as far as its use needs: the header as a
// whole on open, and each entry that is looked at as it is, so that a
// lookup costs no pass over them all.
struct use_view {
  const use_header* header = nullptr;
  const uint64_t* slots = nullptr;
  const use_entry* entries = nullptr;
  const char* lines = nullptr;

  // Looks at data[0, size). False when it is not a whole file of this
  // layout; the view is then empty.
  bool open(const char* data, size_t size);

  size_t size() const { return header ? header->entries : 0; }
  // Whether entry i (< size()) has its line inside the file; its line.
  bool sound(size_t i) const;
  std::string_view line(size_t i) const {
    return {lines + entries[i].line_at, entries[i].line_length};
  }
  // The number of the sound entry of `line`, whose hash is `hash`, or -1.
  long find(const char* line, size_t n, uint64_t hash) const;
};

// Which log a record's sums were folded from: its device, its inode and
// the tag of its first line, which no other log has (a log made anew may
// take the inode of one removed).
struct log_id {
  uint64_t dev = 0, ino = 0, tag = 0;
  bool operator==(const log_id&) const = default;
};

// The first line of a log made by the fold or the learner: a tag of its
// own, which is no visit. A log without one (made by the shell, should the
// log have been removed) has the tag 0.
std::string tag_line(uint64_t tag);
uint64_t tag_of(std::string_view first_bytes);
// A tag for a new log, never 0.
uint64_t new_tag();
// The most bytes that tag_of needs.
constexpr size_t tag_line_bytes = 32;

// One directory of the sums as the fold handles them.
struct used_dir {
  std::string line;
  use_level level;
};

// The bytes of a file of this layout holding `dirs`, in any order and each
// line once, the lines' bytes under 4 GiB and fewer than 2^24 lines; the log
// is given as the header has it.
std::string use_file_bytes(std::vector<used_dir> dirs, const log_id& log, uint64_t log_folded,
                           double last_visit);

// The visits a log's bytes hold: each line that ends in a line feed is a
// visit, an absolute path as the shell's physical working directory shows
// it. Hands `take` the index line of each visit, in order, with its time,
// spread evenly after `since` up to `until` (the last at `until`), or one
// second apart up to `until` when `since` is NaN; a line that no index can
// hold is no visit. Returns how many bytes were taken: up to the last line
// feed.
size_t each_visit(std::string_view bytes, double since, double until,
                  const std::function<void(std::string_view line, double t)>& take);

/*
 * Maps a table read-only and hands out pointers and views into the mapping, which last only as
 * long as the object. Opening checks the header at the file's end, the index's stat fields, the
 * section bounds and the list of block sums, but no data block. Blocks are summed when an accessor
 * first needs them, and the numbers read from them are held against their bounds before they serve
 * as positions. A mismatch sets a flag through fail, after which check refuses every range.
 */
#include "names/name_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string>

#include "names/checksum.h"

namespace {

// How many bytes each section must hold, given the counts.
bool sized_right(const table_header& h, table_section s) {
  const uint64_t bytes = h.sections[s].bytes;
  // Arrays of starts hold one number more than they have items, so that item i ends where i + 1
  // starts: 10 names need 44 bytes. The counts must be known to be below 2^32 before this is
  // called, or the products could wrap.
  switch (s) {
    case name_at:
    case list_at:
    case spellings_at:
      return bytes == (h.names + 1) * 4;
    case ranks:
      return bytes == h.entries * 4;
    case entry_refs:
      return bytes == h.entries * 8;
    case spell_at:
      return bytes == (h.spellings + 1) * 4;
    case spelled_order:
      return bytes == h.spellings * 4;
    case gram_at:
      return bytes == (h.gram_buckets + 1) * 4;
    case gram_names:
      return bytes % 4 == 0;
    default:
      return true;
  }
}

// Times must agree to the nanosecond, so an index written to after it was described is refused.
// `covered` may fall short of the size but not pass it, which keeps the ranges that entry() gives
// inside the index.
bool describes(const table_header& h, const struct stat& st) {
  return h.dev == static_cast<uint64_t>(st.st_dev) && h.ino == static_cast<uint64_t>(st.st_ino) &&
         h.uid == static_cast<uint64_t>(st.st_uid) && h.size == static_cast<uint64_t>(st.st_size) &&
         h.mtime_sec == st.st_mtim.tv_sec && h.mtime_nsec == st.st_mtim.tv_nsec &&
         h.ctime_sec == st.st_ctim.tv_sec && h.ctime_nsec == st.st_ctim.tv_nsec &&
         h.covered <= h.size;
}

}  // namespace

// Covers only the bytes before the checksum field, so those must all be set before this is called.
uint64_t header_checksum(const table_header& h) {
  return checksum(&h, offsetof(table_header, checksum));
}

// Sets what describes() compares, so a field added to one must be added to the other. `covered` is
// left to the caller.
void describe_index(table_header& h, const struct stat& st) {
  h.dev = st.st_dev;
  h.ino = st.st_ino;
  h.uid = st.st_uid;
  h.size = st.st_size;
  h.mtime_sec = st.st_mtim.tv_sec;
  h.mtime_nsec = st.st_mtim.tv_nsec;
  h.ctime_sec = st.st_ctim.tv_sec;
  h.ctime_nsec = st.st_ctim.tv_nsec;
}

std::string name_table::path_for(std::string_view index) {
  return std::string(index) + ".names";
}

// A table that open_fd gives up on after mapping it is unmapped here too, through its unique_ptr.
name_table::~name_table() {
  if (map_) munmap(const_cast<char*>(map_), map_size_);
}

std::unique_ptr<name_table> name_table::open(const char* path, const struct stat& index_st) {
  // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO at this path from holding up
  // the call until a writer comes; open_fd then turns away whatever is not a regular file.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  std::unique_ptr<name_table> t = open_fd(fd, index_st);
  // A mapping outlives its descriptor, so the table stays readable after this.
  close(fd);
  return t;
}

std::unique_ptr<name_table> name_table::open_fd(int fd, const struct stat& index_st) {
  struct stat st;
  // Another user's table, or one that others could have written, could
  // send the lookup anywhere.
  bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == index_st.st_uid &&
                !(st.st_mode & (S_IWGRP | S_IWOTH)) &&
                static_cast<size_t>(st.st_size) >= sizeof(table_header);
  void* map = usable ? mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  if (map == MAP_FAILED) return nullptr;
  std::unique_ptr<name_table> t(new name_table);
  t->map_ = static_cast<const char*>(map);
  t->map_size_ = st.st_size;
  // The header is read once, into a copy: a writer may rewrite it in place
  // (see table_after_change), and what was checked must be what is used.
  table_header& h = t->h_;
  // The file is laid out as data, sums, header. The size test above keeps this copy from starting
  // before the mapping.
  memcpy(&h, t->map_ + t->map_size_ - sizeof h, sizeof h);
  if (memcmp(h.magic, table_magic, sizeof h.magic) != 0 || h.version != table_version ||
      h.block_bytes != table_block_bytes || h.checksum != header_checksum(h) ||
      !describes(h, index_st) || h.gram_buckets < 2 || !std::has_single_bit(h.gram_buckets))
    return nullptr;
  // Every count numbers with 32 bits, and what it sizes cannot overflow.
  for (uint64_t count : {h.entries, h.names, h.spellings, h.gram_buckets})
    if (count >= UINT32_MAX) return nullptr;
  const uint64_t room = t->map_size_ - sizeof h;
  // A multiple of 8 keeps the sums, which follow the data directly, aligned as 64-bit numbers.
  if (h.data_bytes > room || h.data_bytes % 8) return nullptr;
  // Rounded up, as the last block may be short: with blocks of 4096 bytes, 10000 bytes of data
  // would take three blocks and so 24 bytes of sums, which must fill the remaining room exactly.
  t->blocks_ = (h.data_bytes + table_block_bytes - 1) / table_block_bytes;
  if (room - h.data_bytes != t->blocks_ * 8) return nullptr;
  for (int s = 0; s < section_count; ++s) {
    const table_range& r = h.sections[s];
    // The size is compared with what is left after the offset, as a sum of the two could wrap.
    // Offsets in multiples of 8 let array() read a section as 32-bit or 64-bit numbers.
    if (r.offset % 8 || r.offset > h.data_bytes || r.bytes > h.data_bytes - r.offset ||
        !sized_right(h, static_cast<table_section>(s)))
      return nullptr;
  }
  t->data_ = t->map_;
  t->sums_ = reinterpret_cast<const uint64_t*>(t->data_ + h.data_bytes);
  // Once the sums have passed as a whole, check can compare each block with its own.
  if (checksum(t->sums_, t->blocks_ * 8) != h.sums_checksum) return nullptr;
  // make_unique zeroes the flags, so each block starts out unchecked.
  t->checked_ = std::make_unique<std::atomic<bool>[]>(t->blocks_);
  return t;
}

bool name_table::check(uint64_t from, uint64_t to) {
  if (damaged()) return false;
  if (from >= to) return true;
  // Sums cover whole blocks, so the range is widened to the blocks it touches, and a read of four
  // bytes may sum one in full.
  for (uint64_t b = from / table_block_bytes; b * table_block_bytes < to; ++b) {
    // Threads that meet the same unmarked block may each sum it, which costs time but needs no
    // lock.
    if (checked_[b].load(std::memory_order_acquire)) continue;
    const uint64_t start = b * table_block_bytes;
    const uint64_t n = std::min<uint64_t>(table_block_bytes, h_.data_bytes - start);
    if (checksum(data_ + start, n) != sums_[b]) return fail();
    checked_[b].store(true, std::memory_order_release);
  }
  return true;
}

std::string_view name_table::unchecked(table_section s) const {
  return {data_ + h_.sections[s].offset, h_.sections[s].bytes};
}

bool name_table::check_part(table_section s, uint64_t from, uint64_t to) {
  const table_range& r = h_.sections[s];
  // Callers pass bounds they read from the table itself, so one outside the section counts as
  // damage.
  if (from > to || to > r.bytes) return fail();
  return check(r.offset + from, r.offset + to);
}

std::string_view name_table::section(table_section s) {
  const table_range& r = h_.sections[s];
  // A section of no bytes gives an empty view as well; damaged() tells the two cases apart.
  if (!check(r.offset, r.offset + r.bytes)) return {};
  return {data_ + r.offset, r.bytes};
}

void name_table::map_in(table_section first, table_section last) {
  // madvise needs a start on a page boundary: offset 10000 becomes 8192.
  const uint64_t from = h_.sections[first].offset & ~uint64_t{4095};
  const uint64_t to = h_.sections[last].offset + h_.sections[last].bytes;
  // Where the kernel cannot, the faults do it one page at a time.
  if (to > from) madvise(const_cast<char*>(data_) + from, to - from, MADV_POPULATE_READ);
}

// Only forms the pointer; an element's bytes must be checked before it is read.
template <typename T>
const T* name_table::array(table_section s) const {
  return reinterpret_cast<const T*>(data_ + h_.sections[s].offset);
}

std::string_view name_table::name(size_t i) {
  const table_range& at = h_.sections[name_at];
  // Eight bytes, as the name's end is the next name's start.
  if (i >= h_.names || !check(at.offset + i * 4, at.offset + i * 4 + 8)) return {};
  const uint32_t* a = array<uint32_t>(name_at);
  const uint32_t begin = a[i], end = a[i + 1];
  const table_range& bytes = h_.sections[name_bytes];
  // A name has at least its line feed, so equal starts are damage too. Starts 0 and 5 over "home"
  // and its line feed give a view of four bytes.
  if (begin >= end || end > bytes.bytes) {
    fail();
    return {};
  }
  if (!check(bytes.offset + begin, bytes.offset + end)) return {};
  const char* p = data_ + bytes.offset;
  if (p[end - 1] != '\n') {
    fail();
    return {};
  }
  return {p + begin, end - 1 - begin};
}

bool name_table::list(size_t i, const uint32_t*& begin, const uint32_t*& end) {
  const table_range& at = h_.sections[list_at];
  if (i >= h_.names || !check(at.offset + i * 4, at.offset + i * 4 + 8)) return false;
  const uint32_t* a = array<uint32_t>(list_at);
  const uint32_t from = a[i], to = a[i + 1];
  if (from > to || to > h_.entries) return fail();
  const table_range& r = h_.sections[ranks];
  // Widened before multiplying: 2^30 * 4 would wrap to 0 in 32 bits.
  if (!check(r.offset + uint64_t{from} * 4, r.offset + uint64_t{to} * 4)) return false;
  begin = array<uint32_t>(ranks) + from;
  end = begin + (to - from);
  return true;
}

bool name_table::entry(uint32_t r, table_entry& e) {
  const table_range& refs = h_.sections[entry_refs];
  if (r >= h_.entries || !check(refs.offset + uint64_t{r} * 8, refs.offset + uint64_t{r} * 8 + 8))
    return fail();
  const uint64_t ref = array<uint64_t>(entry_refs)[r];
  e.offset = ref >> ref_offset_shift;
  e.length = ref >> ref_length_shift & ref_length_mask;
  e.whole = ref & ref_whole;
  // Written as a subtraction because offset + length could wrap. With 100 bytes covered and a
  // length of 20, the offset may be at most 80.
  if (e.length > h_.covered || e.offset > h_.covered - e.length) return fail();
  return true;
}

bool name_table::entries_of(size_t lo, size_t hi, uint64_t& count) {
  const table_range& at = h_.sections[list_at];
  if (lo > hi || hi > h_.names || !check(at.offset + lo * 4, at.offset + lo * 4 + 4) ||
      !check(at.offset + hi * 4, at.offset + hi * 4 + 4))
    return fail();
  const uint32_t* a = array<uint32_t>(list_at);
  if (a[lo] > a[hi] || a[hi] > h_.entries) return fail();
  // The starts are running totals, so the lists between need no reading: with starts 0, 3, 5, 9,
  // names [1, 3) have 9 - 3 = 6 entries.
  count = a[hi] - a[lo];
  return true;
}

bool name_table::gram_list(uint32_t b, const uint32_t*& begin, const uint32_t*& end) {
  const table_range& at = h_.sections[gram_at];
  if (b >= h_.gram_buckets || !check(at.offset + uint64_t{b} * 4, at.offset + uint64_t{b} * 4 + 8))
    return fail();
  const uint32_t* a = array<uint32_t>(gram_at);
  // The header has no count of gram_names, so its size in bytes bounds the starts. The list itself
  // is left unsummed so that a search can probe a long one and pay only for the blocks it touches.
  if (a[b] > a[b + 1] || a[b + 1] > h_.sections[gram_names].bytes / 4) return fail();
  begin = array<uint32_t>(gram_names) + a[b];
  end = array<uint32_t>(gram_names) + a[b + 1];
  return true;
}

bool name_table::check_grams(const uint32_t* at, size_t n) {
  // Turns the pointer back into a data offset, so [at, at + n) must lie within a list from
  // gram_list; it is not held against the section here.
  const uint64_t from = reinterpret_cast<const char*>(at) - data_;
  return check(from, from + n * 4);
}

bool name_table::spellings(size_t i, std::vector<std::string_view>& out) {
  // On failure `out` keeps what was appended before, with an empty view last if a spelling did not
  // check.
  uint32_t from, to;
  if (!spelling_range(i, i + 1, from, to)) return false;
  for (uint32_t s = from; s < to; ++s)
    if (!spelling(s, out.emplace_back())) return false;
  return true;
}

bool name_table::spelling_range(size_t lo, size_t hi, uint32_t& from, uint32_t& to) {
  const table_range& groups = h_.sections[spellings_at];
  // Each start is checked by itself, so a wide range does not sum the blocks between. `hi` may
  // equal names(), as the array has one start more.
  if (lo > hi || hi > h_.names || !check(groups.offset + lo * 4, groups.offset + lo * 4 + 4) ||
      !check(groups.offset + hi * 4, groups.offset + hi * 4 + 4))
    return false;
  const uint32_t* g = array<uint32_t>(spellings_at);
  from = g[lo];
  to = g[hi];
  return from <= to && to <= h_.spellings ? true : fail();
}

bool name_table::spelling(uint32_t s, std::string_view& out) {
  const table_range& at = h_.sections[spell_at];
  if (s >= h_.spellings || !check(at.offset + uint64_t{s} * 4, at.offset + uint64_t{s} * 4 + 8))
    return fail();
  const uint32_t* a = array<uint32_t>(spell_at);
  const table_range& bytes = h_.sections[spell_bytes];
  // Equal starts pass and give an empty spelling, unlike in name().
  if (a[s] > a[s + 1] || a[s + 1] > bytes.bytes) return fail();
  if (!check(bytes.offset + a[s], bytes.offset + a[s + 1])) return false;
  out = {data_ + bytes.offset + a[s], a[s + 1] - a[s]};
  return true;
}

bool name_table::spelling_in_byte_order(uint32_t k, std::string_view& out) {
  const table_range& order = h_.sections[spelled_order];
  if (k >= h_.spellings ||
      !check(order.offset + uint64_t{k} * 4, order.offset + uint64_t{k} * 4 + 4))
    return fail();
  // The place read here may be any number; spelling() holds it against the count.
  return spelling(array<uint32_t>(spelled_order)[k], out);
}

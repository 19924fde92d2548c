// A table of names opened for reading: mapped, checked against the index it
// says it describes, and checked block by block as it is read.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "names/table_format.h"

// One entry as the table holds it.
struct table_entry {
  uint64_t offset;  // of its path in the index
  uint32_t length;
  bool whole;  // all of its line
};

// The checksum a table's header carries of itself.
uint64_t header_checksum(const table_header& h);

// Sets the fields of `h` that tell the index it describes to the index as
// `st` (its fstat) shows it.
void describe_index(table_header& h, const struct stat& st);

class name_table {
 public:
  ~name_table();
  name_table(const name_table&) = delete;
  name_table& operator=(const name_table&) = delete;

  // Opens the table at `path` for the index that `index_st` (fstat of the
  // index, open) shows. Returns nothing when it is not to be used: missing,
  // not a regular file of its own (a link is never one), not owned by the
  // index's owner or writable by anyone else, of another layout, damaged in
  // its header or its checksums, or made for another index or the index as
  // it stood before a change (device, inode, owner, size, modification and
  // change time).
  static std::unique_ptr<name_table> open(const char* path, const struct stat& index_st);
  // The same over the open file `fd`, which stays the caller's.
  static std::unique_ptr<name_table> open_fd(int fd, const struct stat& index_st);

  // The table's file name beside `index`.
  static std::string path_for(std::string_view index);

  const table_header& header() const { return h_; }
  size_t names() const { return h_.names; }
  size_t entries() const { return h_.entries; }
  uint64_t covered() const { return h_.covered; }

  // Each returns false once the table is found damaged: a block it reads
  // does not match its checksum, or a number in it points outside what it
  // should. Nothing read from a damaged table may be used.
  bool damaged() const { return damaged_.load(std::memory_order_relaxed); }

  // The checked bytes of a whole section; empty (and the table damaged)
  // when they do not check.
  std::string_view section(table_section s);
  // The bytes of a whole section, unchecked, and a check of bytes [from,
  // to) of it, which may run on several threads at once: what is read of
  // the section must be checked before it is used.
  std::string_view unchecked(table_section s) const;
  bool check_part(table_section s, uint64_t from, uint64_t to);

  // Maps the pages of sections [first, last] in at once, for a caller about
  // to read all of them: one call costs far less than a fault for each.
  void map_in(table_section first, table_section last);

  // The folded name `i` (< names()), without its line feed.
  std::string_view name(size_t i);
  // The ranks of name i's entries: [*begin, *end) of ranks().
  bool list(size_t i, const uint32_t*& begin, const uint32_t*& end);
  // How many entries names [lo, hi) have, all told (lo <= hi <= names()).
  bool entries_of(size_t lo, size_t hi, uint64_t& count);
  size_t gram_buckets() const { return h_.gram_buckets; }
  // The names of bucket b (< gram_buckets()): [*begin, *end), ascending,
  // their own blocks not yet checked; check_grams checks [at, at + n) of
  // them.
  bool gram_list(uint32_t b, const uint32_t*& begin, const uint32_t*& end);
  bool check_grams(const uint32_t* at, size_t n);
  // The entry of rank r (< entries()).
  bool entry(uint32_t r, table_entry& e);
  // The spellings of name i, each as written, appended to `out`.
  bool spellings(size_t i, std::vector<std::string_view>& out);
  // The places [from, to) of the spellings of names [lo, hi).
  bool spelling_range(size_t lo, size_t hi, uint32_t& from, uint32_t& to);
  // The spelling at place s (< spellings), and the k-th in byte order.
  bool spelling(uint32_t s, std::string_view& out);
  bool spelling_in_byte_order(uint32_t k, std::string_view& out);
  size_t spellings() const { return h_.spellings; }

 private:
  name_table() = default;
  // Checks data[from, to) block by block, each once.
  bool check(uint64_t from, uint64_t to);
  // The start of section `s` as an array of T.
  template <typename T>
  const T* array(table_section s) const;
  bool fail() {
    damaged_.store(true, std::memory_order_relaxed);
    return false;
  }

  table_header h_ = {};
  const char* map_ = nullptr;
  size_t map_size_ = 0;
  const char* data_ = nullptr;
  const uint64_t* sums_ = nullptr;
  uint64_t blocks_ = 0;
  // Checking may go on on several threads at once, each block once or more.
  std::unique_ptr<std::atomic<bool>[]> checked_;
  std::atomic<bool> damaged_ = false;
};

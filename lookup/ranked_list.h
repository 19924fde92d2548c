// The candidates of a lookup, best first, and the storage of their paths.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "lookup/wgtpth.h"

class ranked_list {
 public:
  // Appends an entry whose path is a copy of path[0, n). Throws
  // std::bad_alloc when memory runs out; the list stays as it was.
  void add(const char* path, size_t n, int32_t weight);

  // Orders the entries with qcmp.
  void sort();

  // Moves the entries of `other` into this list and takes over their paths;
  // both lists must be sorted, and the result is, as if every entry had
  // been added to one list and sorted. Throws std::bad_alloc when memory
  // runs out; both lists stay as they were.
  void merge(ranked_list&& other);

  const wgtpth* wp() const { return entries_.data(); }
  int paths() const { return static_cast<int>(entries_.size()); }

 private:
  // Paths live in large blocks that never move, so an entry's pointer stays
  // valid however the list grows, and when the list is moved or merged.
  char* store(const char* path, size_t n);

  std::vector<wgtpth> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0, block_size_ = 0;
};

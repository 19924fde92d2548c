#include "lookup/ranked_list.h"

#include <algorithm>
#include <cstring>

#include "lookup/match.h"

namespace {
// Blocks start small, as most lookups have a handful of candidates, and grow
// to this size for the lookups that have many.
constexpr size_t first_block_bytes = 1024, block_bytes = 1 << 20;
}  // namespace

char* ranked_list::store(const char* path, size_t n) {
  if (block_size_ - block_used_ < n + 1) {
    size_t size = std::max(std::min(block_bytes, first_block_bytes << blocks_.size()), n + 1);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    block_used_ = 0;
    block_size_ = size;
  }
  char* copy = blocks_.back().get() + block_used_;
  memcpy(copy, path, n);
  copy[n] = '\0';
  block_used_ += n + 1;
  return copy;
}

void ranked_list::add(const char* path, size_t n, int32_t weight) {
  // Grow first, so that running out of memory leaves no stray copy behind.
  if (entries_.size() == entries_.capacity())
    entries_.reserve(std::max<size_t>(16, 2 * entries_.size()));
  entries_.push_back({store(path, n), weight});
}

namespace {
bool before(const wgtpth& a, const wgtpth& b) {
  return qcmp(a, b) < 0;
}
}  // namespace

void ranked_list::sort() {
  std::sort(entries_.begin(), entries_.end(), before);
}

void ranked_list::merge(ranked_list&& other) {
  entries_.reserve(entries_.size() + other.entries_.size());
  blocks_.reserve(blocks_.size() + other.blocks_.size());
  size_t middle = entries_.size();
  entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
  // Without memory for a buffer the merge is slower, but it does not fail.
  std::inplace_merge(entries_.begin(), entries_.begin() + middle, entries_.end(), before);
  // This list's last block, partly used, stays the one paths are added to.
  blocks_.insert(blocks_.begin(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  other = ranked_list();
}

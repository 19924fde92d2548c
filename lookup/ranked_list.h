// The candidates of a lookup, best first, and the storage of their paths.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "lookup/wgtpth.h"

// Leaves the elements a vector grows by uninitialized, for a vector that is
// resized to be written over.
template <typename T>
struct uninitialized_allocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = uninitialized_allocator<U>;
  };
  uninitialized_allocator() = default;
  template <typename U>
  uninitialized_allocator(const uninitialized_allocator<U>&) noexcept {}
  template <typename U, typename... args>
  void construct(U* p, args&&... a) {
    if constexpr (sizeof...(a) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<args>(a)...);
    }
  }
};

// The order a reader leaves its candidates in: best first, as the chooser
// shows them, or as they stand in the index, for a caller that puts them in
// an order of its own and need not pay for this one.
enum class candidate_order { best_first, as_read };

class ranked_list {
 public:
  // Appends an entry whose path is a copy of path[0, n) (no NUL inside) and
  // whose weight is that of a candidate, in [0, no_match). Throws
  // std::bad_alloc when memory runs out; the list stays as it was.
  void add(const char* path, size_t n, int32_t weight);

  // Orders the entries as qcmp does: by weight, then by the paths' bytes.
  // Throws std::bad_alloc when memory runs out; the entries stay as they
  // were.
  void sort();

  // A list of copies of the `n` best entries of this one, in qcmp's order
  // (all of them when it holds fewer), the worst of them last and the rest
  // in no order; this one's entries are left in some order. Throws
  // std::bad_alloc.
  ranked_list best(size_t n);

  // Every entry of the lists `parts`, sorted as sort() sorts them, in one
  // list that takes over their paths. The work is shared out among up to
  // `threads` threads side by side (the caller's among them), each given at
  // least `min_share` entries to sort. The parts are left empty, also when
  // memory runs out (std::bad_alloc).
  static ranked_list sorted_union(std::vector<ranked_list>& parts, size_t threads,
                                  size_t min_share = size_t{1} << 15);

  // Every entry of the lists `parts`, one list after the other, in one list
  // that takes over their paths. The parts are left empty, also when memory
  // runs out (std::bad_alloc).
  static ranked_list joined(std::vector<ranked_list>& parts);

  const wgtpth* wp() const { return entries_.data(); }
  int paths() const { return static_cast<int>(entries_.size()); }

 private:
  // Paths live in large blocks that never move, so an entry's pointer stays
  // valid however the list grows, and when the list is moved or joined to another.
  // Every path is followed by its NUL and seven more zero bytes inside its
  // block, so that the order can read a path eight bytes at a time.
  char* store(const char* path, size_t n);

  // The entries of sorted_union, `total` in all; the parts keep their
  // blocks and lose their entries.
  using entry_vector = std::vector<wgtpth, uninitialized_allocator<wgtpth>>;
  static entry_vector sorted_entries(std::vector<ranked_list>& parts, size_t total, size_t threads,
                                     size_t min_share);

  entry_vector entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0, block_size_ = 0;
};

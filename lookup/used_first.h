// The tie-break by use: among candidates of equal weight, the directories
// the record of use gives a key come first, by candidate_cmp, and the rest
// after them in the byte order every reader gives. The readers find the
// used candidates as they meet them; the pages are then merged with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/candidate_pages.h"
#include "lookup/use_keys.h"

class used_candidates {
 public:
  // Over `keys`, which the caller keeps for as long as this lives.
  explicit used_candidates(const use_keys& keys) : keys_(keys) {}

  // Takes the candidate path[0, n) (no NUL inside) of weight `weight` if
  // the record gives it a use; most paths are passed over at the cost of a
  // few instructions. May be called from several threads at once. Throws
  // std::bad_alloc.
  void meet(const char* path, size_t n, int32_t weight);
  // Takes a directory of the record, with its use, that the key matches
  // with weight `weight` and that the index may not hold: the pages ask
  // whether it does when they reach it.
  void meet_recorded(std::string_view path, int32_t weight, uint32_t use);

  // The record's keys, whose lines() are every directory of the record:
  // the index may no longer hold them.
  const use_keys& keys() const { return keys_; }

  // The candidates met, in candidate_cmp's order; `held` when the index
  // is known to hold the path, once for each.
  struct met {
    int32_t weight;
    uint32_t use;
    std::string path;
    bool held;
  };
  std::vector<met> take();

 private:
  bool may_be_used(const char* path, size_t n) const;

  const use_keys& keys_;
  // One bit for each hash of a path's length and last bytes that a recorded
  // directory has; made when a reader first meets a candidate.
  std::once_flag filter_made_;
  std::vector<uint64_t> filter_;
  std::mutex lock_;
  std::vector<met> met_;
};

// How many times the index holds `path`, a candidate of weight `weight`
// that the readers have not met; -1 when that cannot be told (nothing of
// the lookup may be delivered then).
using held_count = std::function<int(std::string_view path, int32_t weight)>;

// The pages of `inner` (candidates in qcmp's order) with those of `used`
// (its used candidates, every one of them, as take() gives them) first
// among their equals in weight, and inner's own entries for the same paths
// left out; a candidate not `held` is asked of `held` (which may be empty
// when all are) once the pages reach it, and given as many times as it
// answers. Counts as inner counts; a page that inner cannot give cannot be
// had. Throws std::bad_alloc.
std::unique_ptr<candidate_pages> used_first(std::unique_ptr<candidate_pages> inner,
                                            std::vector<used_candidates::met> used,
                                            held_count held = nullptr);

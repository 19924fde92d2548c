// The tie-break by use: among candidates of equal weight, the directories
// the record of use gives a key come first, by candidate_cmp, and the rest
// after them in the byte order every reader gives. The readers find the
// used candidates as they meet them; the pages are then merged with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/candidate_pages.h"
#include "lookup/use_keys.h"

class used_candidates {
 public:
  // Over `keys`, which the caller keeps for as long as this lives. Throws
  // std::bad_alloc.
  explicit used_candidates(const use_keys& keys);

  // Takes the candidate path[0, n) (no NUL inside) of weight `weight` if
  // the record gives it a use; most paths are passed over at the cost of a
  // few instructions. May be called from several threads at once. Throws
  // std::bad_alloc.
  void meet(const char* path, size_t n, int32_t weight);
  // Takes a candidate whose use the caller looked up itself (above 0).
  void meet_known(std::string_view path, int32_t weight, uint32_t use);

  // Every directory of the record, most used first, each with its use: the
  // index may no longer hold them.
  struct recorded {
    std::string_view path;
    uint32_t use;
  };
  const std::vector<recorded>& record() const { return record_; }

  // The candidates met, in candidate_cmp's order.
  struct met {
    int32_t weight;
    uint32_t use;
    std::string path;
  };
  std::vector<met> take();

 private:
  bool may_be_used(const char* path, size_t n) const;

  const use_keys& keys_;
  std::string record_bytes_;
  std::vector<recorded> record_;
  // One bit for each hash of a path's length and last bytes that a recorded
  // directory has.
  std::vector<uint64_t> filter_;
  std::mutex lock_;
  std::vector<met> met_;
};

// The pages of `inner` (candidates in qcmp's order) with those of `used`
// (its used candidates, every one of them, as take() gives them) first
// among their equals in weight, and inner's own entries for the same paths
// left out. Counts as inner counts; a page that inner cannot give cannot be
// had. Throws std::bad_alloc.
std::unique_ptr<candidate_pages> used_first(std::unique_ptr<candidate_pages> inner,
                                            std::vector<used_candidates::met> used);

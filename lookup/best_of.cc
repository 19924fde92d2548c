/*
 * Filters one part's candidates as they come: add() drops those that cannot count, narrow() cuts
 * the kept back to the best, and take(), called last, sorts them and moves them out.
 */
#include "lookup/best_of.h"

#include <string_view>

#include "lookup/match.h"

void best_of::add(const char* path, size_t n, int32_t weight) {
  ++seen_;
  if (bound_.enough) bound_.met.fetch_add(1, std::memory_order_relaxed);
  if (bound_.used) bound_.used->meet(path, n, weight);
  const std::string_view p(path, n);
  if (bound_.has_after) {
    const int c = candidate_cmp(weight, p, bound_.after_weight, bound_.after_path);
    if (c <= 0) {
      equal_ += c == 0;
      return;
    }
  }
  // An equal of the worst kept is dropped too, as `keep` candidates no worse than it are already
  // held.
  if (has_worst_ && candidate_cmp(weight, p, worst_weight_, worst_path_) >= 0) return;
  kept_.add(path, n, weight);
  // Twice as many as are wanted before they are narrowed: each candidate
  // is sorted a few times at most.
  if (static_cast<size_t>(kept_.paths()) >= 2 * bound_.keep) narrow();
}

void best_of::narrow() {
  kept_ = kept_.best(bound_.keep);
  if (kept_.paths() > 0) {
    const wgtpth& worst = kept_.wp()[kept_.paths() - 1];
    has_worst_ = true;
    worst_weight_ = worst.weight;
    worst_path_ = worst.path;
  }
}

ranked_list best_of::take() {
  kept_.sort();
  return std::move(kept_);
}

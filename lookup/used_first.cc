#include "lookup/used_first.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "lookup/match.h"
#include "lookup/ranked_list.h"

namespace {

// For the most directories a record keeps, one path in thirty or so that
// the record does not hold passes.
constexpr size_t filter_bits = size_t{1} << 18;

// A path's length and up to eight of its last bytes, mixed.
inline size_t filter_hash(const char* path, size_t n) {
  uint64_t last = 0;
  if (n >= 8)
    memcpy(&last, path + n - 8, 8);
  else
    memcpy(&last, path, n);
  const uint64_t h = (last ^ (uint64_t{n} << 56)) * 0x9e3779b97f4a7c15;
  return static_cast<size_t>(h >> 46);
}

// The candidates of `inner` merged with the used ones, made as the pages
// reach them.
class used_pages : public candidate_pages {
 public:
  used_pages(std::unique_ptr<candidate_pages> inner, std::vector<used_candidates::met> used,
             held_count held)
      : inner_(std::move(inner)), used_(std::move(used)), held_(std::move(held)) {
    for (const used_candidates::met& m : used_) skip_.insert(m.path);
  }

  int count_upto(int most) override { return inner_->count_upto(most); }

  const wgtpth* page(int first, int n) override {
    while (made_.paths() < first + n) {
      if (!fill(first + n - made_.paths())) return nullptr;
      const bool from_used = next_used_ < used_.size();
      if (!from_used && pending_at_ == pending_.size()) return nullptr;
      if (pending_at_ < pending_.size()) {
        const auto& [w, p] = pending_[pending_at_];
        if (!from_used || candidate_cmp(w, 0, p, used_[next_used_].weight, used_[next_used_].use,
                                        used_[next_used_].path) < 0) {
          made_.add(p.data(), p.size(), w);
          ++pending_at_;
          continue;
        }
      }
      const used_candidates::met& u = used_[next_used_++];
      const int times = u.held ? 1 : held_(u.path, u.weight);
      if (times < 0) return nullptr;
      for (int i = 0; i < times; ++i) made_.add(u.path.data(), u.path.size(), u.weight);
    }
    return made_.wp() + first;
  }

 private:
  // Makes sure the next entry of inner that is not a used one is pending,
  // if there is one, taking up to `want` of inner's at once (more could
  // cost inner another reading of the index); false when inner cannot give
  // it.
  bool fill(int want) {
    while (pending_at_ == pending_.size() && !inner_done_) {
      pending_.clear();
      pending_at_ = 0;
      const int have = inner_->count_upto(inner_at_ + want);
      if (have < 0) return false;
      if (have == inner_at_) {
        inner_done_ = true;
        break;
      }
      const wgtpth* wp = inner_->page(inner_at_, have - inner_at_);
      if (!wp) return false;
      for (int i = 0; i < have - inner_at_; ++i)
        if (!skip_.contains(wp[i].path)) pending_.emplace_back(wp[i].weight, wp[i].path);
      inner_at_ = have;
    }
    return true;
  }

  std::unique_ptr<candidate_pages> inner_;
  std::vector<used_candidates::met> used_;
  held_count held_;
  std::unordered_set<std::string_view> skip_;
  size_t next_used_ = 0;
  int inner_at_ = 0;
  bool inner_done_ = false;
  std::vector<std::pair<int32_t, std::string>> pending_;
  size_t pending_at_ = 0;
  ranked_list made_;
};

}  // namespace

bool used_candidates::may_be_used(const char* path, size_t n) const {
  if (n == 0) return false;
  const size_t h = filter_hash(path, n);
  return (filter_[h / 64] >> (h % 64)) & 1;
}

void used_candidates::meet(const char* path, size_t n, int32_t weight) {
  std::call_once(filter_made_, [this] {
    filter_.assign(filter_bits / 64, 0);
    keys_.lines([&](std::string_view p) {
      if (p.empty()) return;
      const size_t h = filter_hash(p.data(), p.size());
      filter_[h / 64] |= uint64_t{1} << (h % 64);
    });
  });
  if (!may_be_used(path, n)) return;
  const uint32_t use = keys_.key(path, n);
  if (use == 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  met_.push_back({weight, use, std::string(path, n), true});
}

void used_candidates::meet_recorded(std::string_view path, int32_t weight, uint32_t use) {
  std::lock_guard<std::mutex> hold(lock_);
  met_.push_back({weight, use, std::string(path), false});
}

std::vector<used_candidates::met> used_candidates::take() {
  std::lock_guard<std::mutex> hold(lock_);
  std::sort(met_.begin(), met_.end(), [](const met& a, const met& b) {
    return candidate_cmp(a.weight, a.use, a.path, b.weight, b.use, b.path) < 0;
  });
  return std::move(met_);
}

std::unique_ptr<candidate_pages> used_first(std::unique_ptr<candidate_pages> inner,
                                            std::vector<used_candidates::met> used,
                                            held_count held) {
  if (used.empty()) return inner;
  return std::make_unique<used_pages>(std::move(inner), std::move(used), std::move(held));
}

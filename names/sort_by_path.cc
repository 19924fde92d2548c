#include "names/sort_by_path.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <thread>

#include "lookup/side_by_side.h"
#include "names/table_format.h"

namespace {

struct path_rec {
  uint64_t word;  // eight bytes of the path, as a number that orders as they do
  uint32_t entry;
};

class path_sorter {
 public:
  path_sorter(const char* index, const std::vector<uint64_t>& refs) : index_(index), refs_(refs) {}

  size_t length(uint32_t e) const { return refs_[e] >> ref_length_shift & ref_length_mask; }
  const char* path(uint32_t e) const { return index_ + (refs_[e] >> ref_offset_shift); }

  // Whether entry a's path comes before b's.
  bool before(uint32_t a, uint32_t b) const {
    const size_t la = length(a), lb = length(b);
    const int c = memcmp(path(a), path(b), std::min(la, lb));
    return c < 0 || (c == 0 && la < lb);
  }

  // The path's bytes [depth, depth + 8), zeros past its end: no entry holds
  // a NUL, so a path sorts before the longer ones it begins.
  uint64_t word(uint32_t e, size_t depth) const {
    const size_t len = length(e);
    unsigned char b[8] = {};
    if (depth < len) memcpy(b, path(e) + depth, std::min<size_t>(len - depth, 8));
    uint64_t w = 0;
    for (unsigned char c : b) w = w << 8 | c;
    return w;
  }

  // Orders [b, e), whose paths agree on their first `depth` bytes and on the
  // words the records hold: each run of equal words by the next eight bytes,
  // and equal paths by their place in the index.
  void settle(path_rec* b, path_rec* e, size_t depth) const {
    for (path_rec* run = b; run < e;) {
      path_rec* end = run + 1;
      while (end < e && end->word == run->word) ++end;
      // Paths that end within these eight bytes are equal where they end
      // (no entry holds a NUL); one that ends right after them may be the
      // start of a longer one.
      if (end - run > 1) {
        if (std::any_of(run, end, [&](const path_rec& r) { return length(r.entry) > depth + 8; })) {
          for (path_rec* r = run; r < end; ++r) r->word = word(r->entry, depth + 8);
          std::sort(run, end, by_word);
          settle(run, end, depth + 8);
        } else {
          std::sort(run, end,
                    [](const path_rec& x, const path_rec& y) { return x.entry < y.entry; });
        }
      }
      run = end;
    }
  }

  static bool by_word(const path_rec& a, const path_rec& b) { return a.word < b.word; }

 private:
  const char* index_;
  const std::vector<uint64_t>& refs_;
};

// Merges the sorted runs of `v` that `bound` cuts (from 0 to v.size()) in
// pairs, side by side, round after round, into one; `other` is as large as
// `v`. std::merge takes the first run's of equal elements first, so the
// order of equals is kept.
template <typename T, typename less_fn>
void merge_runs(std::vector<T>& v, std::vector<T>& other, std::vector<size_t> bound, size_t threads,
                const less_fn& less) {
  for (size_t left = bound.size() - 1; left > 1; left = (left + 1) / 2) {
    side_by_side(left / 2 + left % 2, threads, [&](size_t pair) {
      size_t a = bound[2 * pair], m = bound[std::min(2 * pair + 1, left)],
             b = bound[std::min(2 * pair + 2, left)];
      std::merge(v.begin() + a, v.begin() + m, v.begin() + m, v.begin() + b, other.begin() + a,
                 less);
    });
    std::vector<size_t> merged;
    for (size_t i = 0; i <= left; i += 2) merged.push_back(bound[i]);
    if (merged.back() != v.size()) merged.push_back(v.size());
    bound = std::move(merged);
    v.swap(other);
  }
}

// Where the index's order of the entries turns back: the starts of its
// ascending runs (equal paths side by side continue one), from 0, then the
// count of entries. Empty when there are more than `most` runs; throws
// std::bad_alloc.
std::vector<size_t> ascending_runs(const path_sorter& sorter, size_t n, size_t most,
                                   size_t threads) {
  std::vector<std::vector<size_t>> found(threads);
  std::vector<char> over(threads, 0), no_memory(threads, 0);
  side_by_side(threads, threads, [&](size_t i) {
    try {
      for (size_t k = std::max<size_t>(n * i / threads, 1); k < n * (i + 1) / threads; ++k) {
        if (!sorter.before(static_cast<uint32_t>(k), static_cast<uint32_t>(k - 1))) continue;
        if (found[i].size() >= most) {
          over[i] = 1;
          return;
        }
        found[i].push_back(k);
      }
    } catch (const std::bad_alloc&) {
      no_memory[i] = 1;
    }
  });
  if (std::find(no_memory.begin(), no_memory.end(), 1) != no_memory.end()) throw std::bad_alloc();
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i < threads; ++i) {
    if (over[i] || starts.size() + found[i].size() > most) return {};
    starts.insert(starts.end(), found[i].begin(), found[i].end());
  }
  starts.push_back(n);
  return starts;
}

// By the first eight bytes, in shares side by side then merged, then each
// run of equal first words deeper, in shares cut between runs.
std::vector<uint32_t> sort_by_words(const path_sorter& sorter, size_t n, size_t threads) {
  std::vector<path_rec> recs(n);
  std::vector<size_t> bound(threads + 1);
  for (size_t i = 0; i <= threads; ++i) bound[i] = n * i / threads;
  side_by_side(threads, threads, [&](size_t i) {
    for (size_t k = bound[i]; k < bound[i + 1]; ++k)
      recs[k] = {sorter.word(static_cast<uint32_t>(k), 0), static_cast<uint32_t>(k)};
    std::sort(recs.begin() + bound[i], recs.begin() + bound[i + 1], path_sorter::by_word);
  });
  std::vector<path_rec> other(threads > 1 ? n : 0);
  merge_runs(recs, other, bound, threads, path_sorter::by_word);
  std::vector<size_t> cut = {0};
  for (size_t i = 1; i < threads; ++i) {
    size_t at = std::max(n * i / threads, cut.back());
    while (at < n && at > 0 && recs[at].word == recs[at - 1].word) ++at;
    cut.push_back(at);
  }
  cut.push_back(n);
  side_by_side(threads, threads, [&](size_t i) {
    if (cut[i] < cut[i + 1]) sorter.settle(recs.data() + cut[i], recs.data() + cut[i + 1], 0);
  });
  std::vector<uint32_t> order(n);
  for (size_t r = 0; r < n; ++r) order[r] = recs[r].entry;
  return order;
}

}  // namespace

std::vector<uint32_t> sort_by_path(const char* index, const std::vector<uint64_t>& refs) {
  const size_t n = refs.size();
  const path_sorter sorter(index, refs);
  // A few entries are not worth a thread.
  const size_t threads = n < (size_t{1} << 16) ? 1 : std::min<size_t>(processors_allowed(), 16);
  // A scan writes its index nearly in order: a few long ascending runs,
  // merged, cost less than sorting it all anew.
  const std::vector<size_t> runs = ascending_runs(sorter, n, std::max<size_t>(n / 32, 8), threads);
  if (runs.empty()) return sort_by_words(sorter, n, threads);
  std::vector<uint32_t> order(n), other(runs.size() > 2 ? n : 0);
  std::iota(order.begin(), order.end(), uint32_t{0});
  merge_runs(order, other, runs, threads,
             [&](uint32_t a, uint32_t b) { return sorter.before(a, b); });
  return order;
}

#include "names/sort_by_path.h"

#include <algorithm>
#include <cstring>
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

  // The path's bytes [depth, depth + 8), zeros past its end: no entry holds
  // a NUL, so a path sorts before the longer ones it begins.
  uint64_t word(uint32_t e, size_t depth) const {
    const size_t len = length(e);
    unsigned char b[8] = {};
    if (depth < len)
      memcpy(b, index_ + (refs_[e] >> ref_offset_shift) + depth, std::min<size_t>(len - depth, 8));
    uint64_t w = 0;
    for (unsigned char c : b) w = w << 8 | c;
    return w;
  }

  // Orders [b, e), whose paths agree on their first `depth` bytes and on the
  // words the records hold: each run of equal words by the next eight bytes.
  void settle(path_rec* b, path_rec* e, size_t depth) const {
    for (path_rec* run = b; run < e;) {
      path_rec* end = run + 1;
      while (end < e && end->word == run->word) ++end;
      // Paths that end within these eight bytes are equal where they end
      // (no entry holds a NUL); one that ends right after them may be the
      // start of a longer one.
      if (end - run > 1 &&
          std::any_of(run, end, [&](const path_rec& r) { return length(r.entry) > depth + 8; })) {
        for (path_rec* r = run; r < end; ++r) r->word = word(r->entry, depth + 8);
        std::sort(run, end, by_word);
        settle(run, end, depth + 8);
      }
      run = end;
    }
  }

  static bool by_word(const path_rec& a, const path_rec& b) { return a.word < b.word; }

 private:
  const char* index_;
  const std::vector<uint64_t>& refs_;
};

}  // namespace

std::vector<uint32_t> sort_by_path(const char* index, const std::vector<uint64_t>& refs) {
  const size_t n = refs.size();
  const path_sorter sorter(index, refs);
  std::vector<path_rec> recs(n);
  // A few entries are not worth a thread.
  const size_t threads = n < (size_t{1} << 16) ? 1 : std::min<size_t>(processors_allowed(), 16);
  const size_t runs = threads;
  std::vector<size_t> bound(runs + 1);
  for (size_t i = 0; i <= runs; ++i) bound[i] = n * i / runs;
  // By the first eight bytes, in runs side by side, then merged in pairs,
  // side by side too.
  side_by_side(runs, threads, [&](size_t i) {
    for (size_t k = bound[i]; k < bound[i + 1]; ++k)
      recs[k] = {sorter.word(static_cast<uint32_t>(k), 0), static_cast<uint32_t>(k)};
    std::sort(recs.begin() + bound[i], recs.begin() + bound[i + 1], path_sorter::by_word);
  });
  std::vector<path_rec> other(runs > 1 ? n : 0);
  for (size_t left = runs; left > 1; left = (left + 1) / 2) {
    side_by_side(left / 2 + left % 2, threads, [&](size_t pair) {
      size_t a = bound[2 * pair], m = bound[std::min(2 * pair + 1, left)],
             b = bound[std::min(2 * pair + 2, left)];
      std::merge(recs.begin() + a, recs.begin() + m, recs.begin() + m, recs.begin() + b,
                 other.begin() + a, path_sorter::by_word);
    });
    std::vector<size_t> merged;
    for (size_t i = 0; i <= left; i += 2) merged.push_back(bound[i]);
    if (merged.back() != n) merged.push_back(n);
    bound = std::move(merged);
    recs.swap(other);
  }
  // Then each run of equal first words, in shares cut between runs.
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

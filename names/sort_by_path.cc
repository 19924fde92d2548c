#include "names/sort_by_path.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "lookup/side_by_side.h"
#include "names/table_format.h"

namespace {

struct path_rec {
  uint64_t first;  // the path's first eight bytes, as a number that orders as they do
  uint32_t entry;
};

size_t processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

}  // namespace

std::vector<uint32_t> sort_by_path(const char* index, const std::vector<uint64_t>& refs) {
  const size_t n = refs.size();
  auto path = [&](uint32_t e, size_t& len) {
    len = refs[e] >> ref_length_shift & ref_length_mask;
    return index + (refs[e] >> ref_offset_shift);
  };
  std::vector<path_rec> recs(n);
  for (uint32_t e = 0; e < n; ++e) {
    size_t len;
    const char* p = path(e, len);
    // No entry holds a NUL: zeros after a short path put it before the
    // longer ones it begins.
    unsigned char b[8] = {};
    memcpy(b, p, std::min<size_t>(len, 8));
    uint64_t first = 0;
    for (unsigned char c : b) first = first << 8 | c;
    recs[e] = {first, e};
  }
  auto before = [&](const path_rec& a, const path_rec& b) {
    if (a.first != b.first) return a.first < b.first;
    size_t la, lb;
    const char* pa = path(a.entry, la);
    const char* pb = path(b.entry, lb);
    if (la <= 8 || lb <= 8) return la < lb;
    int c = memcmp(pa + 8, pb + 8, std::min(la, lb) - 8);
    return c != 0 ? c < 0 : la < lb;
  };
  // Runs sorted side by side, then merged in pairs, side by side too.
  const size_t threads = std::min<size_t>(processors(), 16);
  size_t runs = n < (size_t{1} << 16) ? 1 : threads;
  std::vector<size_t> bound(runs + 1);
  for (size_t i = 0; i <= runs; ++i) bound[i] = n * i / runs;
  side_by_side(runs, threads, [&](size_t i) {
    std::sort(recs.begin() + bound[i], recs.begin() + bound[i + 1], before);
  });
  std::vector<path_rec> other(runs > 1 ? n : 0);
  for (; runs > 1; runs = (runs + 1) / 2) {
    side_by_side(runs / 2 + runs % 2, threads, [&](size_t pair) {
      size_t a = bound[2 * pair], m = bound[std::min(2 * pair + 1, runs)],
             b = bound[std::min(2 * pair + 2, runs)];
      std::merge(recs.begin() + a, recs.begin() + m, recs.begin() + m, recs.begin() + b,
                 other.begin() + a, before);
    });
    std::vector<size_t> merged;
    for (size_t i = 0; i <= runs; i += 2) merged.push_back(bound[i]);
    if (merged.back() != n) merged.push_back(n);
    bound = std::move(merged);
    recs.swap(other);
  }
  std::vector<uint32_t> order(n);
  for (size_t r = 0; r < n; ++r) order[r] = recs[r].entry;
  return order;
}

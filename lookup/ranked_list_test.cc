/*
 * Checks the ranked list against a plain std::sort driven by the same qcmp, so the two can differ
 * only in how they sort, not in what order they aim for. Seeded random entries go into one list or
 * are spread over several parts, then come back as path and weight pairs for comparison. The last
 * two tests use small fixed lists to pin down joining and the lifetime of the path bytes.
 */
#include "lookup/ranked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lookup/match.h"

namespace {

using entry = std::pair<std::string, int>;

std::vector<entry> entries_of(const ranked_list& list) {
  std::vector<entry> got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path, list.wp()[i].weight);
  return got;
}

// The order qcmp gives, by the plain sort.
std::vector<entry> in_qcmp_order(std::vector<entry> v) {
  // std::sort is not stable, so the expected order is unique only if entries that tie under qcmp
  // are identical in path and weight.
  std::sort(v.begin(), v.end(), [](const entry& a, const entry& b) {
    return qcmp({a.first.c_str(), a.second}, {b.first.c_str(), b.second}) < 0;
  });
  return v;
}

// Paths that differ late, early, at and around every eight-byte bound, in
// bytes above 127, in length alone, and not at all.
std::vector<entry> hard_entries(size_t n, unsigned seed) {
  // The generator's output is fixed by the standard, and plain remainders replace the library's
  // distributions, so a seed gives the same entries everywhere.
  std::mt19937 rng(seed);
  const std::string alphabet = "\\Aa\xe4\x01~";
  const std::string stems[] = {"", "C:\\", "C:\\OS2\\", "C:\\OS2\\SYSTEM\\",
                               std::string(2999, 'K')};
  std::vector<entry> v;
  for (size_t i = 0; i < n; ++i) {
    std::string path = stems[rng() % std::size(stems)];
    for (size_t len = rng() % 20; len > 0; --len) path += alphabet[rng() % alphabet.size()];
    // The 2999-byte stem already fills max_path, so whatever tail it got is cut off again: such
    // entries share one path and differ at most in weight.
    path.resize(std::min<size_t>(path.size(), max_path));
    v.emplace_back(path, static_cast<int>(rng() % 3));
    if (rng() % 8 == 0) v.push_back(v.back());  // the same entry twice
  }
  return v;
}

TEST(ranked_list, sorts_as_qcmp_orders) {
  for (size_t n : {0, 1, 2, 15, 16, 17, 100, 5000}) {
    const std::vector<entry> v = hard_entries(n, static_cast<unsigned>(n));
    ranked_list list;
    for (const auto& [path, weight] : v) list.add(path.data(), path.size(), weight);
    list.sort();
    EXPECT_TRUE(entries_of(list) == in_qcmp_order(v)) << n << " entries";
  }
}

TEST(ranked_list, sorts_the_union_of_parts_in_shares) {
  const std::vector<entry> v = hard_entries(20000, 7);
  struct {
    const char* label;
    size_t parts, threads, min_share;
  } cases[] = {
      {"one part, one share", 1, 1, 1 << 15}, {"parts, one share", 5, 4, 1 << 15},
      {"shares on threads", 5, 4, 1},         {"more shares than parts", 2, 8, 100},
      {"more parts than threads", 7, 2, 1},   {"empty parts among them", 9, 6, 1000},
  };
  for (const auto& c : cases) {
    std::vector<ranked_list> parts(c.parts);
    // Uneven parts, the empty ones included.
    for (size_t i = 0; i < v.size(); ++i) {
      // Squares leave gaps: with 5 parts, i * i % 3 is only 0 or 1, so parts 2, 3 and 4 stay
      // empty.
      size_t part = (i * i) % (c.parts > 2 ? c.parts - 2 : c.parts);
      parts[part].add(v[i].first.data(), v[i].first.size(), v[i].second);
    }
    ranked_list all = ranked_list::sorted_union(parts, c.threads, c.min_share);
    EXPECT_TRUE(entries_of(all) == in_qcmp_order(v)) << c.label;
    for (const ranked_list& p : parts) EXPECT_EQ(p.paths(), 0) << c.label;
  }
}

TEST(ranked_list, joined_lists_keep_their_order_one_after_the_other) {
  std::vector<ranked_list> parts(4);
  parts[0].add("C:\\B", 4, 1);
  parts[0].add("C:\\A", 4, 0);
  parts[2].add("C:\\C", 4, 2);
  parts[3].add("C:\\A", 4, 0);
  ranked_list all = ranked_list::joined(parts);
  for (const ranked_list& p : parts) EXPECT_EQ(p.paths(), 0);
  // Destroys the parts before the paths are read, so the joined list must keep their bytes alive
  // itself.
  parts.clear();
  EXPECT_EQ(entries_of(all),
            (std::vector<entry>{{"C:\\B", 1}, {"C:\\A", 0}, {"C:\\C", 2}, {"C:\\A", 0}}));
}

TEST(ranked_list, paths_outlive_the_parts_they_came_from) {
  std::vector<ranked_list> parts(3);
  parts[0].add("C:\\B", 4, 1);
  parts[2].add("C:\\A", 4, 1);
  ranked_list all = ranked_list::sorted_union(parts, 2, 1);
  parts.clear();
  // The union must still accept entries and sort again; weight 0 puts this one ahead of both older
  // paths.
  all.add("C:\\C", 4, 0);
  all.sort();
  EXPECT_EQ(entries_of(all), (std::vector<entry>{{"C:\\C", 0}, {"C:\\A", 1}, {"C:\\B", 1}}));
}

}  // namespace

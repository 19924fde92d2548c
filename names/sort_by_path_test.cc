#include "names/sort_by_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "names/table_format.h"

namespace {

// Paths that share long starts, begin one another, hold bytes above 0x7f
// and a few come twice.
std::vector<std::string> shelf(size_t n) {
  const char* const tails[] = {"", "\\src", "\\src\\lib", "\\\xe4x", "\\Src"};
  std::vector<std::string> paths;
  for (size_t i = 0; i < n; ++i) {
    const size_t p = i * 7919 % (n - n / 100);
    paths.push_back("C:\\shelf\\projects\\p" + std::to_string(p) + tails[p % 5]);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The same paths as the index would hold them in each of these orders.
struct order_case {
  const char* label;
  void (*arrange)(std::vector<std::string>&);
};

const order_case orders[] = {
    {"in order", [](std::vector<std::string>&) {}},
    {"in two runs",
     [](std::vector<std::string>& p) {
       std::rotate(p.begin(), p.begin() + p.size() / 3, p.end());
     }},
    {"in three runs",
     [](std::vector<std::string>& p) {
       std::rotate(p.begin(), p.begin() + p.size() / 3, p.end());
       std::rotate(p.begin() + p.size() / 2, p.begin() + p.size() * 3 / 4, p.end());
     }},
    {"reversed", [](std::vector<std::string>& p) { std::reverse(p.begin(), p.end()); }},
    {"shuffled",
     [](std::vector<std::string>& p) { std::shuffle(p.begin(), p.end(), std::mt19937(7)); }},
};

// The ranks come out the same whether the index holds its paths in order,
// in a few runs or in none, on one thread or several: the byte order of the
// paths, equal paths in their order in the index.
TEST(sort_by_path, the_byte_order_however_the_index_holds_the_paths) {
  for (size_t n : {size_t{400}, size_t{70000}}) {
    for (const order_case& c : orders) {
      std::vector<std::string> paths = shelf(n);
      c.arrange(paths);
      std::string index;
      std::vector<uint64_t> refs;
      for (const std::string& p : paths) {
        refs.push_back(index.size() << ref_offset_shift | p.size() << ref_length_shift | ref_whole);
        index += p + "\n";
      }
      std::vector<uint32_t> want(n);
      for (uint32_t i = 0; i < n; ++i) want[i] = i;
      std::stable_sort(want.begin(), want.end(),
                       [&](uint32_t a, uint32_t b) { return paths[a] < paths[b]; });
      EXPECT_EQ(sort_by_path(index.data(), refs), want) << c.label << ", " << n << " paths";
    }
  }
}

}  // namespace

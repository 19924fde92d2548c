// The tie-break by use, on every way of reading: the table of names, the
// index read whole, and a big index read for its best candidates a stretch
// at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lookup/best_pages.h"
#include "lookup/index_reader.h"
#include "lookup/ranked_list.h"
#include "lookup/use_keys.h"
#include "lookup/used_first.h"
#include "names/name_table.h"
#include "names/table_lookup.h"
#include "names/table_writer.h"
#include "tests/test_dir.h"

namespace {

using entries = std::vector<std::pair<std::string, int>>;

// A record of use as a table of lines and their keys.
class recorded_use : public use_keys {
 public:
  explicit recorded_use(std::map<std::string, uint32_t> uses) : uses_(std::move(uses)) {}
  uint32_t key(const char* path, size_t n) const override {
    auto at = uses_.find(std::string(path, n));
    return at == uses_.end() ? 0 : at->second;
  }
  void each(const std::function<void(std::string_view, uint32_t)>& take) const override {
    std::vector<std::pair<uint32_t, std::string_view>> by_use;
    for (const auto& [path, use] : uses_) by_use.emplace_back(use, path);
    std::sort(by_use.rbegin(), by_use.rend());
    for (const auto& [use, path] : by_use) take(path, use);
  }
  void lines(const std::function<void(std::string_view)>& take) const override {
    for (const auto& [path, use] : uses_) take(path);
  }
  void lines_naming(
      key_finder& key,
      const std::function<void(std::string_view, size_t, size_t)>& take) const override {
    for (const auto& [path, use] : uses_) {
      const size_t cut = path.rfind('\\'), name = cut == std::string::npos ? 0 : cut + 1;
      const char* hit = key.find(path.data() + name, path.data() + path.size());
      if (hit) take(path, hit - path.data() - name, path.size() - name);
    }
  }

 private:
  std::map<std::string, uint32_t> uses_;
};

void put(const std::string& path, const std::string& body) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
}

// Every candidate of `pages`, taken nine at a time as the chooser takes them.
entries paged(candidate_pages& pages) {
  entries got;
  for (int first = 0; pages.count_upto(first + 1) > first; first += 9) {
    const int n = pages.count_upto(first + 9) - first;
    const wgtpth* wp = pages.page(first, n);
    if (!wp) {
      ADD_FAILURE() << "no page at " << first;
      break;
    }
    for (int i = 0; i < n; ++i) got.emplace_back(wp[i].path, wp[i].weight);
  }
  return got;
}

entries looked_up(const std::string& index, const char* key, const use_keys* keys,
                  bool* through_table = nullptr) {
  std::unique_ptr<candidate_pages> pages;
  EXPECT_EQ(look_up(index.c_str(), key, pages, through_table, 0, keys), read_status::ok);
  return pages ? paged(*pages) : entries();
}

// Through read_index_pages as a big index is read: `keep` at a time.
entries read_in_stretches(const std::string& index, const char* key, const use_keys& keys,
                          size_t keep) {
  const int fd = open(index.c_str(), O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  used_candidates used(keys);
  std::unique_ptr<candidate_pages> pages;
  EXPECT_EQ(read_index_pages(fd, st, key, pages, keep, 1, 0, &used), read_status::ok);
  entries got = pages ? paged(*pages) : entries();
  close(fd);
  return got;
}

// The order the tie-break must give, found another way: the candidates in
// byte order, then those of each weight moved, stably, by their uses.
entries expected(const std::string& index, const char* key, const use_keys& keys) {
  ranked_list list;
  EXPECT_EQ(read_index(index.c_str(), key, list), read_status::ok);
  entries got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path, list.wp()[i].weight);
  std::stable_sort(got.begin(), got.end(), [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second < b.second;
    return keys.key(a.first.data(), a.first.size()) > keys.key(b.first.data(), b.first.size());
  });
  return got;
}

std::vector<std::string> paths_of(const entries& e) {
  std::vector<std::string> p;
  for (const auto& [path, weight] : e) p.push_back(path);
  return p;
}

TEST(use_order, the_more_used_first_among_equals_and_the_weight_still_first) {
  temp_dir dir;
  const std::string index = dir.path / "index";
  put(index,
      "C:\\-scratch\\src\nC:\\a\\src\nC:\\web\\src\nC:\\web\\src\nC:\\b\\srcs\nC:\\c\\src\n"
      "C:\\c\\mysrc\n");
  // A used name that begins with the key stays after every exact one; a
  // directory gone from the index is not offered; two keys of one use keep
  // the byte order.
  const recorded_use keys({{"C:\\web\\src", 9},
                           {"C:\\b\\srcs", 50},
                           {"C:\\gone\\src", 99},
                           {"C:\\c\\src", 4},
                           {"C:\\a\\src", 4}});
  const std::vector<std::string> want = {"C:\\web\\src", "C:\\web\\src",      "C:\\a\\src",
                                         "C:\\c\\src",   "C:\\-scratch\\src", "C:\\b\\srcs",
                                         "C:\\c\\mysrc"};
  EXPECT_EQ(paths_of(looked_up(index, "SRC", &keys)), want);
  EXPECT_EQ(paths_of(read_in_stretches(index, "SRC", keys, 2)), want);
  ASSERT_EQ(write_table_for(index), build_status::built);
  bool through_table = false;
  EXPECT_EQ(paths_of(looked_up(index, "SRC", &keys, &through_table)), want);
  EXPECT_TRUE(through_table);
}

TEST(use_order, without_a_record_or_with_an_empty_one_the_order_is_the_bytes) {
  temp_dir dir;
  const std::string index = dir.path / "index";
  put(index, "D:\\SYSTEM\nC:\\A\\SYSTEM\nc:\\os2\\system\nC:\\OS2\\SYSTEM\nC:\\SYSTEMS\n");
  const recorded_use none({}), elsewhere({{"E:\\SYSTEM", 7}});
  const entries bytes = {{"C:\\A\\SYSTEM", 0},
                         {"C:\\OS2\\SYSTEM", 0},
                         {"D:\\SYSTEM", 0},
                         {"c:\\os2\\system", 0},
                         {"C:\\SYSTEMS", 1}};
  for (bool table : {false, true}) {
    if (table) {
      ASSERT_EQ(write_table_for(index), build_status::built);
    }
    EXPECT_EQ(looked_up(index, "SYSTEM", nullptr), bytes) << table;
    EXPECT_EQ(looked_up(index, "SYSTEM", &none), bytes) << table;
    EXPECT_EQ(looked_up(index, "SYSTEM", &elsewhere), bytes) << table;
  }
}

// Many of one weight, the used ones spread over the later pages: they come
// to the first page, and every page after it follows on, whichever way the
// index is read; the lines after the table's end take part too.
TEST(use_order, ties_across_pages_in_the_same_order_every_way) {
  temp_dir dir;
  const std::string index = dir.path / "index";
  std::string body;
  std::map<std::string, uint32_t> uses;
  for (int i = 0; i < 3000; ++i) {
    const std::string d = "C:\\D" + std::to_string(i * 7919 % 3000);
    body += d + (i % 3 ? "\\src\n" : "\\Sys\\Src\n");
    if (i % 97 == 5) uses[d + (i % 3 ? "\\src" : "\\Sys\\Src")] = 1 + i % 7;
    if (i % 101 == 0) uses[d + "\\srcx"] = 3;
  }
  body += "C:\\D7\\mysrc\n";
  uses["C:\\D7\\mysrc"] = 1;
  const recorded_use keys(uses);
  put(index, body);
  for (const char* key : {"SRC", "S"}) {
    const entries want = expected(index, key, keys);
    ASSERT_GT(want.size(), 2000u);
    EXPECT_EQ(looked_up(index, key, &keys), want) << key;
    EXPECT_EQ(read_in_stretches(index, key, keys, 5), want) << key;
  }
  ASSERT_EQ(write_table_for(index), build_status::built);
  struct stat before, after;
  ASSERT_EQ(stat(index.c_str(), &before), 0);
  std::ofstream(index, std::ios::app) << "C:\\tail\\src\nC:\\D1\\src\n";
  ASSERT_EQ(stat(index.c_str(), &after), 0);
  ASSERT_EQ(table_after_change(index, before, after, before.st_size), table_change::kept);
  uses["C:\\tail\\src"] = 2;
  const recorded_use with_tail(uses);
  for (const char* key : {"SRC", "S", "SYS"}) {
    bool through_table = false;
    EXPECT_EQ(looked_up(index, key, &with_tail, &through_table), expected(index, key, with_tail))
        << key;
    EXPECT_TRUE(through_table);
  }
}

// An index big enough to be read in parts side by side, for its best
// candidates a stretch at a time: the used ones met by every part.
TEST(use_order, a_big_index_read_in_parts_gives_the_same_order) {
  temp_dir dir;
  const std::string index = dir.path / "index";
  std::string body;
  std::map<std::string, uint32_t> uses;
  for (int i = 0; i < 200000; ++i) {
    const std::string line = "C:\\projects\\a-group-of-several-things\\p" +
                             std::to_string(i * 7919 % 200000) + (i % 2 ? "\\src" : "\\lib");
    body += line + "\n";
    if (i % 9973 == 1) uses[line] = 1 + i % 5;
  }
  put(index, body);
  ASSERT_GT(body.size(), size_t{9} << 20);
  const recorded_use keys(uses);
  const entries want = expected(index, "SRC", keys);
  ASSERT_EQ(want.size(), 100000u);
  const entries got = looked_up(index, "SRC", &keys);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got, want);
}

}  // namespace

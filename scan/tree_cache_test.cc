// The cache reader takes a cache whole or not at all, and its records only
// as the writer makes them.
#include "scan/tree_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/test_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t trust = 1'000'000'000;
constexpr dev_t root_dev = 5;
const reader_id me{1000, 77};

using records_fn = std::function<void(tree_cache_writer&)>;

// The root /r: entered, with the kid a that has a record of its own and the
// kid b that has none.
void two_records(tree_cache_writer& w) {
  w.entered({1, 2, 3}, 2);
  w.kid("a", true);
  w.kid("b", false);
  w.entered({4, 5, 6}, 0);
}

// The bytes of a cache written by `who` whose root /r has `records`.
std::string cache_of(const records_fn& records, reader_id who = me) {
  tree_cache_writer w(trust, who);
  std::string bytes = w.header();
  w.begin_root("/r", root_dev);
  records(w);
  w.end_root();
  w.finish();
  return bytes + w.pending();
}

// Puts `bytes` at `path` with the time a cache has: its trust line.
void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  timespec times[2] = {{0, UTIME_OMIT}, {trust, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Reads every record of the root; false when they end broken.
bool read_all(const tree_cache_reader& cache, int& records) {
  uint64_t off, len;
  if (!cache.find("/r", root_dev, off, len)) return false;
  record_reader rr(cache.fd(), off, len);
  cache_record r;
  for (records = 0; rr.next(r);) ++records;
  return !rr.broken();
}

// The footer's fields from the end: root count, checksum, file size.
constexpr size_t roots_at_end = 32, sum_at_end = 24, size_at_end = 16;

}  // namespace

TEST(tree_cache_reader, takes_a_whole_cache_and_nothing_else) {
  temp_dir d;
  const fs::path path = d.path / "index.tree";
  const std::string whole = cache_of(two_records);
  auto cut = [&](size_t n) { return whole.substr(0, n); };
  auto with = [&](size_t at, char byte) {
    std::string s = whole;
    s[at] = byte;
    return s;
  };
  auto flipped = [&](size_t at) { return with(at, char(whole[at] ^ 1)); };
  struct {
    const char* label;
    std::string bytes;
    reader_id who = me;
    bool opens = false;
  } cases[] = {
      {"whole", whole, me, true},
      {"empty", ""},
      {"the header alone", cut(40)},
      {"truncated in the records", cut(45)},
      {"truncated in the footer", cut(whole.size() - 20)},
      {"one byte short", cut(whole.size() - 1)},
      {"a byte more", whole + 'x'},
      {"another kind of file", flipped(0)},
      {"another version", flipped(8)},
      {"another user's", whole, {me.uid + 1, me.groups}},
      {"read with other groups", whole, {me.uid, me.groups + 1}},
      {"a byte of a record", flipped(41)},
      {"a root more than the table holds", with(whole.size() - roots_at_end, 2)},
      {"a root less than the table holds", with(whole.size() - roots_at_end, 0)},
      {"the checksum", flipped(whole.size() - sum_at_end)},
      {"the file's size", flipped(whole.size() - size_at_end)},
      {"the end mark", flipped(whole.size() - 1)},
  };
  for (const auto& c : cases) {
    put(path, c.bytes);
    tree_cache_reader cache;
    EXPECT_EQ(cache.open(path, c.who, time(nullptr)), c.opens) << c.label;
    int records = 0;
    if (c.opens) {
      EXPECT_TRUE(read_all(cache, records)) << c.label;
      EXPECT_EQ(records, 2) << c.label;
    }
  }
  // The same bytes with a time that is not their trust line, or a clock set
  // back before it.
  put(path, whole);
  EXPECT_FALSE(tree_cache_reader().open(path, me, trust - 1)) << "a clock set back";
  timespec times[2] = {{0, UTIME_OMIT}, {trust + 2, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  EXPECT_FALSE(tree_cache_reader().open(path, me, time(nullptr))) << "its time moved";
}

// Records whole by their checksum, as a fault of the writer could leave
// them: the reader reads up to the first that is not as the writer makes
// them, and says it is broken.
TEST(record_reader, records_not_as_the_writer_makes_them_are_broken) {
  temp_dir d;
  const fs::path path = d.path / "index.tree";
  auto raw = [](const char* bytes, size_t n) {
    return [=](tree_cache_writer& w) { w.record(bytes, n); };
  };
  struct {
    const char* label;
    records_fn records;
    int whole = 0;  // the records read before the broken one
  } cases[] = {
      {"a kind other than entered or not",
       [](tree_cache_writer& w) {
         w.not_entered();
         w.record("\x02", 1);
       },
       1},
      {"more kids than its bytes could hold",
       [](tree_cache_writer& w) {
         w.entered({1, 2, 3}, 1000);
         w.kid("a", false);
       }},
      {"kids out of order",
       [](tree_cache_writer& w) {
         w.entered({1, 2, 3}, 2);
         w.kid("b", false);
         w.kid("a", false);
       }},
      {"a kid twice",
       [](tree_cache_writer& w) {
         w.entered({1, 2, 3}, 2);
         w.kid("a", false);
         w.kid("a", false);
       }},
      {"a kid with a slash",
       [](tree_cache_writer& w) {
         w.entered({1, 2, 3}, 1);
         w.kid("a/b", false);
       }},
      {"a kid with a zero byte",
       [](tree_cache_writer& w) {
         w.entered({1, 2, 3}, 1);
         w.kid(std::string_view("a\0b", 3), false);
       }},
      {"a kid without a name",
       [](tree_cache_writer& w) {
         w.entered({1, 2, 3}, 1);
         w.kid("", false);
       }},
      {"a kid's flag other than 0 or 1",
       [](tree_cache_writer& w) {
         w.entered({1, 2, 3}, 1);
         w.record("\x01\x02x", 3);
       }},
      {"a kid cut short",
       [](tree_cache_writer& w) {
         w.entered({1, 2, 3}, 1);
         w.record(
             "\x05\x00"
             "ab",
             4);
       }},
      {"a head cut short", raw("\x01\x01\x02\x03\x80", 5)},
  };
  for (const auto& c : cases) {
    put(path, cache_of(c.records));
    tree_cache_reader cache;
    ASSERT_TRUE(cache.open(path, me, time(nullptr))) << c.label;
    int records = -1;
    EXPECT_FALSE(read_all(cache, records)) << c.label;
    EXPECT_EQ(records, c.whole) << c.label;
  }
}

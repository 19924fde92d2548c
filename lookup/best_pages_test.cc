// The best candidates a reading keeps, and the pages read a stretch at a
// time from them: every page as the whole list has it.
#include "lookup/best_pages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lookup/index_reader.h"
#include "lookup/parallel_reader.h"

namespace {

using entries = std::vector<std::pair<std::string, int>>;

// Lines of every weight and none, runs of identical lines where a stretch
// may end, and paths with bytes above 127.
std::string mixed_body() {
  const char* const names[] = {"SYS", "SYSTEM", "xsys", "Q\xe4SYS", "ABCSYS", "BIN"};
  std::string body;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = std::string(i % 3 ? "C:\\D" : "C:\\\xf0") +
                             std::to_string(i * 7919 % 3000 / 7) + "\\" + names[i * 31 % 6];
    for (int copies = i % 11 == 0 ? 4 : 1; copies > 0; --copies)
      body += line + (i % 2 ? "\r\n" : "\n");
  }
  return body;
}

entries whole(const std::string& body, const char* key) {
  ranked_list list;
  memory_source in(body);
  EXPECT_EQ(read_index_from(in, key, list), read_status::ok);
  entries got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path, list.wp()[i].weight);
  return got;
}

struct temp_index {
  FILE* f = tmpfile();
  explicit temp_index(const std::string& body) {
    fwrite(body.data(), 1, body.size(), f);
    fflush(f);
  }
  ~temp_index() { fclose(f); }
  int fd() const { return fileno(f); }
};

}  // namespace

// However few each reading keeps, the pages, taken nine at a time as the
// chooser takes them, are those of the whole list, duplicates and all.
TEST(best_pages, every_page_is_the_whole_lists) {
  const std::string body = mixed_body();
  temp_index file(body);
  for (const char* key : {"SYS", "", "D1", "NONE"}) {
    const entries want = whole(body, key);
    for (size_t keep : {1, 2, 3, 5, 64, 100000}) {
      lseek(file.fd(), 0, SEEK_SET);
      struct stat st;
      fstat(file.fd(), &st);
      std::unique_ptr<candidate_pages> pages;
      ASSERT_EQ(read_index_pages(file.fd(), st, key, pages, keep, 0), read_status::ok);
      entries got;
      for (int first = 0;; first += 9) {
        const int known = pages->count_upto(first + 9);
        ASSERT_GE(known, first) << key << " keep " << keep;
        if (known == first) break;
        const wgtpth* wp = pages->page(first, known - first);
        ASSERT_NE(wp, nullptr) << key << " keep " << keep;
        for (int i = 0; i < known - first; ++i) got.emplace_back(wp[i].path, wp[i].weight);
        if (known < first + 9) break;
      }
      EXPECT_TRUE(got == want) << key << " keep " << keep << ": " << got.size() << " of "
                               << want.size();
    }
  }
}

// Split anywhere and read on threads, each part keeps its best, and the
// best of them all are the front of the whole list after the boundary.
TEST(best_pages, parts_keep_the_best_after_the_boundary) {
  const std::string body = mixed_body();
  const entries want = whole(body, "SYS");
  for (size_t after : {size_t{0}, size_t{1}, size_t{40}, want.size() / 2}) {
    for (bool threads : {false, true}) {
      candidate_bound bound;
      bound.keep = 7;
      bound.has_after = after > 0;
      if (after > 0) {
        bound.after_path = want[after - 1].first;
        bound.after_weight = want[after - 1].second;
      }
      part_plan plan;
      plan.splits = {body.size() / 5, body.size() / 2, body.size() / 2 + 1, body.size() - 3};
      plan.threads = threads;
      plan.min_share = 1;
      plan.bound = &bound;
      ranked_list kept;
      ASSERT_EQ(read_index_parts({body.data(), body.size()}, "SYS", kept, plan), read_status::ok);
      EXPECT_EQ(bound.seen, want.size());
      // Those equal to the boundary are counted, not kept.
      size_t equal = 0;
      while (after > 0 && after + equal < want.size() && want[after + equal] == want[after - 1])
        ++equal;
      size_t before = 0;
      while (after > 0 && before < after && want[after - 1 - before] == want[after - 1]) ++before;
      EXPECT_EQ(bound.equal, after ? before + equal : 0) << after;
      ASSERT_GE(kept.paths(), 7) << after;
      for (int i = 0; i < 7; ++i)
        EXPECT_EQ(std::make_pair(std::string(kept.wp()[i].path), int(kept.wp()[i].weight)),
                  want[after + equal + i])
            << "after " << after << ", " << i << (threads ? " on threads" : "");
    }
  }
}

// An index that changed between two readings gives no page after the
// first stretch.
TEST(best_pages, a_changed_index_gives_no_later_page) {
  const std::string body = mixed_body();
  temp_index file(body);
  struct stat st;
  fstat(file.fd(), &st);
  lseek(file.fd(), 0, SEEK_SET);
  std::unique_ptr<candidate_pages> pages;
  ASSERT_EQ(read_index_pages(file.fd(), st, "SYS", pages, 9, 0), read_status::ok);
  ASSERT_NE(pages->page(0, 9), nullptr);
  ASSERT_EQ(pwrite(file.fd(), "X", 1, 0), 1);
  EXPECT_EQ(pages->page(9, 9), nullptr);
  EXPECT_EQ(pages->count_upto(20), -1);
}

// Enough to tell none, one and several apart: the reading may stop at the
// second candidate, and then counts no further and gives no page; with one
// it has read the index whole, and gives it.
TEST(best_pages, enough_to_tell_one_from_several) {
  std::string body;
  for (int i = 0; i < 20000; ++i)
    body += "C:\\D" + std::to_string(i) + (i == 7777 ? "\\ONE\n" : "\\SYS\n");
  temp_index file(body);
  struct stat st;
  fstat(file.fd(), &st);
  struct {
    const char* key;
    int two;    // count_upto(2)
    int three;  // count_upto(3)
  } cases[] = {{"SYS", 2, -1}, {"ONE", 1, 1}, {"NONE", 0, 0}};
  for (const auto& c : cases) {
    lseek(file.fd(), 0, SEEK_SET);
    std::unique_ptr<candidate_pages> pages;
    ASSERT_EQ(read_index_pages(file.fd(), st, c.key, pages, first_kept, 0, 2), read_status::ok);
    EXPECT_EQ(pages->count_upto(2), c.two) << c.key;
    EXPECT_EQ(pages->count_upto(3), c.three) << c.key;
    if (c.two == 1) {
      EXPECT_STREQ(pages->page(0, 1)->path, "C:\\D7777\\ONE");
    } else if (c.two == 2) {
      EXPECT_EQ(pages->page(0, 1), nullptr);
    }
  }
}

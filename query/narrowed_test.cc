#include "query/narrowed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index/entry_writer.h"
#include "lookup/index_reader.h"
#include "lookup/ranked_list.h"
#include "query/words.h"

namespace {

using entries = std::vector<std::pair<std::string, int>>;

// `n` times `c` between `before` and `after`.
std::string s(const char* before, size_t n, char c, const char* after = "") {
  return std::string(before).append(n, c).append(after);
}

// The words of a lookup: the keywords, then the key.
lookup_words words_of(const std::string& key, std::vector<std::string> keywords) {
  keywords.push_back(key);
  return lookup_words(split_words(keywords));
}

// Reads `body` as the lookup reads an index, in reads of `buffer_size`.
void read_body(const std::string& body, const std::string& key, ranked_list& list,
               size_t buffer_size = default_read_buffer) {
  memory_source in(body);
  EXPECT_EQ(read_index_from(in, words_of(key, {}).search().c_str(), list, buffer_size),
            read_status::ok);
}

entries candidates(const std::string& body, const std::string& key,
                   size_t buffer_size = default_read_buffer) {
  ranked_list list;
  read_body(body, key, list, buffer_size);
  entries got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path, list.wp()[i].weight);
  return got;
}

// What the jump writes for zfncmp when it narrows `body` for `key` and
// `keywords`.
std::string narrowed(const std::string& body, const std::string& key,
                     const std::vector<std::string>& keywords) {
  ranked_list list;
  read_body(body, key, list);
  int fd = narrowed_index(named_entries(list.wp(), list.paths(), words_of(key, keywords)));
  EXPECT_GE(fd, 0);
  std::string out(lseek(fd, 0, SEEK_END), '\0');
  EXPECT_EQ(pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
  close(fd);
  return out;
}

// The entries the reader takes from what entry_writer writes for `in`, in
// that order, read back with an empty key.
entries written_and_read(const entries& in) {
  FILE* f = tmpfile();
  entry_writer w(fileno(f));
  for (const auto& e : in) EXPECT_TRUE(w.add(e.first));
  EXPECT_TRUE(w.finish());
  lseek(fileno(f), 0, SEEK_SET);
  ranked_list back;
  EXPECT_EQ(read_index_fd(fileno(f), "", back), read_status::ok);
  fclose(f);
  entries got;
  for (int i = 0; i < back.paths(); ++i) got.emplace_back(back.wp()[i].path, back.wp()[i].weight);
  return got;
}

}  // namespace

// Narrowing writes an index that the reader turns back into exactly the
// narrowed entries: the same candidates, weights and order as reading the
// original and dropping the entries whose parents lack the keywords.
TEST(narrow, reads_back_as_exactly_the_narrowed_entries) {
  const std::string a2999 = s("\\", 2994, 'a', "\\src");  // 2999 bytes
  const std::string cr2999 = s("\\web\\", 2993, 'a', "\r");
  const std::string z2999 = s("\\web\\", 2993, 's', "\x1a");
  struct {
    const char* label;
    std::string body, key;
    std::vector<std::string> keywords;
    entries expected;
  } cases[] = {
      {"keywords narrow",
       "\\a\\web\\src\n\\b\\src\n\\web\\src\n\\src\n",
       "src",
       {"web"},
       {{"\\a\\web\\src", 0}, {"\\web\\src", 0}}},
      {"an entry ending in CR keeps it",
       "\\web\\src\r\r\n\\web\\src\r\n",
       "src",
       {"web"},
       {{"\\web\\src", 0}, {"\\web\\src\r", 1}}},
      {"an entry cut at a NUL stays cut",
       std::string("\\web\\src\0tail\n\\web\\srcx\n", 24),
       "src",
       {"web"},
       {{"\\web\\src", 0}, {"\\web\\srcx", 1}}},
      {"an entry of 2999 bytes takes no empty entry along",
       a2999 + "\n",
       "",
       {},
       {{"", 0}, {a2999, 1}}},
      {"an entry of 2999 bytes, the key not empty",
       a2999 + "\n\\b\\src\n",
       "src",
       {},
       {{a2999, 0}, {"\\b\\src", 0}}},
      {"three of 2999 and an empty entry",
       a2999 + a2999 + "\n" + a2999,
       "",
       {},
       {{"", 0}, {a2999, 1}, {a2999, 1}, {a2999, 1}}},
      {"a 2999-byte entry ending in CR, last",
       cr2999 + "\r\n" + "\\web\\x\n",
       "a",
       {"web"},
       {{cr2999, 1}}},
      {"a 2999-byte entry ending in Ctrl-Z, last", z2999 + "\n", "s", {"web"}, {{z2999, 1}}},
      {"empty entries for an empty key",
       "\n\n\\\n\\a\n",
       "",
       {},
       {{"", 0}, {"", 0}, {"\\", 0}, {"\\a", 1}}},
      {"empty entries hold no keyword",
       "\n\\web\\\n\\web\\a\n",
       "",
       {"web"},
       {{"\\web\\", 0}, {"\\web\\a", 1}}},
      {"an entry ending in Ctrl-Z, last", "\\web\\s\x1a\n\x1a", "s", {}, {{"\\web\\s\x1a", 1}}},
      {"nothing left", "\\a\\src\n", "src", {"web"}, {}},
  };
  for (const auto& c : cases) {
    entries filtered;
    for (const auto& e : candidates(c.body, c.key))
      if (words_of(c.key, c.keywords).above_held_by(e.first)) filtered.push_back(e);
    EXPECT_EQ(filtered, c.expected) << c.label << ": the fixture";
    std::string out = narrowed(c.body, c.key, c.keywords);
    for (size_t buffer : {size_t{max_path + 2}, size_t{4096}, default_read_buffer})
      EXPECT_EQ(candidates(out, c.key, buffer), c.expected) << c.label << ", buffer " << buffer;
  }
}

// Random indexes of the bytes the reading rules treat specially, in lines
// around the 2999-byte piece length.
TEST(narrow, random_indexes_read_back_whole) {
  std::mt19937 rng(8);
  const char bytes[] = {'a', 'A', 's', '\\', '\r', '\n', '\0', '\x1a', '\xe9'};
  for (int round = 0; round < 300; ++round) {
    std::string body;
    int lines = rng() % 6;
    for (int l = 0; l < lines; ++l) {
      size_t len = rng() % 3 == 0 ? 2997 + rng() % 5 : rng() % 8;
      for (size_t i = 0; i < len; ++i)
        body += len > 100 && i < len - 3 ? 'a' : bytes[rng() % sizeof bytes];
      if (rng() % 4) body += rng() % 2 ? "\n" : "\r\n";
    }
    for (const char* key : {"", "a", "sA"}) {
      std::string out = narrowed(body, key, {});
      ASSERT_EQ(candidates(out, key), candidates(body, key)) << "round " << round << " key " << key;
    }
    // In any order, so that an empty entry may come after one of 2999 bytes
    // that ends in CR, which the list's own order never gives.
    entries all = candidates(body, "");
    std::shuffle(all.begin(), all.end(), rng);
    entries got = written_and_read(all);
    ASSERT_EQ(got, candidates(body, "")) << "round " << round << ", shuffled";
  }
}

TEST(narrow, entries_in_any_order_read_back_whole) {
  const std::string cr2999 = s("\\", 2997, 'a', "\r");
  const std::string z2999 = s("\\", 2997, 'a', "\x1a");
  entries in = {{cr2999, 1}, {"", 0}, {cr2999, 1}, {cr2999, 1}, {"\\a\r", 1}, {"", 0}, {z2999, 1}};
  entries sorted = {{"", 0},     {"", 0},     {"\\a\r", 1}, {cr2999, 1},
                    {cr2999, 1}, {cr2999, 1}, {z2999, 1}};
  EXPECT_EQ(written_and_read(in), sorted);
}

TEST(narrow, a_failed_write_is_reported) {
  ranked_list list;
  read_body("\\a\\src\n", "src", list);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Writing to a pipe without a reader fails with EPIPE once SIGPIPE is
  // ignored, as it is here for the test.
  auto old = signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(write_entries(named_entries(list.wp(), list.paths(), words_of("src", {})), fds[1]));
  signal(SIGPIPE, old);
  close(fds[1]);
}

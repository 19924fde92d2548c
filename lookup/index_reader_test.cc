#include "lookup/index_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define zfn_clang_asan 1
#endif
#endif
#ifndef zfn_clang_asan
#define zfn_clang_asan 0
#endif

namespace {

using entries = std::vector<std::pair<std::string, int>>;

// The candidates read from `body` through a read buffer of `buffer_size`.
entries read_body(const std::string& body, const std::string& key, size_t buffer_size) {
  FILE* f = tmpfile();
  fwrite(body.data(), 1, body.size(), f);
  fflush(f);
  lseek(fileno(f), 0, SEEK_SET);
  ranked_list list;
  EXPECT_EQ(read_index_fd(fileno(f), key.c_str(), list, buffer_size), read_status::ok);
  fclose(f);
  entries got;
  for (int i = 0; i < list.paths(); ++i) got.emplace_back(list.wp()[i].path, list.wp()[i].weight);
  return got;
}

// Buffer sizes that put the chunk boundaries in many places, the smallest
// one included.
const size_t buffer_sizes[] = {3001, 3002, 4096, 7777, default_read_buffer};

std::string s(size_t n, char c) { return std::string(n, c); }

TEST(read_index, follows_the_reading_rules) {
  const std::string a2999 = "X:\\" + s(2996, 'A');
  struct {
    const char* label;
    std::string body, key;
    entries expected;
  } cases[] = {
      {"lf and crlf give the same path", "C:\\SYS\r\nD:\\SYS\n", "SYS",
       {{"C:\\SYS", 0}, {"D:\\SYS", 0}}},
      {"lone cr is part of the path", "C:\\A\rSYS\nC:\\SYS\r\r\n", "SYS",
       {{"C:\\SYS\r", 1}, {"C:\\A\rSYS", 3}}},
      {"last line without line end", "C:\\A\nC:\\SYSTEM", "SYSTEM", {{"C:\\SYSTEM", 0}}},
      {"final ctrl-z ignored", "C:\\SYS\n\x1a", "SYS", {{"C:\\SYS", 0}}},
      {"ctrl-z ending the last line ignored", "C:\\SYS\x1a", "SYS", {{"C:\\SYS", 0}}},
      {"ctrl-z elsewhere kept", "C:\\SYS\x1a\nC:\\\x1aSYS\n", "SYS",
       {{"C:\\SYS\x1a", 1}, {"C:\\\x1aSYS", 2}}},
      {"cr before a final ctrl-z kept", "C:\\SYS\r\x1a", "SYS", {{"C:\\SYS\r", 1}}},
      {"nul ends the path", std::string("C:\\SY\0SYS\\SYS\nC:\\SYS\0X\n", 24), "SYS",
       {{"C:\\SYS", 0}}},
      {"empty lines are entries", "\n\nC:\\\nC:\\A", "",
       {{"", 0}, {"", 0}, {"C:\\", 0}, {"C:\\A", 1}}},
      {"empty key against no lines", "", "", {}},
      {"only the last component counts", "C:\\SYS\\BIN\nC:\\OS2\\SYSX\\MYSYS\n", "SYS",
       {{"C:\\OS2\\SYSX\\MYSYS", 3}}},
      {"equal weights by unsigned bytes", "D:\\SYSTEM\nC:\\\xe4\\SYSTEM\nC:\\A\\SYSTEM\n", "SYSTEM",
       {{"C:\\A\\SYSTEM", 0}, {"C:\\\xe4\\SYSTEM", 0}, {"D:\\SYSTEM", 0}}},
      {"case folded, path kept", "c:\\os2\\system\nC:\\OS2\\SYSTEM\n", "SYSTEM",
       {{"C:\\OS2\\SYSTEM", 0}, {"c:\\os2\\system", 0}}},
      {"duplicates kept", "C:\\SYS\nC:\\SYS\n", "SYS", {{"C:\\SYS", 0}, {"C:\\SYS", 0}}},
      {"line of 2999 takes an empty piece", a2999 + "\n", "", {{"", 0}, {a2999, 1}}},
      {"line of 2999 at the end takes none", a2999, "", {{a2999, 1}}},
      {"2998 and a crlf are one line", a2999.substr(0, 2998) + "\r\n", "",
       {{a2999.substr(0, 2998), 1}}},
      {"2999 and a crlf", a2999 + "\r\n", "", {{"", 0}, {a2999, 1}}},
      {"long line in pieces", a2999 + "SYS\\X\\" + "MYSYS\n", "SYS",
       {{"SYS\\X\\MYSYS", 3}}},
      {"key across a piece boundary matches nothing", "X:\\" + s(2994, 'A') + "SYSTEM\n", "SYSTEM",
       {}},
      {"key with a line feed matches nothing", "C:\\A\nB\n", "A\nB", {}},
      {"key longer than any piece", "C:\\" + s(5000, 'K') + "\n", s(3000, 'K'), {}},
  };
  for (const auto& c : cases)
    for (size_t size : buffer_sizes)
      EXPECT_EQ(read_body(c.body, c.key, size), c.expected) << c.label << ", buffer " << size;
}

TEST(read_index, takes_a_line_far_longer_than_the_buffer_in_pieces) {
  // 100 pieces of 2999 bytes, the key planted in piece 41 and in the last one.
  std::string line = s(2999 * 100, 'A');
  line.replace(2999 * 41 + 7, 3, "key");
  line.replace(2999 * 99 + 100, 3, "KEY");
  const entries expected = {{line.substr(2999 * 41, 2999), 8}, {line.substr(2999 * 99), 101}};
  for (size_t size : buffer_sizes) EXPECT_EQ(read_body(line + "\n", "KEY", size), expected) << size;
}

TEST(read_index, keeps_only_candidates_in_order_of_weight) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "C:\\D" + std::to_string(i) + "\\" + (i % 7 ? "BIN" : "xsys") + "\r\n";
  entries got = read_body(body, "SYS", default_read_buffer);
  ASSERT_EQ(got.size(), 715u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].second, 2);
  EXPECT_LT(got.front().first, got.back().first);
}

TEST(read_index, running_out_of_memory_is_reported) {
#if defined(__SANITIZE_ADDRESS__) || zfn_clang_asan
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  // Two million candidates need about 80 MiB; the child may have 48.
  FILE* f = tmpfile();
  for (int i = 0; i < 2000000; ++i) fprintf(f, "C:\\%08d\\X\n", i);
  fflush(f);
  auto read_with_little_memory = [f] {
    lseek(fileno(f), 0, SEEK_SET);
    rlimit limit = {48 << 20, 48 << 20};
    setrlimit(RLIMIT_AS, &limit);
    ranked_list list;
    _exit(read_index_fd(fileno(f), "X", list) == read_status::out_of_memory ? 0 : 1);
  };
  EXPECT_EXIT(read_with_little_memory(), testing::ExitedWithCode(0), "");
  fclose(f);
}

TEST(read_index, what_is_no_file_cannot_be_opened) {
  struct {
    const char* label;
    const char* name;
  } cases[] = {{"missing", "/nonexistent/index"}, {"directory", "/"}, {"device", "/dev/null"}};
  for (const auto& c : cases) {
    ranked_list list;
    EXPECT_EQ(read_index(c.name, "X", list), read_status::cannot_open) << c.label;
  }
}

}  // namespace

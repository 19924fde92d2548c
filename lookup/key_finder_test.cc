#include "lookup/key_finder.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "lookup/fold.h"

namespace {

// The first position at which `key` (folded) occurs in `text`, found by
// comparing at every position in turn; -1 for nowhere.
ptrdiff_t plain_find(const std::string& key, const std::string& text) {
  for (size_t p = 0; p + key.size() <= text.size(); ++p) {
    size_t i = 0;
    while (i < key.size() && fold(text[p + i]) == static_cast<unsigned char>(key[i])) ++i;
    if (i == key.size()) return p;
  }
  return -1;
}

bool has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Where the key is found; -1 for nowhere, -2 when a vector search the
// processor has disagrees with the plain search.
ptrdiff_t find_in(const std::string& key, const std::string& text) {
  static const bool avx2 = has_avx2();
  static bool told = false;
  if (!avx2 && !told) {
    told = true;
    std::cout << "[   NOTE   ] this processor has no AVX2: only the SSE2 search is checked\n";
  }
  ptrdiff_t want = plain_find(key, text);
  for (bool allow_avx2 : {false, true}) {
    if (allow_avx2 && !avx2) continue;
    key_finder finder(key, allow_avx2);
    const char* hit = finder.find(text.data(), text.data() + text.size());
    if ((hit ? hit - text.data() : -1) != want) return -2;
  }
  return want;
}

TEST(key_finder, finds_the_first_folded_occurrence_at_every_offset) {
  // Offsets across the vector block boundaries and the scalar tail.
  for (size_t at = 0; at < 100; ++at) {
    for (std::string key : {"Q", "SYS", "SYSTEM32XYZABCDEFGHIJKLMNOPQRSTUV0123456789"}) {
      std::string text(at, '.');
      std::string lower = key;
      for (char& c : lower) c = static_cast<char>(tolower(c));
      text += lower + "......" + key;
      EXPECT_EQ(find_in(key, text), static_cast<ptrdiff_t>(at)) << key << " at " << at;
    }
  }
}

TEST(key_finder, folds_only_ascii_letters) {
  struct {
    const char* label;
    std::string key, text;
    ptrdiff_t at;
  } cases[] = {
      {"at sign is no backquote", "@X", "................`x..........................", -1},
      {"bracket is no brace", "[A", "................{a..........................", -1},
      {"high byte exact", "\xc4X", "..........\xe4x...........................\xc4x", 39},
      {"key never cut by the end", "ABCD", std::string(40, '.') + "ABC", -1},
      {"key ends at the end", "ABCD", std::string(40, '.') + "abcd", 40},
      {"shorter than the key", "ABCD", "AB", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(find_in(c.key, c.text), c.at) << c.label;
}

}  // namespace

namespace {

TEST(key_finder, stays_right_when_false_hits_turn_it_linear) {
  // Keys whose two anchor bytes agree almost everywhere in the text make the
  // vector search give up; what it then finds must still be the first hit.
  const std::string a(1000, 'A');
  struct {
    const char* label;
    std::string key, text;
    ptrdiff_t at;
  } cases[] = {
      {"hit far behind the false ones", a + "B" + a, std::string(20000, 'a') + "b" + a, 19000},
      {"no hit at all", a + "B" + a, std::string(30000, 'a'), -1},
      {"borders of the key", "AAB" + std::string(200, 'A'), std::string(9000, 'a') + "b" + a, 8998},
      {"only the last byte differs", a + "B", std::string(50000, 'a') + "B", 49000},
  };
  for (const auto& c : cases) EXPECT_EQ(find_in(c.key, c.text), c.at) << c.label;
}

TEST(key_finder, folds_every_byte_as_fold_does) {
  // A key of sixteen bytes is compared eight at a time: every byte value, at
  // the start, inside and at the end of each eight, in the text and in the
  // key.
  for (int b = 0; b < 256; ++b)
    for (size_t at : {0, 5, 7, 8, 15}) {
      std::string text(16, 'k'), key(16, 'K');
      text[at] = static_cast<char>(b);
      key[at] = static_cast<char>(fold(static_cast<unsigned char>(b)));
      EXPECT_EQ(find_in(key, text), 0) << b << " at " << at;
      key[at] = static_cast<char>(b);
      EXPECT_NE(find_in(key, "." + text), -2) << b << " at " << at;
    }
}

TEST(key_finder, an_empty_key_occurs_at_the_start) {
  EXPECT_EQ(find_in("", "abc"), 0);
  EXPECT_EQ(find_in("", ""), 0);
}

}  // namespace

namespace {

TEST(key_finder, keeps_its_account_across_calls) {
  // One finder over many texts, as the reader uses it: a hostile stretch
  // turns it linear, plain text turns it back; every call finds the first
  // hit of its own text.
  const std::string key = std::string(300, 'A') + "B";
  key_finder finder(key);
  struct {
    const char* label;
    std::string text;
    ptrdiff_t at;
  } calls[] = {
      {"hostile, no hit", std::string(40000, 'a'), -1},
      {"hit right after", std::string(500, 'a') + "b", 200},
      {"plain text", std::string(200000, '.') + key, 200000},
      {"hostile again", std::string(9000, 'a') + "B", 8700},
      {"too short", "AB", -1},
  };
  for (const auto& c : calls) {
    const char* hit = finder.find(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(hit ? hit - c.text.data() : -1, c.at) << c.label;
  }
}

}  // namespace

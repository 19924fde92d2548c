#include "lookup/key_finder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Where each of the vector searches finds the key; -1 for nowhere, -2 when
// the two disagree.
ptrdiff_t find_in(const std::string& key, const std::string& text) {
  ptrdiff_t at[2];
  for (bool avx2 : {false, true}) {
    key_finder finder(key, avx2);
    const char* hit = finder.find(text.data(), text.data() + text.size());
    at[avx2] = hit ? hit - text.data() : -1;
  }
  return at[0] == at[1] ? at[0] : -2;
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

TEST(key_finder, an_empty_key_occurs_at_the_start) {
  EXPECT_EQ(find_in("", "abc"), 0);
  EXPECT_EQ(find_in("", ""), 0);
}

}  // namespace

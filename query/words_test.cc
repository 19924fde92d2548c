/*
 * Tests the way from typed words to index entries in three steps: the cut into names, the match of
 * those names against a path, and the count of candidates in index files written for the purpose.
 * The first two are tables of words and expected results that need no file. The last runs the same
 * cases without and then with a table of names, which must not change an answer.
 */
#include "query/words.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "names/table_writer.h"
#include "tests/test_dir.h"

namespace {

// The pieces of a split as "text" for a piece that stands apart and
// "/text" for one joined to the piece before it, and "/" last for an open
// end.
std::vector<std::string> pieces_of(const std::vector<std::string>& words) {
  word_split split = split_words(words);
  std::vector<std::string> got;
  for (const word_piece& p : split.pieces) got.push_back((p.joined ? "/" : "") + p.text);
  // The mark cannot be mistaken for a piece, since a joined piece has at least one byte after its
  // slash.
  if (split.open_end) got.push_back("/");
  return got;
}

// Rows with several separators show that empty names leave no trace: "/webapp//src/" gives webapp,
// a joined src and an open end. Its leading slash does not make webapp joined, as no name stands
// before it.
TEST(split_words, cuts_at_slashes_and_backslashes_and_keeps_what_joined_them) {
  struct {
    const char* label;
    std::vector<std::string> words;
    std::vector<std::string> pieces;
  } cases[] = {
      {"one word", {"src"}, {"src"}},
      {"words apart", {"webapp", "lib", "src"}, {"webapp", "lib", "src"}},
      {"a path of names", {"webapp/lib/src"}, {"webapp", "/lib", "/src"}},
      {"mixed", {"webapp/lib", "src"}, {"webapp", "/lib", "src"}},
      {"mixed the other way", {"webapp", "lib/src"}, {"webapp", "lib", "/src"}},
      {"a backslash separates too", {"webapp\\src"}, {"webapp", "/src"}},
      {"empty names are none", {"/webapp//src/"}, {"webapp", "/src", "/"}},
      {"an empty word before is none", {"", "src"}, {"src"}},
      {"an empty last word is an open end", {"src", ""}, {"src", "/"}},
      {"a separator alone", {"/"}, {"/"}},
      {"no words", {}, {"/"}},
      {"spaces belong to the name", {"with space"}, {"with space"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces_of(c.words), c.pieces) << c.label;
}

// Only the path above the last component counts here, so a row can expect true although the key is
// not in the last component at all. The rows come in pairs that differ in one point, such as a
// space or a slash between the same names.
TEST(lookup_words, the_last_name_is_the_key_and_the_rest_are_held_above_it) {
  struct {
    const char* label;
    std::vector<std::string> words;
    std::string key;
    const char* path;
    // What above_held_by must answer. For "web web/src" on \web\src the lone web uses up the only
    // web there is, and the joined one finds nothing after it; in \x\webweb\src the second half of
    // the parent is left for it.
    bool held;
  } cases[] = {
      {"no names above", {"src"}, "src", "\\any\\src", true},
      {"above, case folded", {"WebApp", "src"}, "src", "\\home\\webapp\\src", true},
      {"in the last component only", {"webapp", "x"}, "x", "\\home\\ann\\webapp", false},
      {"in order", {"ann", "webapp", "s"}, "s", "\\home\\ann\\webapp\\src", true},
      {"out of order", {"webapp", "ann", "s"}, "s", "\\home\\ann\\webapp\\src", false},
      {"twice, twice there", {"aa", "a", "x"}, "x", "\\aa\\a\\x", true},
      {"each after the one before", {"aa", "a", "x"}, "x", "\\aa\\x", false},
      {"no parent", {"s", "src"}, "src", "src", false},
      {"bytes above 127 exactly", {"CAF\xc3\x89", "src"}, "src", "\\caf\xc3\xa9\\src", false},
      {"an open end has no key", {"webapp/"}, "", "\\webapp\\src", true},
      {"an open end, more above", {"ann", "webapp/"}, "", "\\webapp\\ann\\src", false},
      // A path of names: each in its own component, from the parent up.
      {"the parent holds it", {"webapp/src"}, "src", "\\home\\webapp\\src", true},
      {"anywhere in the parent, case folded", {"APP/src"}, "src", "\\home\\webapp\\src", true},
      {"not the parent", {"webapp/src"}, "src", "\\webapp\\lib\\src", false},
      {"apart, anywhere above", {"webapp", "src"}, "src", "\\webapp\\lib\\src", true},
      {"parent and grandparent", {"usr/share/man"}, "man", "\\opt\\usr\\share\\man", true},
      {"a component between", {"usr/share/man"}, "man", "\\usr\\local\\share\\man", false},
      {"apart, a component between",
       {"usr", "share", "man"},
       "man",
       "\\usr\\local\\share\\man",
       true},
      {"one component each", {"aa/a/x"}, "x", "\\aa\\x", false},
      {"one component each, there", {"aa/a/x"}, "x", "\\aa\\a\\x", true},
      {"above the first component", {"a/b/c"}, "c", "b\\c", false},
      {"the first component of a relative path", {"a/b/c"}, "c", "a\\b\\c", true},
      {"the top holds none", {"a/c"}, "c", "\\c", false},
      {"bytes above 127 match themselves", {"caf\xc3\xa9/s"}, "s", "\\CAF\xc3\xa9\\src", true},
      {"a path of names before a word",
       {"webapp/lib", "src"},
       "src",
       "\\webapp\\lib\\x\\src",
       true},
      {"... whose names are consecutive",
       {"webapp/lib", "src"},
       "src",
       "\\webapp\\x\\lib\\src",
       false},
      {"... found further down", {"w/lib", "src"}, "src", "\\w\\x\\w\\lib\\src", true},
      {"a word, then a path of names",
       {"home", "webapp/src"},
       "src",
       "\\home\\ann\\webapp\\src",
       true},
      {"... the word above it", {"home", "webapp/src"}, "src", "\\webapp\\home\\src", false},
      {"... in its component, before it",
       {"home", "webapp/src"},
       "src",
       "\\x\\homewebapp\\src",
       true},
      {"... in its component, after it",
       {"home", "webapp/src"},
       "src",
       "\\x\\webapphome\\src",
       false},
      {"... the same name twice", {"web", "web/src"}, "src", "\\web\\src", false},
      {"... twice in the parent", {"web", "web/src"}, "src", "\\x\\webweb\\src", true},
  };
  for (const auto& c : cases) {
    lookup_words w(split_words(c.words));
    // The key keeps the case it was typed in; only search() is folded, as the check after the loop
    // shows.
    EXPECT_EQ(w.key(), c.key) << c.label;
    // Folding covers ASCII letters alone: \xc3\x89 and \xc3\xa9 are the two cases of one accented
    // letter, yet they do not match, while CAF and caf do.
    EXPECT_EQ(w.above_held_by(c.path), c.held) << c.label;
  }
  EXPECT_EQ(lookup_words(split_words({"Src"})).search(), "SRC");
}

// None, one and several, for a small index and one read in parts (above a
// mebibyte) that stops at the second candidate, with and without its table
// of names: the one is the only candidate there is, wherever it stands.
TEST(count_candidates, tells_none_one_and_several_apart) {
  temp_dir dir;
  const std::string small = (dir.path / "small").string(), big = (dir.path / "big").string();
  // The two twins differ in case and in line ending, and both must count for the key "twin".
  // Binary mode writes the \r\n just as it stands.
  std::ofstream(small, std::ios::binary) << "\\a\\only\n\\b\\twin\n\\c\\Twin\r\n";
  {
    // The inner block closes the stream, so the whole file is written out before an index is read.
    std::ofstream out(big, std::ios::binary);
    // The last components run from many0 to many6, so the key "many" has candidates from the first
    // line on, and the answer must still be 2 and not 40000.
    for (int i = 0; i < 40000; ++i) out << "\\filler\\dir" << i << "\\many" << (i % 7) << "\n";
    // Put after all the filler, so that finding it takes a reading to the very end.
    out << "\\at\\the\\end\\only\n";
  }
  struct {
    const std::string& index;
    const char* key;
    int count;
    // Empty unless the count is 1, which also checks that `only` is left alone for none and for
    // several.
    const char* only;
  } cases[] = {
      {small, "none", 0, ""}, {small, "ONLY", 1, "\\a\\only"},          {small, "twin", 2, ""},
      {big, "none", 0, ""},   {big, "only", 1, "\\at\\the\\end\\only"}, {big, "many", 2, ""},
  };
  // The pass without tables must come first: once written, they stay beside the indexes for the
  // rest of the test.
  for (bool table : {false, true}) {
    if (table) {
      ASSERT_EQ(write_table_for(small), build_status::built);
      ASSERT_EQ(write_table_for(big), build_status::built);
    }
    for (const auto& c : cases) {
      // Starts at a value no count can have, so a call that reports ok without setting it would
      // fail, even where 0 is expected.
      int count = -1;
      std::string only;
      ASSERT_EQ(count_candidates(c.index.c_str(), lookup_words(split_words({c.key})), count, only),
                read_status::ok)
          << c.key;
      EXPECT_EQ(count, c.count) << c.index << " " << c.key << " table " << table;
      EXPECT_EQ(only, c.only) << c.index << " " << c.key << " table " << table;
    }
  }
  int count;
  std::string only;
  // No file called "none" was ever made in the folder. Only the status is checked, as count and
  // only are set on ok alone.
  EXPECT_EQ(
      count_candidates((dir.path / "none").c_str(), lookup_words(split_words({"x"})), count, only),
      read_status::cannot_open);
}

}  // namespace

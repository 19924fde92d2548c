/*
 * Checks Tab completion against a small index and a known working directory, then compares its
 * answers with those of the jump. The fixture writes the index, builds the folder and enters it,
 * so its tests start from the same names and directories; values() runs a completion and checks
 * the read status on the way. A table of cases fixes exact lists and their order, the agreement
 * test goes through read_named in both directions, and another repeats completions once a table of
 * names is written. fit_to_typed is tested on hand-made candidates, without the fixture.
 */
#include "query/completion.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lookup/fold.h"
#include "names/table_writer.h"
#include "query/words.h"
#include "tests/test_dir.h"

namespace {

namespace fs = std::filesystem;

const char* const tree =
    "\\usr\\share\n\\usr\\local\\share\n\\home\\ann\\Shared\n\\home\\ann\\shadow\n"
    "\\home\\ann\\share\\\n\\home\\ann\\marshal\n\\home\\ann\\sh\\x\n\\home\\ann\\sha\r\n"
    "\\home\\ann\\src\\webapp\\sharp\n\\opt\\sh\xc3\xa4re\n\\proj\\webapp\\src\n"
    "\\proj\\webapp\\src-"
    "old\n\\proj\\webapp\\lib\\src\n\\proj\\other\\src\n\\srv\\webapp\\source\n";

// An index of `tree` and a folder to complete in, made the working
// directory while the fixture lives.
struct completion_fixture : testing::Test {
  // Declared first because index and here are built from its path.
  temp_dir dir;
  fs::path index = dir.path / "index";
  fs::path here = dir.path / "here";
  // Taken while the members are initialized, before the constructor body changes directory.
  fs::path was = fs::current_path();
  completion_fixture() {
    std::ofstream(index, std::ios::binary) << tree;
    for (const char* d : {"shallow", "localdir", ".shade", "webapp/src"})
      fs::create_directories(here / d);
    // The relative target resolves from the folder that holds the link, so it leads to
    // here/localdir. The cases expect link/, since a link to a directory counts as one.
    fs::create_directory_symlink("localdir", here / "link");
    // A plain file whose name begins with sh: completing ./sh must still give ./shallow/ alone.
    std::ofstream(here / "shfile") << "";
    fs::current_path(here);
  }
  // Leaves the folder before dir is destroyed, as members go only after this body has run.
  ~completion_fixture() override { fs::current_path(was); }

  std::vector<std::string> values(const std::vector<std::string>& words, bool tilde = false,
                                  bool hidden = false) {
    // Filled by position, in the order of the fields; tilde and show_hidden are both bool, so
    // swapping them would still compile.
    completion_ask ask{words, tilde, hidden, index.string()};
    read_status st;
    std::vector<std::string> got;
    for (const completion_candidate& c : completion_candidates(ask, &st)) got.push_back(c.value);
    EXPECT_EQ(st, read_status::ok);
    return got;
  }
};

using strings = std::vector<std::string>;

TEST_F(completion_fixture, offers_commands_directories_here_and_indexed_names) {
  // The directory here offers webapp/src/, so the indexed webapp/src is left out; sharp, source
  // and src-old follow in byte order.
  const strings webapp_s = {"webapp/src/", "webapp/sharp", "webapp/source", "webapp/src-old"};
  struct {
    const char* label;
    strings words;
    strings expected;
  } cases[] = {
      {"directories here, then names without case, each once",
       {"sha"},
       {"shallow/", "Shared", "sha", "shadow", "share", "sharp"}},
      {"a command", {"--p"}, {"--path"}},
      {"every command and directory here for an empty word, no name",
       {""},
       {"/scan", "/init", "/clear", "md", "rd", "--path", "--help", "--version", "copyright",
        "link/", "localdir/", "shallow/", "webapp/"}},
      {"a parent before a slash narrows; a name a directory here has is left out",
       {"webapp/s"},
       webapp_s},
      {"--path completes as the jump", {"--path", "webapp/s"}, webapp_s},
      {"words before narrow", {"webapp", "s"}, {"sharp", "source", "src", "src-old"}},
      {"words and a parent", {"proj", "webapp/s"}, {"webapp/src", "webapp/src-old"}},
      {"a name before a slash is held by the parent",
       {"ann/sha"},
       {"ann/Shared", "ann/sha", "ann/shadow"}},
      {"a word apart anywhere above", {"ann", "sha"}, {"Shared", "sha", "shadow", "sharp"}},
      {"an open end offers no name", {"webapp", ""}, {}},
      {"a path from here is no name", {"./sh"}, {"./shallow/"}},
      {"after md, the directories here", {"md", ""}, {"link/", "localdir/", "shallow/", "webapp/"}},
      {"after md and a name, nothing", {"md", "x", ""}, {}},
      {"after /init, the shells", {"/init", "f"}, {"fish"}},
      {"after /scan, nothing", {"/scan", ""}, {}},
      {"no such name", {"xyz"}, {}},
      {"bytes above 127 exactly", {"SH\xc3\xa4"}, {"sh\xc3\xa4re"}},
      {"bytes above 127 exactly, other case", {"SH\xc3\x84"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(values(c.words), c.expected) << c.label;

  EXPECT_EQ(values({"."}), strings({".shade/"})) << "a dot is a path";
  EXPECT_EQ(values({".s"}), strings({".shade/"})) << "a dot typed shows hidden directories";
  EXPECT_EQ(values({"md", ""}, false, true).front(), ".shade/") << "or the shell shows them";
  // The tilde then leads to the fixture's folder. The value keeps ~/ as typed, and indexed names
  // such as shadow stay out.
  setenv("HOME", here.c_str(), 1);
  EXPECT_EQ(values({"~/sh"}, true), strings({"~/shallow/"})) << "a home folder's, no name";
}

TEST_F(completion_fixture, an_index_that_cannot_be_read_offers_no_name) {
  // The index path names a directory, so reading it fails while the directories here are still
  // offered.
  completion_ask ask{{"sha"}, false, false, dir.path.string()};
  read_status st;
  strings got;
  for (const completion_candidate& c : completion_candidates(ask, &st)) got.push_back(c.value);
  EXPECT_EQ(st, read_status::cannot_open);
  EXPECT_EQ(got, strings({"shallow/"}));
  // With no index to read the status goes back to ok, and shallow/ remains the one candidate.
  ask.index.clear();
  EXPECT_EQ(completion_candidates(ask, &st).size(), 1u);
  EXPECT_EQ(st, read_status::ok);
}

// For the same words, completion and the jump agree: each name offered is
// one the jump with that name finds, and each candidate of the jump whose
// name begins with the word is offered.
TEST_F(completion_fixture, offers_what_the_jump_would_find) {
  fs::current_path(dir.path);  // no directory here to stand in for a name
  const std::vector<strings> cases = {
      {"s"},
      {"SH"},
      {"webapp", "s"},
      {"webapp/s"},
      {"proj", "webapp/s"},
      {"proj/webapp", "s"},
      {"home", "ann/sh"},
      {"HOME/Ann", "S"},
      {"usr", "local", "sh"},
      {"usr/local/sh"},
      {"ann/sh"},
      {"x"},
      {"lib\\s"},
  };
  for (const strings& words : cases) {
    std::string label;
    for (const std::string& w : words) label += "[" + w + "]";
    completion_ask ask{words, false, false, index.string()};
    read_status st;
    std::vector<completion_candidate> offered = completion_candidates(ask, &st);
    ASSERT_EQ(st, read_status::ok) << label;

    for (const completion_candidate& c : offered) {
      // Inside the fixture's folder the word s would also offer shallow/, of kind directory, and
      // stop the test here.
      ASSERT_EQ(c.kind, candidate_kind::indexed) << label;
      strings jump = words;
      // The value replaces the last word whole because it already carries the typed parent:
      // webapp/s becomes webapp/src, while the words before it stay.
      jump.back() = c.value;
      lookup_words lw(split_words(jump));
      std::unique_ptr<candidate_pages> pages;
      std::vector<const wgtpth*> named;
      ASSERT_EQ(read_named(index.c_str(), lw, pages, named), read_status::ok);
      bool found = false;
      for (const wgtpth* e : named) {
        std::string path = e->path;
        // Compares the part after the last backslash with shown, not with value, which may hold a
        // parent: \proj\webapp\src gives src for the value webapp/src.
        found |= path.substr(path.rfind('\\') + 1) == c.shown;
      }
      EXPECT_TRUE(found) << label << ": the jump to " << c.value << " finds no " << c.shown;
    }

    lookup_words lw(split_words(words));
    std::unique_ptr<candidate_pages> pages;
    std::vector<const wgtpth*> named;
    ASSERT_EQ(read_named(index.c_str(), lw, pages, named), read_status::ok);
    for (const wgtpth* e : named) {
      std::string path = e->path;
      std::string name = path.substr(path.rfind('\\') + 1);
      // Completion offers only names that begin with the key, so one like marshal is passed over
      // for SH. The length check comes first and keeps the loop from reading past a shorter name.
      bool begins = name.size() >= lw.key().size();
      for (size_t i = 0; begins && i < lw.key().size(); ++i)
        begins = fold(name[i]) == fold(lw.key()[i]);
      // An entry ending in a backslash has an empty name, which completion cannot offer.
      if (!begins || name.empty()) continue;
      bool offered_too = false;
      for (const completion_candidate& c : offered) offered_too |= c.shown == name;
      EXPECT_TRUE(offered_too) << label << ": the jump finds " << path << ", not offered";
    }
  }
}

// The index's table of names, when there is one, answers as the index does.
TEST_F(completion_fixture, the_table_of_names_answers_as_the_index) {
  const std::vector<strings> cases = {{"sha"}, {"S"}, {"webapp", "s"}, {"webapp/s"}, {"x"}};
  std::vector<strings> without;
  // These answers must be gathered before the table is written, or the comparison would set the
  // table against itself.
  for (const strings& w : cases) without.push_back(values(w));
  ASSERT_EQ(write_table_for(index.string()), build_status::built);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(values(cases[i]), without[i]) << i;
  // \proj\other\src is missing from the result because no webapp stands above it, and lib\src
  // comes first although the index lists it after the other two.
  lookup_words lw(split_words({"webapp", "src"}));
  std::unique_ptr<candidate_pages> pages;
  std::vector<const wgtpth*> named;
  ASSERT_EQ(read_named(index.c_str(), lw, pages, named), read_status::ok);
  strings paths;
  for (const wgtpth* e : named) paths.push_back(e->path);
  EXPECT_EQ(paths, strings({"\\proj\\webapp\\lib\\src", "\\proj\\webapp\\src",
                            "\\proj\\webapp\\src-old"}));
}

TEST(fit_to_typed, several_take_the_typed_case_one_keeps_its_own) {
  auto fitted = [](strings values, const std::string& typed) {
    std::vector<completion_candidate> cs;
    for (const std::string& v : values) cs.push_back({v, v, candidate_kind::indexed, ""});
    fit_to_typed(cs, typed);
    strings got;
    for (const completion_candidate& c : cs) got.push_back(c.value);
    return got;
  };
  // The three typed bytes replace Sha, giving sha + red; unfitted, Shared and share have no common
  // beginning.
  EXPECT_EQ(fitted({"Shared", "share"}, "sha"), strings({"shared", "share"}));
  EXPECT_EQ(fitted({"Shared"}, "sha"), strings({"Shared"}));
  // The typed text covers the parent too: its eight bytes replace webapp/S and rc stays.
  EXPECT_EQ(fitted({"webapp/Src", "webapp/src-old"}, "webapp/s"),
            strings({"webapp/src", "webapp/src-old"}));
  EXPECT_EQ(fitted({"share", "shadow"}, "sha"), strings({"share", "shadow"}));
}

}  // namespace

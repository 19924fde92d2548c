/*
 * Checks, from tables of cases, how names are cut and folded, how paths are weighed and how
 * entries are ordered.
 */
#include "lookup/match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lookup/wgtpth.h"

namespace {

// The buffer has room for all of `arg` and the NUL, the most schnipp writes when there is nothing
// to cut.
std::string key_of(const std::string& arg) {
  std::vector<char> dest(arg.size() + 1);
  schnipp(dest.data(), arg.c_str());
  return dest.data();
}

// The brackets, backquote and at sign stand directly beside A-Z and a-z in ASCII, so a folding
// range one too wide fails here.
TEST(schnipp, cuts_after_the_last_backslash_and_folds_ascii_only) {
  struct {
    const char* label;
    std::string arg, key;
  } cases[] = {
      {"full path", "C:\\OS2\\SYSTEM", "SYSTEM"},
      {"bare name", "system", "SYSTEM"},
      {"trailing backslash", "C:\\OS2\\", ""},
      {"empty", "", ""},
      {"drive only", "c:", "C:"},
      {"slash is no separator", "a/b\\c/d", "C/D"},
      {"dots and digits kept", "v2.21-rc", "V2.21-RC"},
      {"high bytes unchanged", "\xe4\xf6x", "\xe4\xf6X"},
      {"brackets and backquote not folded", "[`{@", "[`{@"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_of(c.arg), c.key) << c.label;
}

// MYSYS holds SYS at offset 2 and so weighs 3. An empty key equals an empty component, weighing 0,
// but is found at offset 0 of X, weighing 1.
TEST(weigh_path, only_the_last_component_counts) {
  struct {
    const char* path;
    const char* key;
    int weight;
  } cases[] = {
      {"C:\\OS2\\SYSTEM", "SYS", 1},
      {"C:\\OS2\\SYS", "SYS", 0},
      {"C:\\OS2\\SYSX\\MYSYS", "SYS", 3},
      {"C:\\SYS\\BIN", "SYS", 1000},
      {"c:\\os2\\system", "SYSTEM", 0},
      {"C:\\", "", 0},
      {"C:\\", "A", 1000},
      {"C:\\X", "", 1},
      {"D:\\\xc4RGER", "\xc4RGER", 0},
      {"D:\\\xe4rger", "\xc4RGER", 1000},  // only ASCII letters fold
      {"D:\\Na\xefve", "NA\xefVE", 0},
  };
  for (const auto& c : cases) {
    key_finder key(c.key);
    EXPECT_EQ(weigh_path(c.path, strlen(c.path), key), c.weight) << c.path;
  }
}

TEST(weigh_path, an_occurrence_from_offset_999_on_is_no_candidate) {
  for (size_t off : {997u, 998u, 999u, 1500u}) {
    // The filler has no K, so the key's only occurrence starts at `off`.
    std::string path = "X:\\" + std::string(off, 'A') + "KEY";
    // Offset 998 still weighs 999; offset 999 would weigh 1000, which is no_match.
    int expected = off + 1 < 1000 ? static_cast<int>(off) + 1 : no_match;
    key_finder key("KEY");
    EXPECT_EQ(weigh_path(path.data(), path.size(), key), expected) << off;
  }
}

TEST(qcmp, orders_by_weight_then_unsigned_path_bytes) {
  struct {
    wgtpth a, b;
    int sign;
  } cases[] = {
      {{"Z:\\SYSTEM", 0}, {"A:\\SYSTEMX", 1}, -1},
      {{"C:\\A\\SYSTEM", 0}, {"D:\\SYSTEM", 0}, -1},
      {{"C:\\OS2\\SYSTEM", 0}, {"C:\\os2\\system", 0}, -1},
      {{"C:\\\xe4", 1}, {"C:\\z", 1}, 1},  // 0xE4 sorts after 'z'
      {{"C:\\SAME", 2}, {"C:\\SAME", 2}, 0},
      {{"C:\\X", 1000}, {"C:\\X", 3}, 1},
  };
  for (const auto& c : cases) {
    int r = qcmp(c.a, c.b);
    // Only the sign of qcmp's result has a meaning, so it is reduced to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.path << " vs " << c.b.path;
  }
}

}  // namespace

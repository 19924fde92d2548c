/*
 * Checks shown against a table of names and the exact text wanted, each row's label naming it in a
 * failure.
 */
#include "text/shown.h"

#include <gtest/gtest.h>

TEST(shown, quotes_a_name_only_where_it_could_drive_the_terminal) {
  // A literal below is split after \x9b because a hex escape takes in every hex digit that
  // follows, and b is one.
  struct {
    const char* label;
    std::string name;
    const char* want;
  } cases[] = {
      {"plain", "src", "src"},
      {"space and quotes stay", "it's a \"name\" $x", "it's a \"name\" $x"},
      {"valid UTF-8 stays", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"empty", "", ""},
      // As bash's printf %q writes them.
      {"ESC and BEL", "title\e]0;pwned\a", "$'title\\E]0;pwned\\a'"},
      {"tab, line end, quote", "t\tn\nq'z", "$'t\\tn\\nq\\'z'"},
      {"other C0 and DEL", "x\x01y\x7f", "$'x\\001y\\177'"},
      {"a C1 byte",
       "a\x9b"
       "b",
       "$'a\\233b'"},
      {"CSI as UTF-8",
       "a\xc2\x9b"
       "b",
       "$'a\\302\\233b'"},
      {"invalid UTF-8", "raw\xe4\xff", "$'raw\\344\\377'"},
      {"a backslash beside a control", "a\\b\x01", "$'a\\\\b\\001'"},
      {"an overlong form", "\xc0\xaf", "$'\\300\\257'"},
      {"UTF-8 beside a control", "\xc3\xa9\r", "$'\xc3\xa9\\r'"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports each row that fails.
  for (const auto& c : cases) EXPECT_EQ(shown(c.name), c.want) << c.label;
}

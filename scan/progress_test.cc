#include "scan/progress.h"

#include <gtest/gtest.h>
#include <locale.h>

// What the progress line shows of a path: never a byte that a terminal
// takes for a command, and only what fits.
TEST(progress, shows_a_path_as_the_chooser_does_and_only_what_fits) {
  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8"));
  const std::string head = "\r\033[K7 directories  ";
  const int count = 15;  // the columns of the count
  struct {
    const char* label;
    std::string path;
    int columns;
    bool utf8;
    std::string want;  // after the count
  } cases[] = {
      {"a plain path", "/usr/share", 80, true, "/usr/share"},
      {"UTF-8 as it is", "/caf\xc3\xa9", 80, true, "/caf\xc3\xa9"},
      {"ESC as its glyph", "/a\x1b[2J", 80, true, "/a\xe2\x86\x90[2J"},
      {"a C1 byte as its glyph",
       "/a\x9b"
       "2J",
       80, true,
       "/a\xc2\xa2"
       "2J"},
      {"CSI in UTF-8 as two glyphs",
       "/a\xc2\x9b"
       "2J",
       80, true,
       "/a\xe2\x94\xac\xc2\xa2"
       "2J"},
      {"DEL as its glyph", "/a\x7f", 80, true, "/a\xe2\x8c\x82"},
      {"without UTF-8, ASCII alone", "/caf\xc3\xa9\x9b\x1b", 80, false, "/caf????"},
      {"the end of a long path", "/aaaa/bbbb", count + 5 + 1, true, "/bbbb"},
      {"wide characters counted as two", "/\xe6\x97\xa5\xe6\x9c\xac", count + 2 + 1, true,
       "\xe6\x9c\xac"},
      {"no room", "/usr", 10, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progress_line(7, c.path, c.columns, c.utf8), head + c.want) << c.label;
}

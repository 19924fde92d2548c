/*
 * Checks the glyph of single bytes and how path text is split into screen characters, each from a
 * table of cases. next_glyph is asked only for the first character of a text, so any bytes after
 * it show that the length stops in the right place.
 */
#include "text/glyph.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace {

TEST(cp437, bytes_show_as_their_code_page_glyphs) {
  const struct {
    unsigned char byte;
    char32_t ch;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x18, U'\u2191'}, {0x19, U'\u2193'}, {0x1B, U'\u2190'},
      {'A', U'A'},       {'~', U'~'},       {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB3, U'\u2502'},
      {0xB4, U'\u2524'}, {0xBF, U'\u2510'}, {0xC0, U'\u2514'}, {0xC3, U'\u251C'}, {0xC4, U'\u2500'},
      {0xD9, U'\u2518'}, {0xDA, U'\u250C'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'},
  };
  // Cast to int so that a failure prints the byte as a number, 27 for 0x1B, and not as a raw
  // character.
  for (const auto& c : cases) EXPECT_EQ(cp437(c.byte), c.ch) << "byte " << int(c.byte);
}

// Cases that fall back to the first byte expect width 1 and length 1, so that the next call would
// start at the very next byte. Many take their glyph from cp437() itself and so check the choice
// of fallback, not the table's values.
TEST(next_glyph, shows_characters_and_bad_bytes_as_glyphs) {
  // A program starts in the "C" locale, where wcwidth does not know the wide characters below;
  // without a UTF-8 locale the test stops here.
  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8"));
  const struct {
    const char* label;
    const char* text;
    int n;  // bytes given; -1: all of text
    bool utf8;
    char32_t ch;
    int width, len;
  } cases[] = {
      {"ascii", "a", -1, true, U'a', 1, 1},
      {"control byte", "\x1b[31m", -1, true, U'\u2190', 1, 1},
      {"two-byte character", "\xc3\xa9t\xc3\xa9", -1, true, U'\u00E9', 1, 2},
      {"wide character", "\xe6\x97\xa5", -1, true, U'\u65E5', 2, 3},
      {"four-byte wide character", "\xf0\x9f\x98\x80", -1, true, U'\U0001F600', 2, 4},
      {"lone lead byte", "\xc3x", -1, true, cp437(0xC3), 1, 1},
      {"lone continuation byte", "\xa9", -1, true, cp437(0xA9), 1, 1},
      {"overlong slash", "\xc0\xaf", -1, true, cp437(0xC0), 1, 1},
      {"overlong three bytes", "\xe0\x80\xaf", -1, true, cp437(0xE0), 1, 1},
      {"surrogate", "\xed\xa0\x80", -1, true, cp437(0xED), 1, 1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", -1, true, cp437(0xF4), 1, 1},
      {"C1 control CSI", "\xc2\x9b", -1, true, cp437(0xC2), 1, 1},
      {"combining mark", "\xcc\x81", -1, true, cp437(0xCC), 1, 1},
      {"right-to-left override", "\xe2\x80\xae", -1, true, cp437(0xE2), 1, 1},
      {"zero width space", "\xe2\x80\x8b", -1, true, cp437(0xE2), 1, 1},
      {"a character cut by the end given", "\xe6\x97\xa5", 2, true, cp437(0xE6), 1, 1},
      {"without UTF-8 every byte is a glyph", "\xc3\xa9", -1, false, U'\u251C', 1, 1},
      {"without UTF-8 a wide character too", "\xe6\x97\xa5", -1, false, cp437(0xE6), 1, 1},
  };
  for (const auto& c : cases) {
    // No text holds a zero byte, so strlen gives its full length. The cut case passes 2 of its 3
    // bytes and must not be completed from the third, though it is there in memory.
    glyph g = next_glyph(c.text, c.n < 0 ? int(strlen(c.text)) : c.n, c.utf8);
    EXPECT_EQ(g.ch, c.ch) << c.label;
    EXPECT_EQ(g.width, c.width) << c.label;
    EXPECT_EQ(g.len, c.len) << c.label;
  }
}

}  // namespace

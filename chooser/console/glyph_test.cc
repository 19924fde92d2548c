/*
 * Pins down how single bytes and UTF-8 text become screen glyphs. The first test fixes the
 * byte-to-character table, which the later ones lean on: text that cannot be shown as a character
 * is expected as cp437 of its first byte, one column wide and one byte long. The other tests cover
 * the given length as a hard limit and the mode where UTF-8 is off.
 */
#include "chooser/console/glyph.h"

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
  for (const auto& c : cases) EXPECT_EQ(cp437(c.byte), c.ch) << "byte " << int(c.byte);
}

TEST(next_glyph, utf8_text_shows_characters_and_bad_bytes_as_glyphs) {
  // The width of a character depends on the locale, so without this the two-column cases could
  // fail.
  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8"));
  const struct {
    const char* label;
    // A hex escape swallows every hex digit after it, so a plain letter that follows one here must
    // lie outside a to f.
    const char* text;
    char32_t ch;
    int width, len;
  } cases[] = {
      {"ascii", "a", U'a', 1, 1},
      {"control byte", "\x1b[31m", U'\u2190', 1, 1},
      {"two-byte character", "\xc3\xa9t\xc3\xa9", U'\u00E9', 1, 2},
      {"wide character", "\xe6\x97\xa5", U'\u65E5', 2, 3},
      {"four-byte wide character", "\xf0\x9f\x98\x80", U'\U0001F600', 2, 4},
      {"lone lead byte", "\xc3x", cp437(0xC3), 1, 1},
      {"lone continuation byte", "\xa9", cp437(0xA9), 1, 1},
      {"overlong slash", "\xc0\xaf", cp437(0xC0), 1, 1},
      {"overlong three bytes", "\xe0\x80\xaf", cp437(0xE0), 1, 1},
      {"surrogate", "\xed\xa0\x80", cp437(0xED), 1, 1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", cp437(0xF4), 1, 1},
      {"C1 control CSI", "\xc2\x9b", cp437(0xC2), 1, 1},
      {"combining mark", "\xcc\x81", cp437(0xCC), 1, 1},
      {"right-to-left override", "\xe2\x80\xae", cp437(0xE2), 1, 1},
      {"zero width space", "\xe2\x80\x8b", cp437(0xE2), 1, 1},
  };
  for (const auto& c : cases) {
    // Only the first glyph is checked: "\x1b[31m" gives the arrow for 0x1B with len 1, and the
    // rest is left for later calls.
    glyph g = next_glyph(c.text, int(strlen(c.text)), true);
    EXPECT_EQ(g.ch, c.ch) << c.label;
    EXPECT_EQ(g.width, c.width) << c.label;
    EXPECT_EQ(g.len, c.len) << c.label;
  }
}

TEST(next_glyph, stops_at_the_end_it_is_given) {
  // The literal holds all three bytes of U+65E5 but only two are offered; reading past the limit
  // would give len 3 instead of the fallback.
  glyph g = next_glyph("\xe6\x97\xa5", 2, true);
  EXPECT_EQ(g.ch, cp437(0xE6));
  EXPECT_EQ(g.len, 1);
}

TEST(next_glyph, without_utf8_every_byte_is_a_glyph) {
  glyph g = next_glyph("\xc3\xa9", 2, false);
  EXPECT_EQ(g.ch, U'\u251C');
  EXPECT_EQ(g.width, 1);
  EXPECT_EQ(g.len, 1);
}

}  // namespace

// How bytes become screen characters: the code page 437 glyph of every byte,
// and the characters of path text.
#pragma once

#include "text/utf8.h"

// The code page 437 glyph of byte c as a Unicode code point; the control
// bytes give their symbols (0x1B is U+2190), 0x00 a blank.
char32_t cp437(unsigned char c);

struct glyph {
  char32_t ch;
  int width;  // screen columns, 1 or 2
  int len;    // bytes of the text it stands for
};

// The glyph at the front of s[0, n), n >= 1. With utf8, a valid UTF-8
// character that takes one or two columns (by wcwidth, so LC_CTYPE must be a
// UTF-8 locale) is itself; everything else is the glyph of its first byte.
glyph next_glyph(const char* s, int n, bool utf8);

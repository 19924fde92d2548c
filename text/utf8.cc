/*
 * Decodes and encodes one UTF-8 character at a time, with bit masks and shifts by six.
 */
#include "text/utf8.h"

size_t utf8_char(const char* text, size_t n, char32_t* cp) {
  auto s = reinterpret_cast<const unsigned char*>(text);
  size_t len;
  char32_t c;
  if (s[0] < 0x80) {
    len = 1, c = s[0];
  } else if (s[0] >= 0xC2 && s[0] <= 0xDF) {
    len = 2, c = s[0] & 0x1F;
  } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
    len = 3, c = s[0] & 0x0F;
  } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    len = 4, c = s[0] & 0x07;
  } else {
    return 0;
  }
  // Stops a sequence cut short before the loop can read past n.
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
    c = c << 6 | (s[i] & 0x3F);
  }
  // Overlong forms can pass the lead byte test: E0 80 80 decodes to 0. Two bytes need no check
  // here, as C0 and C1 are refused above.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *cp = c;
  return len;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

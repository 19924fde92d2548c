// Reading UTF-8: the one rule of what a character is, for the chooser's
// glyphs, the names in messages and the names put on a shell's line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decodes the character at the front of s[0, n), n >= 1: returns its length
// in bytes and sets *cp, or returns 0 when the bytes are no well-formed
// character (a byte that cannot begin one, a sequence cut short, an overlong
// form, a surrogate, past U+10FFFF). An ASCII byte is a character of one.
size_t utf8_char(const char* s, size_t n, char32_t* cp);

// Whether a terminal obeys the character rather than showing it: C0, DEL
// and the C1 controls (U+0080 to U+009F, which act as ESC [ and the like).
constexpr bool is_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The length of the printable character at the front of `s` (not empty): a
// well-formed one that is no control; 0 when there is none.
inline size_t printable_char(std::string_view s) {
  char32_t cp;
  size_t n = utf8_char(s.data(), s.size(), &cp);
  return n && !is_control(cp) ? n : 0;
}

// Appends the UTF-8 bytes of the code point c (at most U+10FFFF) to out.
void put_utf8(std::string& out, char32_t c);

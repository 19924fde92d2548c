#include "text/shown.h"

namespace {

// The length of the printable UTF-8 character at the front of `s`, or 0 when
// it is a control character or no well-formed character at all.
size_t printable_at(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return c >= 0x20 && c != 0x7f ? 1 : 0;
  size_t len;
  char32_t cp;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2, cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3, cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (b(i) & 0x3f);
  }
  // Overlong forms and surrogates are no characters; U+0080 to U+009F are
  // the C1 controls, which a terminal obeys as it does ESC [.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff) || cp <= 0x9f)
    return 0;
  return len;
}

bool plain(std::string_view name) {
  for (size_t at = 0; at < name.size();) {
    size_t n = printable_at(name.substr(at));
    if (n == 0) return false;
    at += n;
  }
  return true;
}

}  // namespace

std::string shown(std::string_view name) {
  if (plain(name)) return std::string(name);
  std::string out = "$'";
  for (size_t at = 0; at < name.size();) {
    if (size_t n = printable_at(name.substr(at))) {
      char c = name[at];
      if (c == '\\' || c == '\'') out += '\\';
      out.append(name.substr(at, n));
      at += n;
      continue;
    }
    auto c = static_cast<unsigned char>(name[at++]);
    const char* named = nullptr;
    switch (c) {
      case 0x1b:
        named = "\\E";
        break;
      case '\a':
        named = "\\a";
        break;
      case '\b':
        named = "\\b";
        break;
      case '\t':
        named = "\\t";
        break;
      case '\n':
        named = "\\n";
        break;
      case '\v':
        named = "\\v";
        break;
      case '\f':
        named = "\\f";
        break;
      case '\r':
        named = "\\r";
        break;
    }
    if (named) {
      out += named;
    } else {
      char oct[5] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)),
                     0};
      out += oct;
    }
  }
  out += '\'';
  return out;
}

/*
 * Builds the text in up to two passes. The first steps through the name by printable_char and, if
 * nothing stops it, the name goes back unchanged. The second starts over and wraps it in $'...',
 * escaping what printable_char refuses.
 */
#include "text/shown.h"

#include "text/utf8.h"

namespace {

bool plain(std::string_view name) {
  for (size_t at = 0; at < name.size();) {
    size_t n = printable_char(name.substr(at));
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
    if (size_t n = printable_char(name.substr(at))) {
      char c = name[at];
      if (c == '\\' || c == '\'') out += '\\';
      out.append(name.substr(at, n));
      at += n;
      continue;
    }
    // One byte is taken, not a whole character: C2 9B becomes \302\233.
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
      // Always three digits, so that a digit following in the name stays out of the escape: 0x01
      // gives \001.
      char oct[5] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)),
                     0};
      out += oct;
    }
  }
  out += '\'';
  return out;
}

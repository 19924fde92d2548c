/*
 * Cuts stretches of index bytes into lines and lines into entries of at most max_path bytes. Whole
 * lines come through scan_lines, the front of an oversized line through scan_long_line, and the
 * unterminated tail through scan_last_line. All of them end in weigh_piece, which picks the
 * receiver: visitor, best-of keeper or list.
 */
#include "lookup/index_scanner.h"

#include <cstring>

#include "lookup/match.h"

namespace {
constexpr char ctrl_z = 0x1A;
}  // namespace

void index_scanner::scan_lines(const char* begin, const char* end) {
  if (key_.key().empty()) {
    // An empty key makes every entry a candidate.
    for (const char* s = begin; s < end;) {
      const char* lf = static_cast<const char*>(memchr(s, '\n', end - s));
      if (!lf) return tear();
      weigh_line(s, lf - s, true);
      s = lf + 1;
    }
    return;
  }
  for (const char* s = begin; const char* hit = key_.find(s, end);) {
    const void* before = memrchr(s, '\n', hit - s);
    const char* start = before ? static_cast<const char*>(before) + 1 : s;
    const char* lf = static_cast<const char*>(memchr(hit, '\n', end - hit));
    if (!lf) return tear();
    weigh_line(start, lf - start, true);
    if (done()) return;
    // Going on after the line feed weighs a line once, however often the key occurs in it.
    s = lf + 1;
  }
}

const char* index_scanner::scan_long_line(const char* begin, const char* end) {
  while (end - begin > max_path) {
    if (key_.find(begin, begin + max_path)) weigh_piece(begin, max_path, false);
    begin += max_path;
  }
  return begin;
}

void index_scanner::scan_last_line(const char* begin, const char* end) {
  // Only one ctrl_z is dropped, not a run of them.
  if (end > begin && end[-1] == ctrl_z) --end;
  if (end > begin) weigh_line(begin, end - begin, false);
}

// A line without its line feed, cut into entries as a 3000-byte line buffer
// would take it: pieces of max_path bytes, the line end going with the last
// piece.
void index_scanner::weigh_line(const char* s, size_t n, bool ends_in_lf) {
  if (ends_in_lf && n && s[n - 1] == '\r') --n;
  const char* start = s;
  for (; n >= static_cast<size_t>(max_path); s += max_path, n -= max_path)
    weigh_piece(s, max_path, s == start && n == static_cast<size_t>(max_path));
  // With its line feed, a line of exactly max_path bytes leaves an empty last piece, which is
  // still passed on.
  if (ends_in_lf || n) weigh_piece(s, n, s == start);
}

void index_scanner::weigh_piece(const char* s, size_t n, bool whole) {
  // A NUL ends the entry early: "ab\0cd" is weighed as "ab" and no longer counts as whole.
  if (const void* nul = memchr(s, '\0', n)) {
    n = static_cast<const char*>(nul) - s;
    whole = false;
  }
  if (visitor_) return visitor_->entry(s, n, whole);
  int32_t weight = weigh_path(s, n, key_);
  if (weight >= no_match) return;
  if (best_)
    best_->add(s, n, weight);
  else
    list_->add(s, n, weight);
}

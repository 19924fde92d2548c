#include "chooser/console/keys.h"

#include <cstring>

#include "chooser/console/console.h"

namespace {

constexpr unsigned char esc = 0x1B;

struct key_def {
  const char* cap;
  int code;
  const char* common[4];
};

// Terminals send the cursor keys as CSI or SS3 depending on the keypad mode
// the program before us left, and the function keys in several dialects
// (VT220, xterm, the Linux console): every form is listed.
const key_def key_defs[] = {
    {"kcuu1", extended(scan_up), {"\033[A", "\033OA"}},
    {"kpp", extended(scan_pgup), {"\033[5~"}},
    {"kcud1", extended(scan_down), {"\033[B", "\033OB"}},
    {"knp", extended(scan_pgdn), {"\033[6~"}},
    {"kcub1", extended(scan_left), {"\033[D", "\033OD"}},
    {"kcuf1", extended(scan_right), {"\033[C", "\033OC"}},
    {"khome", extended(scan_home), {"\033[H", "\033OH", "\033[1~", "\033[7~"}},
    {"kend", extended(scan_end), {"\033[F", "\033OF", "\033[4~", "\033[8~"}},
    {"kich1", extended(scan_ins), {"\033[2~"}},
    {"kdch1", extended(scan_del), {"\033[3~"}},
    {"kf1", extended(scan_f1), {"\033OP", "\033[11~", "\033[[A"}},
    {"kf2", extended(scan_f1 + 1), {"\033OQ", "\033[12~", "\033[[B"}},
    {"kf3", extended(scan_f1 + 2), {"\033OR", "\033[13~", "\033[[C"}},
    {"kf4", extended(scan_f1 + 3), {"\033OS", "\033[14~", "\033[[D"}},
    {"kf5", extended(scan_f1 + 4), {"\033[15~", "\033[[E"}},
    {"kf6", extended(scan_f1 + 5), {"\033[17~"}},
    {"kf7", extended(scan_f1 + 6), {"\033[18~"}},
    {"kf8", extended(scan_f1 + 7), {"\033[19~"}},
    {"kf9", extended(scan_f1 + 8), {"\033[20~"}},
    {"kf10", extended(scan_f10), {"\033[21~"}},
    {"kf11", extended(scan_f11), {"\033[23~"}},
    {"kf12", extended(scan_f12), {"\033[24~"}},
    {"kent", '\r', {"\033OM"}},
};

// The length of the escape sequence at the front of s[0, n), s[0] == ESC and
// n >= 2, or 0 when it is not complete yet.
int escape_len(const unsigned char* s, int n) {
  if (s[1] == 'O') return n >= 3 ? 3 : 0;
  if (s[1] != '[') return 2;
  int i = 2;
  while (i < n && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  while (i < n && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i == n) return 0;
  // A final byte ends it; anything else means it was cut short, and what
  // follows is read afresh.
  return s[i] >= 0x40 && s[i] <= 0x7E ? i + 1 : i;
}

}  // namespace

std::vector<key_seq> key_table(const char* (*lookup)(const char* capname)) {
  std::vector<key_seq> table;
  for (const key_def& d : key_defs) {
    const char* own = lookup(d.cap);
    if (own && *own) table.push_back({own, d.code});
    for (const char* s : d.common)
      if (s) table.push_back({s, d.code});
  }
  return table;
}

decoded key_decode(const std::vector<key_seq>& table, const unsigned char* s, int n, bool final) {
  int best = -1, best_len = 0;
  bool longer = false;
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string& b = table[i].bytes;
    int len = int(b.size());
    if (len <= n) {
      if (len > best_len && memcmp(b.data(), s, len) == 0) best = int(i), best_len = len;
    } else if (memcmp(b.data(), s, n) == 0) {
      longer = true;
    }
  }
  if (longer && !final) return {0, 0};
  if (best >= 0) return {table[best].code, best_len};
  // NUL is what Ctrl-@ sends; read as a bare byte it would open an extended key.
  if (s[0] == 0) return {extended(3), 1};
  if (s[0] != esc) return {s[0], 1};
  if (n == 1) return final ? decoded{esc, 1} : decoded{0, 0};
  if (s[1] == esc) return {esc, 1};
  int len = escape_len(s, n);
  if (len == 0) return final ? decoded{no_key, n} : decoded{0, 0};
  return {no_key, len};
}

#include "chooser/console/keys.h"

#include <cstring>

#include "chooser/console/console.h"

namespace {

constexpr unsigned char esc = key_esc;

struct key_def {
  const char* cap;
  int code;
  const char* common[4];
};

// Terminals send the cursor keys as CSI or SS3 depending on the keypad mode
// the program before us left, and the function keys in several dialects
// (VT220, xterm, the Linux console): every form is listed.
const key_def key_defs[] = {
    {"kcuu1", key_up, {"\033[A", "\033OA"}},
    {"kpp", key_pgup, {"\033[5~"}},
    {"kcud1", key_down, {"\033[B", "\033OB"}},
    {"knp", key_pgdn, {"\033[6~"}},
    {"kcub1", key_left, {"\033[D", "\033OD"}},
    {"kcuf1", key_right, {"\033[C", "\033OC"}},
    {"khome", key_home, {"\033[H", "\033OH", "\033[1~", "\033[7~"}},
    {"kend", key_end, {"\033[F", "\033OF", "\033[4~", "\033[8~"}},
    {"kich1", key_ins, {"\033[2~"}},
    {"kdch1", key_del, {"\033[3~"}},
    {"kf1", key_f1, {"\033OP", "\033[11~", "\033[[A"}},
    {"kf2", key_f1 + 1, {"\033OQ", "\033[12~", "\033[[B"}},
    {"kf3", key_f1 + 2, {"\033OR", "\033[13~", "\033[[C"}},
    {"kf4", key_f1 + 3, {"\033OS", "\033[14~", "\033[[D"}},
    {"kf5", key_f1 + 4, {"\033[15~", "\033[[E"}},
    {"kf6", key_f1 + 5, {"\033[17~"}},
    {"kf7", key_f1 + 6, {"\033[18~"}},
    {"kf8", key_f1 + 7, {"\033[19~"}},
    {"kf9", key_f1 + 8, {"\033[20~"}},
    {"kf10", key_f10, {"\033[21~"}},
    {"kf11", key_f11, {"\033[23~"}},
    {"kf12", key_f12, {"\033[24~"}},
    {"kent", key_enter, {"\033OM"}},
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
  if (s[0] == 0) return {key_ctrl_at, 1};
  if (s[0] != esc) return {s[0], 1};
  if (n == 1) return final ? decoded{key_esc, 1} : decoded{0, 0};
  if (s[1] == esc) return {key_esc, 1};
  int len = escape_len(s, n);
  if (len == 0) return final ? decoded{no_key, n} : decoded{0, 0};
  if (len > 3 && s[1] == '[' && s[2] == '?' && s[len - 1] == 'c') return {terminal_reply, len};
  return {no_key, len};
}

namespace {

// Reads the digits at s[*i, n) into *v; false when there are none (or too many).
bool number(const unsigned char* s, int n, int* i, int* v) {
  int start = *i;
  *v = 0;
  for (; *i < n && s[*i] >= '0' && s[*i] <= '9' && *i - start < 5; ++*i)
    *v = *v * 10 + (s[*i] - '0');
  return *i > start;
}

}  // namespace

int find_cursor_report(const unsigned char* s, int n, int* len, int* x, int* y) {
  for (int at = 0; at + 6 <= n; ++at) {
    if (s[at] != esc || s[at + 1] != '[') continue;
    int i = at + 2, row, col;
    if (!number(s, n, &i, &row) || i >= n || s[i++] != ';') continue;
    if (!number(s, n, &i, &col) || i >= n || s[i] != 'R' || row < 1 || col < 1) continue;
    *len = i + 1 - at;
    *x = col - 1;
    *y = row - 1;
    return at;
  }
  return -1;
}

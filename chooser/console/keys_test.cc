/*
 * Feeds byte strings to the key decoder and the cursor report search, and compares the results
 * with tables of expected ones. The two decoding tests each build a key table from a lookup
 * function that plays the terminal's description, then pass their rows through check. The report
 * test calls its function directly. Rows share nothing but the key table, and a failed one is
 * named by its label while the rest still run.
 */
#include "chooser/console/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chooser/console/console.h"

namespace {

const char* no_description(const char*) {
  return nullptr;
}

// A terminal whose own sequences differ from the common ones.
const char* odd_terminal(const char* cap) {
  // In the general form of an escape sequence the letter Z would already end this one, after three
  // bytes. The length of 5 expected below comes out only if the terminal's own sequence is tried
  // first.
  if (strcmp(cap, "kcuu1") == 0) return "\033[Zup";
  if (strcmp(cap, "kf1") == 0) return "\033[[A";
  if (strcmp(cap, "kcub1") == 0) return "\b";
  // A missing capability is an empty string here and nullptr in no_description, so both forms of
  // "nothing" reach key_table.
  return "";
}

struct key_case {
  const char* label;
  // A std::string, because the NUL row needs a length that does not stop at the zero byte.
  std::string input;
  // True when no more bytes are to be waited for: a lone ESC gives length 0 without it, and
  // key_esc with length 1 with it.
  bool final;
  int code, len;  // len 0: waits for more
};

void check(const std::vector<key_seq>& table, const key_case& c) {
  auto s = reinterpret_cast<const unsigned char*>(c.input.data());
  decoded d = key_decode(table, s, int(c.input.size()), c.final);
  EXPECT_EQ(d.len, c.len) << c.label;
  // While the decoder waits there is no key yet, so the code is left unchecked.
  if (c.len) {
    EXPECT_EQ(d.code, c.code) << c.label;
  }
}

TEST(key_decode, reads_keys_in_every_common_form) {
  auto table = key_table(no_description);
  // A dropped sequence still has a length, so the reader can step past it. In the last row ESC [ 1
  // is cut short by another ESC: 3 bytes go, and the second ESC is left to start the next key.
  const key_case cases[] = {
      {"Up, normal mode", "\033[A", false, key_up, 3},
      {"Up, application mode", "\033OA", false, key_up, 3},
      {"Down", "\033[B", false, key_down, 3},
      {"PgUp", "\033[5~", false, key_pgup, 4},
      {"PgDn", "\033[6~", false, key_pgdn, 4},
      {"Home, VT220", "\033[1~", false, key_home, 4},
      {"F1, xterm", "\033OP", false, key_f1, 3},
      {"F1, Linux console", "\033[[A", false, key_f1, 4},
      {"F10", "\033[21~", false, key_f10, 5},
      {"F12", "\033[24~", false, key_f12, 5},
      {"keypad Enter", "\033OM", false, key_enter, 3},
      {"Enter", "\r", false, key_enter, 1},
      {"digit", "7", false, '7', 1},
      {"Ctrl-C", "\003", false, key_ctrl_c, 1},
      {"Ctrl-Z", "\032", false, key_ctrl_z, 1},
      {"high byte", "\xe9", false, 0xE9, 1},
      {"NUL reads as Ctrl-@", std::string(1, '\0'), false, key_ctrl_at, 1},
      {"one key at a time", "\033[Ax", false, key_up, 3},
      {"lone ESC waits", "\033", false, 0, 0},
      {"lone ESC in time is Esc", "\033", true, key_esc, 1},
      {"ESC ESC: the first is Esc", "\033\033[A", false, key_esc, 1},
      {"the terminal's answer after ESC: Esc", "\033\033[?1;2c", false, key_esc, 1},
      {"half a sequence waits", "\033[5", false, 0, 0},
      {"half a sequence in time is dropped", "\033[5", true, no_key, 3},
      {"Shift-Up dropped whole", "\033[1;2A", false, no_key, 6},
      {"Alt-x dropped", "\033x", false, no_key, 2},
      {"cursor report dropped", "\033[12;40R", false, no_key, 8},
      {"the answer to DA1", "\033[?64;1;2;6c", false, terminal_reply, 12},
      {"the Linux console's answer to DA1", "\033[?6c", false, terminal_reply, 5},
      {"half the answer waits", "\033[?64;", false, 0, 0},
      {"a report that is no answer", "\033[?6n", false, no_key, 5},
      {"cut-short sequence dropped up to the stray byte", "\033[1\0331", false, no_key, 3},
  };
  for (const auto& c : cases) check(table, c);
}

TEST(key_decode, the_terminals_own_sequences_come_first) {
  auto table = key_table(odd_terminal);
  const key_case cases[] = {
      {"own Up", "\033[Zup", false, key_up, 5},
      {"own Up, begun", "\033[Zu", false, 0, 0},
      {"common Up still read", "\033[A", false, key_up, 3},
      {"single-byte Left", "\b", false, key_left, 1},
      {"F1 given twice", "\033[[A", false, key_f1, 4},
  };
  for (const auto& c : cases) check(table, c);
}

TEST(find_cursor_report, finds_the_report_among_keys) {
  const struct {
    const char* label;
    std::string input;
    // `at` is a byte offset, and x and y count from 0 where the report counts from 1, row first:
    // "\033[12;40R" gives x 39, y 11.
    int at, len, x, y;  // at -1: none
  } cases[] = {
      {"alone", "\033[12;40R", 0, 8, 39, 11},
      {"after keys typed ahead", "ab\033[A\033[3;4R", 5, 6, 3, 2},
      {"keys after it stay", "\033[1;1Rxy", 0, 6, 0, 0},
      {"not complete yet", "\033[12;40", -1, 0, 0, 0},
      {"a row missing", "\033[;4R", -1, 0, 0, 0},
      {"row 0 is no position", "\033[0;4R", -1, 0, 0, 0},
      {"another sequence", "\033[12;40H", -1, 0, 0, 0},
      {"absurd numbers", "\033[1234567;1R", -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int len = 0, x = 0, y = 0;
    auto s = reinterpret_cast<const unsigned char*>(c.input.data());
    EXPECT_EQ(find_cursor_report(s, int(c.input.size()), &len, &x, &y), c.at) << c.label;
    if (c.at < 0) continue;
    EXPECT_EQ(len, c.len) << c.label;
    EXPECT_EQ(x, c.x) << c.label;
    EXPECT_EQ(y, c.y) << c.label;
  }
}

}  // namespace

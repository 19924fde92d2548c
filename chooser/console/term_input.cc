// The terminal face's keyboard: the bytes of /dev/tty through the key
// table, the terminal's answers taken out of them, and the wait that tells a
// lone ESC from the start of a key.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chooser/console/console.h"
#include "chooser/console/keys.h"
#include "chooser/console/term_tty.h"

namespace term {

bool wait_input(int timeout_ms) {
  if (tty.input_len == int(sizeof tty.input)) return false;
  pollfd p[2] = {{tty.fd, POLLIN, 0}, {tty.wake[0], POLLIN, 0}};
  if (poll(p, 2, timeout_ms) <= 0) return false;
  if (p[1].revents) {
    char drain[16];
    while (read(tty.wake[0], drain, sizeof drain) > 0) {
    }
  }
  if (!p[0].revents) return false;
  ssize_t n = read(tty.fd, tty.input + tty.input_len, sizeof tty.input - size_t(tty.input_len));
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    tty.gone = true;
    return false;
  }
  tty.input_len += int(n);
  return true;
}

void drop_input(int at, int n) {
  memmove(tty.input + at, tty.input + at + n, size_t(tty.input_len - at - n));
  tty.input_len -= n;
}

bool ask_cursor(int* x, int* y) {
  if (tty.caps.u7.empty()) return false;
  write_all(tty.caps.u7);
  long deadline = now_ms() + answer_wait_ms;
  for (;;) {
    int len, at = find_cursor_report(tty.input, tty.input_len, &len, x, y);
    if (at >= 0) {
      drop_input(at, len);
      return true;
    }
    long left = deadline - now_ms();
    if (left <= 0 || tty.gone || tty.input_len == int(sizeof tty.input)) return false;
    wait_input(int(left));
  }
}

// How long to wait for the rest of a key's sequence. Where the terminal
// answers a request for its attributes, it is asked: its answer comes after
// everything it sent before, so the wait ends as soon as the rest has come,
// or the answer has and nothing more is on the way, however slow the line.
int escape_wait() {
  if (!tty.answers || tty.caps.u9.empty()) return escape_wait_ms;
  if (tty.asked == 0) {
    write_all(tty.caps.u9);
    ++tty.asked;
  }
  return answer_wait_ms;
}

void collect_answers() {
  long deadline = now_ms() + answer_wait_ms;
  while (tty.asked > 0 && tty.answers && !tty.gone) {
    while (tty.input_len > 0) {
      decoded d = key_decode(tty.keys, tty.input, tty.input_len, false);
      if (d.len == 0) break;
      if (d.code == terminal_reply) --tty.asked;
      drop_input(0, d.len);
    }
    long left = deadline - now_ms();
    if (tty.asked == 0 || left <= 0) break;
    wait_input(int(left));
  }
}

}  // namespace term

using namespace term;

int read_kbd() {
  if (!tty.taken || tty.stopped) return key_ctrl_c;
  bool final = false;  // nothing more of the sequence at the front is coming
  long deadline = -1;  // until when its rest may come
  for (;;) {
    if (tty.interrupt || tty.gone) {
      tty.interrupt = 0;
      return key_ctrl_c;
    }
    if (tty.suspend) suspend(false);
    if (tty.winch) {
      tty.winch = 0;
      if (take_new_size()) return v_redraw;
    }
    if (tty.input_len == 0) {
      show();
      wait_input(-1);
      continue;
    }
    decoded d = key_decode(tty.keys, tty.input, tty.input_len, final);
    if (d.len == 0) {
      show();
      if (deadline < 0) deadline = now_ms() + escape_wait();
      long left = deadline - now_ms();
      if (left > 0 && wait_input(int(left))) continue;
      if (now_ms() >= deadline || tty.input_len == int(sizeof tty.input)) {
        // A terminal that leaves a question unanswered is asked no more.
        if (tty.asked) tty.answers = false;
        final = true;
      }
      continue;
    }
    drop_input(0, d.len);
    final = false;
    deadline = -1;
    if (d.code == terminal_reply) {
      if (tty.asked) --tty.asked;
      continue;
    }
    if (d.code == no_key) continue;
    if (d.code == key_ctrl_z) {
      // Ctrl-Z in raw mode: stop as the terminal would have stopped us.
      if (tty.may_stop) suspend(true);
      continue;
    }
    return d.code;
  }
}

// The terminal face of the console: takes /dev/tty, draws the screen model
// on it by the terminal's description, and gives it back on every way out
// (its keys are read in term_input.cc). Standard input and output are never
// touched: the caller may have redirected both.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chooser/console/console.h"
#include "chooser/console/grid.h"
#include "chooser/console/keys.h"
#include "chooser/console/term_draw.h"
#include "chooser/console/term_tty.h"

namespace term {

tty_state tty;

// Every signal whose default action ends the process gives the terminal
// back first, the faults among them: a crash must not leave it raw either.
// The real-time signals end it too; their range is known only at run time.
const int fatal[] = {SIGHUP,    SIGQUIT,   SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                     SIGVTALRM, SIGPROF,   SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSYS,
                     SIGTRAP,   SIGSTKFLT, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV};
// Those the chooser acts on itself.
const int own[] = {SIGINT, SIGTSTP, SIGWINCH};

sigset_t watched_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : own) sigaddset(&set, sig);
  for (int sig : fatal) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

signals_held::signals_held() {
  sigset_t set = watched_set();
  sigprocmask(SIG_BLOCK, &set, &old_);
}

signals_held::~signals_held() {
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000;
}

void write_all(const char* s, size_t n) {
  while (n > 0) {
    ssize_t k = write(tty.fd, s, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;  // a terminal that has gone away takes nothing more
    s += k;
    n -= size_t(k);
  }
}
void write_all(const std::string& s) {
  write_all(s.data(), s.size());
}

bool window_size(int* width, int* height) {
  winsize ws{};
  if (tty.fd < 0 || ioctl(tty.fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return false;
  *width = ws.ws_col;
  *height = ws.ws_row;
  return true;
}

// The saved position counts rows and columns of the window as it was then.
// A terminal that rewraps its lines when the window changes size moves the
// user's text, and the cursor with it only where it keeps that itself, with
// the alternate screen: at another size, that is where the cursor belongs.
// Async-signal-safe.
void put_cursor_back() {
  int width, height;
  if (!window_size(&width, &height) || width != tty.saved_width || height != tty.saved_height)
    return;
  write_all(tty.restore.data(), tty.restore.size());
}

// Gives the terminal back as the shell had it: its screen, cursor and mode.
// Async-signal-safe.
void give_back() {
  write_all(tty.leave.data(), tty.leave.size());
  if (tty.where == place::alternate) put_cursor_back();
  tcsetattr(tty.fd, TCSANOW, &tty.saved);
}

// The one way back for every exit: the end of the chooser and the fatal
// signals alike. Async-signal-safe, runs once; while the program is
// stopped the terminal is the shell's, and only its mode is put back.
void stop() {
  if (!tty.taken.load() || tty.stopped.exchange(true)) return;
  if (tty.suspended)
    tcsetattr(tty.fd, TCSANOW, &tty.saved);
  else
    give_back();
}

void on_signal(int sig) {
  int saved_errno = errno;
  if (sig == SIGINT) {
    tty.interrupt = 1;
  } else if (sig == SIGTSTP) {
    tty.suspend = 1;
  } else if (sig == SIGWINCH) {
    tty.winch = 1;
  } else {
    stop();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig);  // delivered, and fatal, once this handler returns
  }
  if (tty.wake[1] >= 0) (void)!write(tty.wake[1], "", 1);
  errno = saved_errno;
}

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sa.sa_mask = watched_set();
  sa.sa_flags = SA_RESTART;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!sigismember(&sa.sa_mask, sig)) continue;
    sigaction(sig, nullptr, &tty.old_actions[sig]);
    // A signal the caller chose to ignore stays ignored, and one that has a
    // handler already (a sanitizer's) keeps it.
    const struct sigaction& old = tty.old_actions[sig];
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) sigaction(sig, &sa, nullptr);
  }
}

void release_signals() {
  sigset_t set = watched_set();
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&set, sig)) sigaction(sig, &tty.old_actions[sig], nullptr);
}

// The mode the chooser reads keys in: byte by byte, no echo, Ctrl-C and
// Ctrl-Z as keys. Output is processed as the user had it.
void take_mode() {
  termios t = tty.saved;
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(tty.fd, TCSANOW, &t);
}

// Below the cursor: the screen shows from the next row on, or from the
// cursor's own where nothing is left of it.
void place_below(int x, int y) {
  tty.user_x = std::min(x, tty.width - 1);
  tty.user_y = std::min(y, tty.height - 1);
  tty.first = tty.user_y + (tty.user_x > 0);
  tty.rows = 0;
}

// What the terminal is told on taking it, and again on resume.
std::string enter_text() {
  std::string s;
  if (tty.where == place::alternate) s = tty.caps.sc + tty.caps.smcup;
  if (!the_screen().utf8) s += tty.caps.enacs;
  if (tty.where != place::below) s += tty.caps.clear;
  return s;
}

// Makes the way back for the terminal as it is drawn now. Called with the
// watched signals held, or before the terminal is taken.
void make_leave() {
  std::string s;
  pen p;
  put_plain(s, tty.caps, p);
  s += tty.caps.cnorm;
  switch (tty.where) {
    case place::alternate:
      s += tty.caps.rmcup;
      break;
    case place::whole:
      s += tty.caps.clear;
      break;
    case place::below:
      for (int i = 0; i < tty.rows; ++i) {
        put_move(s, tty.caps, 0, tty.first + i);
        s += tty.caps.el;
      }
      // The user's line may have scrolled off the top.
      if (tty.user_y >= 0)
        put_move(s, tty.caps, tty.user_x, tty.user_y);
      else
        put_move(s, tty.caps, 0, 0);
      break;
  }
  tty.leave.swap(s);
}

bool blank_row(const screen& s, int y) {
  const cell* row = &s.cells[size_t(y) * s.width];
  return std::all_of(row, row + s.width, [](const cell& c) { return c == blank_cell; });
}

// Below the cursor, the rows from the first that holds anything to the last
// show; where they do not fit under the cursor, the terminal scrolls up.
void grow_below() {
  screen& s = the_screen();
  int last = s.height - 1;
  while (last >= 0 && blank_row(s, last)) --last;
  if (last < 0) return;
  if (tty.skip < 0) {
    tty.skip = 0;
    while (blank_row(s, tty.skip)) ++tty.skip;
  }
  int need = std::min(last - tty.skip + 1, tty.height);
  if (need <= tty.rows) return;
  for (int y = tty.skip + tty.rows; y < tty.skip + need && y < s.height; ++y) s.dirty[y] = 1;
  // The way back must follow the scroll at once.
  signals_held held;
  int up = tty.first + need - tty.height;
  if (up > 0) {
    std::string out;
    put_move(out, tty.caps, 0, tty.height - 1);
    for (int i = 0; i < up; ++i) out += tty.caps.ind;
    write_all(out);
    tty.first -= up;
    tty.user_y -= up;
  }
  tty.rows = need;
  make_leave();
}

void show() {
  screen& s = the_screen();
  if (tty.drawn.visible == int(s.visible) &&
      std::find(s.dirty.begin(), s.dirty.end(), 1) == s.dirty.end())
    return;
  if (tty.where == place::below) grow_below();
  std::string out;
  int from = 0, to = std::min(s.height, tty.height), at = 0;
  if (tty.where == place::below) {
    from = std::max(tty.skip, 0);
    to = std::min(s.height, from + tty.rows);
    at = tty.first - from;
  }
  for (int y = 0; y < s.height; ++y) {
    if (!s.dirty[y]) continue;
    s.dirty[y] = 0;
    if (y >= from && y < to)
      put_row(out, tty.caps, tty.drawn, s, y, at + y, at + y == tty.height - 1);
  }
  // Below the cursor the cursor rests at the top of the rows used, where
  // the terminal keeps it if the window changes size.
  int x = 0, y = tty.first;
  if (tty.where != place::below) v_getxy(&x, &y);
  put_move(out, tty.caps, std::min(x, tty.width - 1), std::min(y, tty.height - 1));
  put_cursor_shown(out, tty.caps, tty.drawn, s.visible);
  write_all(out);
}

// The user's text below the cursor may have moved with a new size: the
// screen starts again where the terminal now has the cursor, and what was
// under it goes.
void place_again() {
  int offset = tty.first - tty.user_y, x, y;
  if (ask_cursor(&x, &y)) tty.first = y;
  tty.first = std::clamp(tty.first, 0, tty.height - 1);
  tty.user_y = tty.first - offset;
  tty.user_x = std::min(tty.user_x, tty.width - 1);
  tty.rows = 0;
  std::string out;
  put_move(out, tty.caps, 0, tty.first);
  put_plain(out, tty.caps, tty.drawn);
  out += tty.caps.ed;
  write_all(out);
  signals_held held;
  make_leave();
}

bool take_new_size() {
  int width, height;
  screen& s = the_screen();
  if (!window_size(&width, &height)) return false;
  if (width == tty.width && height == tty.height && std::min(width, max_side) == s.width &&
      std::min(height, max_side) == s.height)
    return false;
  tty.width = width;
  tty.height = height;
  screen_resize(width, height);
  if (tty.where == place::below) place_again();
  return true;
}

void note_cursor() {
  if (!window_size(&tty.saved_width, &tty.saved_height)) tty.saved_width = tty.saved_height = 0;
}

void suspend(bool group) {
  tty.suspend = 0;
  {
    signals_held held;
    give_back();
    tty.suspended = 1;
  }
  struct sigaction dfl {
  }, mine;
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, &mine);
  kill(group ? 0 : getpid(), SIGTSTP);
  sigaction(SIGTSTP, &mine, nullptr);

  signals_held held;
  tty.suspended = 0;
  take_mode();
  tty.drawn = pen{};
  if (tty.where == place::below) {
    int x = tty.user_x, y = tty.user_y;
    ask_cursor(&x, &y);
    place_below(x, y);
    make_leave();
  }
  note_cursor();
  write_all(enter_text());
  screen& s = the_screen();
  std::fill(s.dirty.begin(), s.dirty.end(), 1);
  tty.winch = 1;  // the window may have changed while we were stopped
}

__attribute__((format(printf, 1, 2))) const char* refuse(const char* fmt, ...) {
  int n = snprintf(tty.reason, sizeof tty.reason, "No terminal for the directory chooser: ");
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(tty.reason + n, sizeof tty.reason - size_t(n), fmt, ap);
  va_end(ap);
  return tty.reason;
}

// TERM goes into a message that may land on a terminal: only printable ASCII.
std::string printable(const char* s) {
  std::string out;
  for (; *s && out.size() < 40; ++s) out += *s >= 0x20 && *s < 0x7F ? *s : '?';
  return out;
}

}  // namespace term

using namespace term;

void v_init() {
  tty.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  tty.open_errno = tty.fd < 0 ? errno : 0;
  // Never one of the standard descriptors, even where one was closed.
  if (tty.fd >= 0 && tty.fd <= 2) {
    int moved = fcntl(tty.fd, F_DUPFD_CLOEXEC, 3);
    close(tty.fd);
    tty.fd = moved;
    tty.open_errno = moved < 0 ? errno : 0;
  }
  int width = 80, height = 25;
  window_size(&width, &height);
  screen_reset(width, height);
}

const char* v_open() {
  if (tty.fd < 0) return refuse("/dev/tty cannot be opened (%s)", strerror(tty.open_errno));
  if (tcgetattr(tty.fd, &tty.saved) != 0) return refuse("/dev/tty is no terminal");
  const char* type = getenv("TERM");
  if (!type || !*type) return refuse("TERM is not set");
  setlocale(LC_CTYPE, "");
  if (!load_terminal(type, tty.fd))
    return refuse("the terminal type \"%s\" is unknown", printable(type).c_str());
  tty.caps = read_caps();
  const char* no_color = getenv("NO_COLOR");
  tty.caps.own_colours = no_color && *no_color;
  if (tty.caps.cup.empty()) {
    free_terminal();
    return refuse("the terminal type \"%s\" cannot move the cursor", printable(type).c_str());
  }
  if (pipe2(tty.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    free_terminal();
    return refuse("no pipe for signals (%s)", strerror(errno));
  }
  tty.keys = key_table(key_cap);
  tty.input_len = tty.asked = 0;
  tty.gone = false;
  tty.answers = true;
  struct sigaction tstp;
  sigaction(SIGTSTP, nullptr, &tstp);
  // A job-control shell runs each job in a process group of its own: in the
  // session leader's group nobody would resume us.
  tty.may_stop = tstp.sa_handler != SIG_IGN && getpgrp() != getsid(0);

  // From the first change of mode on, a signal waits until the way back is
  // ready.
  signals_held held;
  catch_signals();
  take_mode();
  screen& s = the_screen();
  s.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  tty.width = s.width;
  tty.height = s.height;
  window_size(&tty.width, &tty.height);
  screen_resize(tty.width, tty.height);
  tty.where = place::alternate;
  int x, y;
  if (tty.caps.smcup.empty() || tty.caps.rmcup.empty())
    tty.where = ask_cursor(&x, &y) ? place::below : place::whole;
  if (tty.where == place::below) place_below(x, y);
  tty.skip = -1;
  tty.restore = tty.caps.sc.empty() ? "" : tty.caps.rc;
  if (tty.caps.rc.empty()) tty.caps.sc.clear();
  tty.drawn = pen{};
  make_leave();
  note_cursor();
  tty.taken = true;
  write_all(enter_text());
  return nullptr;
}

void v_close() {
  if (!tty.taken) return;
  collect_answers();
  signals_held held;
  stop();
  release_signals();
  close(tty.wake[0]);
  close(tty.wake[1]);
  tty.wake[0] = tty.wake[1] = -1;
  free_terminal();
  tty.interrupt = 0;
  tty.suspend = 0;
  tty.winch = 0;
  tty.taken = false;
  tty.stopped = false;
}

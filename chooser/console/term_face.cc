// The terminal face of the console: the screen model drawn with ncurses on
// /dev/tty, keys read from it through the key table. Standard input and
// output are never touched: the caller may have redirected both.
#include <curses.h>
#include <term.h>
// term.h defines these as macros for the terminal's capabilities.
#undef lines
#undef columns

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "chooser/console/console.h"
#include "chooser/console/grid.h"
#include "chooser/console/keys.h"

namespace {

// Long enough for the rest of a key's sequence to arrive on any local or
// remote terminal, short enough that Esc feels immediate.
constexpr int escape_wait_ms = 25;

// Every signal whose default action ends the process gives the terminal
// back first, the faults among them: a crash must not leave it raw either.
// The real-time signals end it too; their range is known only at run time.
const int fatal[] = {SIGHUP,    SIGQUIT,   SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                     SIGVTALRM, SIGPROF,   SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSYS,
                     SIGTRAP,   SIGSTKFLT, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV};
// Those the chooser acts on itself.
const int own[] = {SIGINT, SIGTSTP, SIGWINCH};

int watched[NSIG];
int nwatched = 0;

void list_watched() {
  if (nwatched) return;
  for (int sig : own) watched[nwatched++] = sig;
  for (int sig : fatal) watched[nwatched++] = sig;
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) watched[nwatched++] = sig;
}

// State the signal handlers read or write; everything in it is set before
// `taken` turns true and left alone while it is.
struct {
  int fd = -1;  // /dev/tty
  int open_errno = 0;
  termios saved{};  // the terminal's mode as v_open found it
  char leave[512];  // what gives the terminal back, ready to write
  int leave_len = 0;
  char restore[64];  // puts the cursor back where it was saved
  int restore_len = 0;
  bool alternate = false;                 // the terminal has an alternate screen
  int saved_width = 0, saved_height = 0;  // the window's size when the cursor was saved
  int wake[2] = {-1, -1};                 // a handler writes here to end a wait for input
  std::atomic<bool> taken{false}, stopped{false};
  volatile sig_atomic_t interrupt = 0, suspend = 0, winch = 0;
} tty;

struct sigaction old_actions[NSIG];

SCREEN* curses_screen = nullptr;
FILE* term_file = nullptr;
std::string enter;  // saves the cursor position before the alternate screen
std::vector<key_seq> keys;
unsigned char input[64];
int input_len = 0;
int pending_scan = -1;
bool gone = false;  // the terminal went away: every key reads as Ctrl-C
char reason[320];

void write_all(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t k = write(fd, s, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;  // a terminal that has gone away takes nothing more
    s += k;
    n -= size_t(k);
  }
}

bool window_size(int* width, int* height) {
  winsize ws{};
  if (tty.fd < 0 || ioctl(tty.fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return false;
  *width = ws.ws_col;
  *height = ws.ws_row;
  return true;
}

void note_cursor() {
  write_all(tty.fd, enter.data(), enter.size());
  if (!window_size(&tty.saved_width, &tty.saved_height)) tty.saved_width = tty.saved_height = 0;
}

// The saved position counts rows and columns of the window as it was then.
// A terminal that rewraps its lines when the window changes size moves the
// user's text, and the cursor with it only where it keeps that itself, with
// the alternate screen: at another size, that is where the cursor belongs.
// Async-signal-safe.
void put_cursor_back() {
  int width, height;
  if (tty.alternate &&
      (!window_size(&width, &height) || width != tty.saved_width || height != tty.saved_height))
    return;
  write_all(tty.fd, tty.restore, size_t(tty.restore_len));
}

// The one way back for every exit: the end of the chooser and the fatal
// signals alike. Async-signal-safe, runs once.
void stop() {
  if (!tty.taken.load() || tty.stopped.exchange(true)) return;
  write_all(tty.fd, tty.leave, size_t(tty.leave_len));
  put_cursor_back();
  tcsetattr(tty.fd, TCSANOW, &tty.saved);
}

void on_signal(int sig) {
  int saved_errno = errno;
  switch (sig) {
    case SIGINT:
      tty.interrupt = 1;
      break;
    case SIGTSTP:
      tty.suspend = 1;
      break;
    case SIGWINCH:
      tty.winch = 1;
      break;
    default: {
      stop();
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(sig, &dfl, nullptr);
      raise(sig);  // delivered, and fatal, once this handler returns
      break;
    }
  }
  if (tty.wake[1] >= 0) (void)!write(tty.wake[1], "", 1);
  errno = saved_errno;
}

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < nwatched; ++i) sigaddset(&sa.sa_mask, watched[i]);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < nwatched; ++i) {
    sigaction(watched[i], nullptr, &old_actions[i]);
    // A signal the caller chose to ignore stays ignored, and one that has a
    // handler already (a sanitizer's) keeps it.
    if (!(old_actions[i].sa_flags & SA_SIGINFO) && old_actions[i].sa_handler == SIG_DFL)
      sigaction(watched[i], &sa, nullptr);
  }
}

void release_signals() {
  for (int i = 0; i < nwatched; ++i) sigaction(watched[i], &old_actions[i], nullptr);
}

std::string* expanding;

int expand_char(int c) {
  expanding->push_back(char(c));
  return c;
}

// What a capability expands to, padding applied; "" when the terminal has none.
std::string expand(const char* cap) {
  std::string s;
  char* str = tigetstr(cap);
  if (!str || str == reinterpret_cast<char*>(-1)) return s;
  expanding = &s;
  tputs(str, 1, expand_char);
  return s;
}

const char* key_cap(const char* cap) {
  char* s = tigetstr(cap);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// TERM goes into a message that may land on a terminal: only printable ASCII.
std::string printable(const char* s) {
  std::string out;
  for (; *s && out.size() < 40; ++s) out += *s >= 0x20 && *s < 0x7F ? *s : '?';
  return out;
}

__attribute__((format(printf, 1, 2))) const char* refuse(const char* fmt, ...) {
  int n = snprintf(reason, sizeof reason, "No terminal for the directory chooser: ");
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(reason + n, sizeof reason - size_t(n), fmt, ap);
  va_end(ap);
  return reason;
}

// The console's colours in the order of its attribute bits.
const short pc_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
short pairs[16][8];
short next_pair = 1;

void attributes(uint8_t v, attr_t* a, short* pair) {
  *a = v & 0x80 ? A_BLINK : A_NORMAL;
  *pair = 0;
  int fg = v & 0x0F, bg = v >> 4 & 7;
  // The console's own light grey on black is the terminal's default pair.
  if (fg == 7 && bg == 0) return;
  if (!has_colors()) {
    if (bg) *a |= A_REVERSE;
    if (fg & 8) *a |= A_BOLD;
    return;
  }
  short f = pc_colour[fg & 7], b = pc_colour[bg];
  if (fg & 8) {
    if (COLORS >= 16)
      f += 8;
    else
      *a |= A_BOLD;
  }
  short& p = pairs[f][b];
  if (!p && next_pair < COLOR_PAIRS && init_pair(next_pair, f, b) == OK) p = next_pair++;
  *pair = p;
}

// A character for a terminal that does not read UTF-8: its line-drawing set
// for the frame, the locale's own character where there is one, else '?'.
chtype narrow(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return c;
  switch (c) {
    case 0x2500:
      return ACS_HLINE;
    case 0x2502:
      return ACS_VLINE;
    case 0x250C:
      return ACS_ULCORNER;
    case 0x2510:
      return ACS_URCORNER;
    case 0x2514:
      return ACS_LLCORNER;
    case 0x2518:
      return ACS_LRCORNER;
    case 0x251C:
      return ACS_LTEE;
    case 0x2524:
      return ACS_RTEE;
    case 0x252C:
      return ACS_TTEE;
    case 0x2534:
      return ACS_BTEE;
    case 0x253C:
      return ACS_PLUS;
    case 0x2190:
      return ACS_LARROW;
    case 0x2191:
      return ACS_UARROW;
    case 0x2192:
      return ACS_RARROW;
    case 0x2193:
      return ACS_DARROW;
    case 0x2588:
      return ACS_BLOCK;
    case 0x2592:
      return ACS_CKBOARD;
    case 0x00B0:
      return ACS_DEGREE;
    case 0x00B1:
      return ACS_PLMINUS;
    case 0x00B7:
      return ACS_BULLET;
    case 0x03C0:
      return ACS_PI;
    case 0x2264:
      return ACS_LEQUAL;
    case 0x2265:
      return ACS_GEQUAL;
    case 0x2666:
      return ACS_DIAMOND;
  }
  int b = wctob(wint_t(c));
  return b != EOF && b >= 0xA0 ? chtype(b) : '?';
}

void draw_cell(int x, int y, const cell& c, bool utf8) {
  if (c.ch == 0) return;  // the second half of a wide character
  attr_t a;
  short pair;
  attributes(c.attr, &a, &pair);
  if (utf8) {
    wchar_t w[2] = {wchar_t(c.ch), 0};
    cchar_t cc;
    setcchar(&cc, w, a, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &cc);
  } else {
    mvwaddch(stdscr, y, x, narrow(c.ch) | a | COLOR_PAIR(pair));
  }
}

// Brings the terminal up to date with the screen model.
void show() {
  screen& s = the_screen();
  int h = std::min(s.height, LINES), w = std::min(s.width, COLS);
  bool changed = false;
  for (int y = 0; y < h; ++y) {
    if (!s.dirty[y]) continue;
    s.dirty[y] = 0;
    changed = true;
    for (int x = 0; x < w; ++x) draw_cell(x, y, s.cells[y * s.width + x], s.utf8);
  }
  // Drawn whole, not scrolled: ncurses saves and restores the cursor around
  // a scroll, in the terminal's one slot for a saved position, and that
  // holds the user's cursor for the way back.
  if (changed) clearok(curscr, TRUE);
  int x, y;
  v_getxy(&x, &y);
  wmove(stdscr, std::min(y, LINES - 1), std::min(x, COLS - 1));
  curs_set(s.visible ? 1 : 0);
  wrefresh(stdscr);
}

bool take_new_size() {
  int width, height;
  screen& s = the_screen();
  if (!window_size(&width, &height)) return false;
  if (width == COLS && height == LINES && std::min(width, max_side) == s.width &&
      std::min(height, max_side) == s.height)
    return false;
  resizeterm(height, width);
  // The terminal may have rewrapped or cut what it showed.
  clearok(curscr, TRUE);
  screen_resize(width, height);
  return true;
}

// Ctrl-Z, or a SIGTSTP: gives the terminal back and stops, as the shell
// expects; on resume the page is shown again as it was.
void suspend(bool group) {
  tty.suspend = 0;
  endwin();
  // endwin leaves the cursor at the start of a line.
  put_cursor_back();
  struct sigaction dfl {
  }, mine;
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, &mine);
  kill(group ? 0 : getpid(), SIGTSTP);
  sigaction(SIGTSTP, &mine, nullptr);
  note_cursor();
  clearok(curscr, TRUE);
  tty.winch = 1;  // the window may have changed while we were stopped
}

// Waits for input up to timeout_ms (-1: for ever) or a signal; false on
// timeout or when a signal ended the wait.
bool wait_input(int timeout_ms) {
  pollfd p[2] = {{tty.fd, POLLIN, 0}, {tty.wake[0], POLLIN, 0}};
  if (poll(p, 2, timeout_ms) <= 0) return false;
  if (p[1].revents) {
    char drain[16];
    while (read(tty.wake[0], drain, sizeof drain) > 0) {
    }
  }
  if (!p[0].revents) return false;
  ssize_t n = read(tty.fd, input + input_len, sizeof input - size_t(input_len));
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    gone = true;
    return false;
  }
  input_len += int(n);
  return true;
}

}  // namespace

void v_init() {
  tty.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  tty.open_errno = tty.fd < 0 ? errno : 0;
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
  // A first look at the terminal's description, before ncurses takes it.
  int err = 0;
  if (setupterm(type, tty.fd, &err) != OK)
    return refuse("the terminal type \"%s\" is unknown", printable(type).c_str());
  bool addressable = key_cap("cup") != nullptr;
  del_curterm(cur_term);
  if (!addressable)
    return refuse("the terminal type \"%s\" cannot move the cursor", printable(type).c_str());

  // Installed before ncurses starts, so that it leaves the signals to us.
  if (pipe2(tty.wake, O_CLOEXEC | O_NONBLOCK) != 0)
    return refuse("no pipe for signals (%s)", strerror(errno));
  // newterm already changes the terminal's mode; a signal in the middle of
  // taking the terminal waits until the way back is ready.
  list_watched();
  sigset_t watched_set, old_mask;
  sigemptyset(&watched_set);
  for (int i = 0; i < nwatched; ++i) sigaddset(&watched_set, watched[i]);
  sigprocmask(SIG_BLOCK, &watched_set, &old_mask);
  catch_signals();
  int fd = dup(tty.fd);
  term_file = fd >= 0 ? fdopen(fd, "r+") : nullptr;
  use_tioctl(TRUE);
  curses_screen = term_file ? newterm(type, term_file, term_file) : nullptr;
  if (!curses_screen) {
    tcsetattr(tty.fd, TCSANOW, &tty.saved);
    release_signals();
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (term_file) fclose(term_file);
    term_file = nullptr;
    close(tty.wake[0]);
    close(tty.wake[1]);
    tty.wake[0] = tty.wake[1] = -1;
    return refuse("the terminal type \"%s\" cannot be used", printable(type).c_str());
  }

  // The cursor is saved only where it can be put back.
  enter = expand("sc");
  std::string restore = expand("rc");
  if (enter.empty() || restore.empty() || restore.size() > sizeof tty.restore)
    enter.clear(), restore.clear();
  memcpy(tty.restore, restore.data(), restore.size());
  tty.restore_len = int(restore.size());
  // Without an alternate screen the chooser draws on the user's own; it
  // was cleared when the first page came, and must be clear of the chooser
  // when it goes.
  std::string away = expand("rmcup");
  tty.alternate = !away.empty();
  if (away.empty()) away = expand("clear");
  std::string leave = expand("sgr0") + expand("op") + expand("cnorm") + away;
  if (leave.size() > sizeof tty.leave) leave.resize(sizeof tty.leave);
  memcpy(tty.leave, leave.data(), leave.size());
  tty.leave_len = int(leave.size());
  keys = key_table(key_cap);
  tty.taken = true;

  raw();
  noecho();
  nonl();
  typeahead(-1);  // we read the input ourselves
  if (has_colors()) {
    start_color();
    use_default_colors();
  }
  the_screen().utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  int width, height;
  if (window_size(&width, &height)) {
    resizeterm(height, width);
    screen_resize(width, height);
  }
  // Ahead of the alternate screen, which ncurses switches to when it first
  // draws.
  note_cursor();
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  return nullptr;
}

void v_close() {
  if (!tty.taken || tty.stopped) return;
  stop();
  release_signals();
  delscreen(curses_screen);
  curses_screen = nullptr;
  fclose(term_file);
  term_file = nullptr;
  close(tty.wake[0]);
  close(tty.wake[1]);
  tty.wake[0] = tty.wake[1] = -1;
}

int read_kbd() {
  if (pending_scan >= 0) {
    int scan = pending_scan;
    pending_scan = -1;
    return scan;
  }
  if (!tty.taken || tty.stopped) return 3;
  bool waited = false;
  for (;;) {
    if (tty.interrupt || gone) {
      tty.interrupt = 0;
      return 3;
    }
    if (tty.suspend) suspend(false);
    if (tty.winch) {
      tty.winch = 0;
      if (take_new_size()) return v_redraw;
    }
    if (input_len > 0) {
      decoded d = key_decode(keys, input, input_len, waited);
      if (d.len == 0) {
        // The start of a longer sequence: give the rest a moment to come.
        if (!wait_input(escape_wait_ms) && !tty.interrupt && !tty.suspend && !tty.winch)
          waited = true;
        continue;
      }
      memmove(input, input + d.len, size_t(input_len - d.len));
      input_len -= d.len;
      waited = false;
      if (d.code == no_key) continue;
      if (d.code == 26) {
        // Ctrl-Z in raw mode: stop as the terminal would have stopped us.
        suspend(true);
        continue;
      }
      if (is_extended(d.code)) {
        pending_scan = scan_of(d.code);
        return 0;
      }
      return d.code;
    }
    show();
    wait_input(-1);
  }
}

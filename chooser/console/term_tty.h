// The terminal face's own state, and what its two files share:
// term_face.cc takes the terminal, draws on it and gives it back;
// term_input.cc reads its keys and its answers.
#pragma once

#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "chooser/console/keys.h"
#include "chooser/console/term_draw.h"

namespace term {

// How long the rest of a key's sequence may take where the terminal cannot
// be asked whether it sent more: long enough for any local or remote
// terminal, short enough that Esc feels immediate.
constexpr int escape_wait_ms = 25;
// How long a terminal may take to answer a question before we give up on
// its answers.
constexpr int answer_wait_ms = 500;

// Where the screen shows: on the terminal's alternate screen; in the rows
// below the user's cursor, where it has none; or over the whole screen,
// where it has none and cannot say where its cursor is.
enum class place { alternate, below, whole };

// The terminal as the face holds it.
struct tty_state {
  // Read by the signal handlers: set before `taken` turns true, and
  // changed only with the watched signals blocked while it is.
  int fd = -1;          // /dev/tty
  termios saved{};      // the terminal's mode as v_open found it
  std::string leave;    // what gives the terminal back, ready to write
  std::string restore;  // puts the cursor back where it was saved
  place where = place::alternate;
  int saved_width = 0, saved_height = 0;  // the window's size when the cursor was saved
  int wake[2] = {-1, -1};                 // a handler writes here to end a wait for input
  std::atomic<bool> taken{false}, stopped{false};
  volatile sig_atomic_t interrupt = 0, suspend = 0, winch = 0, suspended = 0;

  // The main flow's alone.
  int open_errno = 0;
  term_caps caps;
  pen drawn;  // what the terminal was last told
  std::vector<key_seq> keys;
  unsigned char input[256];
  int input_len = 0;
  bool gone = false;          // the terminal went away: every key reads as Ctrl-C
  bool may_stop = true;       // Ctrl-Z suspends
  int asked = 0;              // questions the terminal has not answered yet
  bool answers = true;        // it answers them
  int width = 0, height = 0;  // the terminal's size as last drawn
  // Below the cursor: the user's cursor, the terminal row the screen's row
  // `skip` shows on, and how many rows it uses from there.
  int user_x = 0, user_y = 0, first = 0, skip = -1, rows = 0;
  struct sigaction old_actions[NSIG];
  char reason[320];
};

extern tty_state tty;

// Holds the signals the face watches for as long as it lives.
class signals_held {
 public:
  signals_held();
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

long now_ms();
void write_all(const char* s, size_t n);
void write_all(const std::string& s);

// Brings the terminal up to date with the screen model; writes nothing when
// it is.
void show();
// Ctrl-Z, or a SIGTSTP: gives the terminal back and stops, as the shell
// expects; on resume the page is shown again as it was. `group`: the whole
// process group stops, as when the terminal sends the signal.
void suspend(bool group);
// Takes a new window size; false when the size is the one drawn.
bool take_new_size();

// Waits for input up to timeout_ms (-1: for ever) or a signal; false on
// timeout, when a signal ended the wait, or when no more room is left.
bool wait_input(int timeout_ms);
void drop_input(int at, int n);
// Asks the terminal where its cursor is; false when it cannot say, or does
// not within answer_wait_ms. Keys that come meanwhile stay in the input.
bool ask_cursor(int* x, int* y);
// Reads the answers still due, so that none lands in the shell's input.
void collect_answers();

}  // namespace term

// The terminal face on a pseudo-terminal of the test's own, the test playing
// the terminal: what the in-memory face cannot show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "chooser/console/console.h"

namespace {

// A child process on a fresh 80x25 terminal; it reports on a pipe of its own.
struct child {
  pid_t pid = -1;
  int master = -1, report = -1;
  std::string shown;    // everything it wrote to its terminal
  size_t answered = 0;  // how far its questions are answered
};

child spawn(const std::function<int(int report)>& body) {
  int fds[2];
  if (pipe(fds) != 0) abort();
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  child c;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    close(fds[0]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    _exit(body(fds[1]));
  }
  close(fds[1]);
  c.report = fds[0];
  return c;
}

// Reads what the child shows for up to ms; false once it closed its end.
bool read_shown(child& c, int ms) {
  pollfd p{c.master, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(c.master, buf, sizeof buf);
  if (n <= 0) return false;
  c.shown.append(buf, size_t(n));
  return true;
}

// Reads what the child shows until `what` is among it; false after ten
// seconds.
bool shows(child& c, const std::string& what) {
  for (int i = 0; i < 1000 && c.shown.find(what) == std::string::npos; ++i)
    if (!read_shown(c, 10)) break;
  return c.shown.find(what) != std::string::npos;
}

void type(child& c, const std::string& keys) {
  ASSERT_EQ(write(c.master, keys.data(), keys.size()), ssize_t(keys.size()));
}

// Answers, as a terminal does, each request for its attributes so far.
void answer(child& c) {
  for (size_t at; (at = c.shown.find("\033[c", c.answered)) != std::string::npos;) {
    type(c, "\033[?1;2c");
    c.answered = at + 3;
  }
}

// Waits for the child's end; returns its exit status and what it reported.
int finish(child& c, std::string* report) {
  int status = 0;
  for (int i = 0; waitpid(c.pid, &status, WNOHANG) == 0; ++i) {
    if (i == 1000) kill(c.pid, SIGKILL);  // ten seconds: it hangs
    read_shown(c, 10);
  }
  char buf[256];
  for (ssize_t n; (n = read(c.report, buf, sizeof buf)) > 0;) report->append(buf, size_t(n));
  close(c.report);
  close(c.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Takes the terminal, shows `ready`, reports the code of each of n keys.
int read_keys(int report, int n) {
  v_init();
  if (v_open()) return 1;
  v_printf("ready");
  for (int i = 0; i < n; ++i) dprintf(report, "%d ", read_kbd());
  v_close();
  return 0;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(term_face, takes_and_gives_back_the_terminal_twice_in_one_process) {
  child c = spawn([](int report) {
    v_init();
    termios before, after;
    tcgetattr(0, &before);
    for (int round = 0; round < 2; ++round) {
      if (v_open()) return 10 + round;
      v_printf("round %d", round);
      dprintf(report, "%d ", read_kbd());
      v_close();
      tcgetattr(0, &after);
      if (!same_mode(before, after)) return 20 + round;
    }
    return 0;
  });
  ASSERT_TRUE(shows(c, "round 0"));
  type(c, "a");
  ASSERT_TRUE(shows(c, "round 1"));
  type(c, "b");
  std::string report;
  EXPECT_EQ(finish(c, &report), 0) << "10+: v_open failed, 20+: the mode was not given back";
  EXPECT_EQ(report, "97 98 ") << "the second round read its key";
  size_t second = c.shown.find("round 1");
  EXPECT_NE(c.shown.rfind("\033[?1049l", second), std::string::npos) << "left between the rounds";
  EXPECT_NE(c.shown.find("\033[?1049l", second), std::string::npos) << "left at the end";
}

// The rest of a key's sequence may come late over a slow line; the answer
// to a request for the terminal's attributes comes after it, and only then
// is a lone ESC the Esc key.
TEST(term_face, a_lone_esc_waits_for_the_terminals_answer) {
  const struct {
    const char* label;
    std::string first;  // typed, then the wait
    int wait_ms;
    std::string rest;  // typed after the wait, then the answer
    const char* want;
  } cases[] = {
      {"Esc, answered at once", "\033", 0, "", "27 "},
      {"Down cut after ESC, the rest long after", "\033", 200, "[B", "336 "},
      {"PgDn cut inside, the rest long after", "\033[6", 200, "~", "337 "},
  };
  for (const auto& k : cases) {
    int n = std::string(k.want).size() / 3;
    child c = spawn([n](int report) { return read_keys(report, n); });
    ASSERT_TRUE(shows(c, "ready")) << k.label;
    type(c, k.first);
    ASSERT_TRUE(shows(c, "\033[c")) << k.label << ": the terminal was not asked";
    std::this_thread::sleep_for(std::chrono::milliseconds(k.wait_ms));
    type(c, k.rest);
    answer(c);
    std::string report;
    EXPECT_EQ(finish(c, &report), 0) << k.label;
    EXPECT_EQ(report, k.want) << k.label;
  }
}

TEST(term_face, a_terminal_that_does_not_answer_is_asked_once) {
  child c = spawn([](int report) { return read_keys(report, 3); });
  ASSERT_TRUE(shows(c, "ready"));
  type(c, "\033");
  ASSERT_TRUE(shows(c, "\033[c"));
  // Longer than the face waits for an answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  type(c, "x\033");
  std::string report;
  EXPECT_EQ(finish(c, &report), 0);
  EXPECT_EQ(report, "27 120 27 ");
  EXPECT_EQ(c.shown.find("\033[c"), c.shown.rfind("\033[c")) << "asked again";
}

// Ctrl-Z stops only where a job-control shell can resume the program: not
// when SIGTSTP was ignored for it, nor in its session leader's group (the
// child of forkpty leads its session).
TEST(term_face, ctrl_z_does_nothing_where_nobody_could_resume) {
  for (bool ignored : {true, false}) {
    child c = spawn([ignored](int report) {
      if (ignored) signal(SIGTSTP, SIG_IGN);
      return read_keys(report, 1);
    });
    ASSERT_TRUE(shows(c, "ready"));
    type(c, "\032x");
    std::string report;
    EXPECT_EQ(finish(c, &report), 0) << ignored;
    const char* label = ignored ? "SIGTSTP ignored" : "session leader";
    EXPECT_EQ(report, "120 ") << label;
    // A stop, even one the kernel drops, gives the terminal back first.
    EXPECT_EQ(c.shown.find("\033[?1049l"), c.shown.rfind("\033[?1049l")) << label;
  }
}

// NO_COLOR, set and not empty, leaves every cell in the terminal's own
// colours; an empty one is as if it were not set.
TEST(term_face, no_color_draws_in_the_terminals_own_colours) {
  const struct {
    const char* value;  // nullptr: not set
    bool colours;
  } cases[] = {{nullptr, true}, {"", true}, {"1", false}};
  for (const auto& k : cases) {
    const char* label = k.value ? k.value : "not set";
    child c = spawn([&k](int report) {
      if (k.value)
        setenv("NO_COLOR", k.value, 1);
      else
        unsetenv("NO_COLOR");
      v_init();
      if (v_open()) return 1;
      v_attrib(0x1E);
      v_printf("ready");
      dprintf(report, "%d ", read_kbd());
      v_close();
      return 0;
    });
    ASSERT_TRUE(shows(c, "ready")) << label;
    type(c, "x");
    std::string report;
    EXPECT_EQ(finish(c, &report), 0) << label;
    EXPECT_EQ(report, "120 ") << label;
    // A foreground or background of the 8, 16 or 256 colours.
    static const std::regex colour("\x1b\\[(3[0-7]|4[0-7]|9[0-7]|10[0-7]|38;|48;)");
    EXPECT_EQ(std::regex_search(c.shown, colour), k.colours) << label;
  }
}

}  // namespace

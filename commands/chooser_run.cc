#include "commands/chooser_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Last: its macros take ordinary words for themselves.
#include <term.h>

extern char** environ;

namespace {

// The program `name` in the folder of this one, as the install puts them.
std::string beside_self(const char* name) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string path(self, n);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// A terminfo string without its padding ("$<5>"), empty when the terminal
// has none.
std::string capability(const char* name) {
  const char* s = tigetstr(name);
  if (!s || s == reinterpret_cast<char*>(-1)) return "";
  std::string out;
  for (; *s; ++s) {
    if (s[0] == '$' && s[1] == '<' && strchr(s, '>')) {
      s = strchr(s, '>');
      continue;
    }
    out += *s;
  }
  return out;
}

// After a chooser killed where it could give nothing back: its colours,
// character set, keypad and hidden cursor undone, and its screen left. On a
// terminal without an alternate screen the page was drawn below the prompt,
// where the cursor rests at its first row: what is below goes.
void give_back_screen(int tty) {
  const char* type = getenv("TERM");
  int err;
  if (!type || !*type || setupterm(type, tty, &err) != 0) return;
  std::string s =
      capability("sgr0") + capability("rmacs") + capability("cnorm") + capability("rmkx");
  if (!capability("smcup").empty()) {
    s += capability("rmcup");
  } else {
    s += '\r';
    s += capability("ed");
  }
  del_curterm(cur_term);
  for (size_t done = 0; done < s.size();) {
    ssize_t n = write(tty, s.data() + done, s.size() - done);
    if (n > 0)
      done += n;
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
}

// Reads `out` and `err` to their ends, into `said` and `picked`.
void read_both(int out, int err, std::string& said, std::string& picked) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* into[2] = {&said, &picked};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, n);
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// This process's environment, with ZFN_USE naming `use_record`, or none
// when it is empty; the strings point into `use` and the environment.
std::vector<char*> environment_with(const std::string& use_record, std::string& use) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "ZFN_USE=", 8) != 0) env.push_back(*e);
  use = "ZFN_USE=" + use_record;
  if (!use_record.empty()) env.push_back(use.data());
  env.push_back(nullptr);
  return env;
}

}  // namespace

chooser_outcome run_chooser(const std::string& index, const std::string& key,
                            const std::string& use_record) {
  const std::string zfncmp = beside_self("zfncmp");
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {chooser_outcome::failed, strerror(errno)};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {chooser_outcome::failed, strerror(errno)};
  }
  // The terminal's modes, for a zfncmp that cannot put them back.
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios modes;
  bool have_modes = tty >= 0 && tcgetattr(tty, &modes) == 0;

  // Ignored from here on: this process waits for the chooser, and stopped
  // it would hold the shell as long.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTSTP, &ignore, nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  char* argv[] = {const_cast<char*>(zfncmp.c_str()), const_cast<char*>(index.c_str()),
                  const_cast<char*>(key.c_str()), nullptr};
  std::string use;
  std::vector<char*> env = environment_with(use_record, use);
  pid_t pid;
  int spawned = posix_spawn(&pid, zfncmp.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);

  chooser_outcome result{chooser_outcome::failed, ""};
  std::string said, picked;
  if (spawned != 0) {
    result.text = "cannot run " + zfncmp + ": " + strerror(spawned);
  } else {
    read_both(out[0], err[0], said, picked);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      if (have_modes) tcsetattr(tty, TCSANOW, &modes);
      if (WTERMSIG(status) == SIGKILL && tty >= 0) give_back_screen(tty);
      const char* name = sigabbrev_np(WTERMSIG(status));
      result = {chooser_outcome::killed, name ? name : std::to_string(WTERMSIG(status))};
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
      if (!picked.empty())
        result = {chooser_outcome::picked, picked};
      else if (!said.empty())
        result = {chooser_outcome::said, said.substr(0, said.find('\n'))};
      else
        result = {chooser_outcome::cancelled, ""};
    } else {
      // 0: it could not open what it was given; 127: it could not be run.
      result.text = "cannot run " + zfncmp + " (status " +
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    }
  }
  close(out[0]);
  close(err[0]);
  if (tty >= 0) close(tty);
  return result;
}

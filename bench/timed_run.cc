/*
 * Spawns a command as a child process, waits for it and reads its resource usage from the same
 * wait, so the figures belong to that child alone. Results gather in the command itself, so
 * repeated calls build up the samples that the median is later taken from. A run that fails adds
 * nothing to them.
 */
#include "bench/timed_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

// Returns the environment with LC_ALL=C in place of any LC_ALL.
std::vector<std::string> c_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "LC_ALL=", 7) != 0) env.push_back(*e);
  env.push_back("LC_ALL=C");
  return env;
}

// The pointers lead into the strings of `v`, which must outlive the result and stay unchanged; the
// null at the end closes the list for the spawn.
std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double seconds(const timeval& t) {
  return t.tv_sec + t.tv_usec * 1e-6;
}

}  // namespace

bool run(command& c, bool timed) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, c.out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<std::string> args = c.args;
  std::vector<std::string> env = c.c_locale ? c_environment() : std::vector<std::string>{};
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  pid_t pid;
  double start = now();
  int err =
      posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), c.c_locale ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    fprintf(stderr, "bench: cannot run %s: %s\n", argv[0], strerror(err));
    return false;
  }
  int status;
  rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0)
    if (errno != EINTR) {
      fprintf(stderr, "bench: wait: %s\n", strerror(errno));
      return false;
    }
  double secs = now() - start;
  if (WIFSIGNALED(status)) {
    fprintf(stderr, "bench: %s died of signal %d\n", argv[0], WTERMSIG(status));
    return false;
  }
  // Status 1 passes, since grep and rg end with it when nothing matches.
  if (WEXITSTATUS(status) > 1) {
    fprintf(stderr, "bench: %s failed with status %d\n", argv[0], WEXITSTATUS(status));
    return false;
  }
  if (timed) {
    c.secs.push_back(secs);
    c.cpu.push_back(seconds(ru.ru_utime) + seconds(ru.ru_stime));
  }
  // Untimed warm-up runs count towards the peak too.
  c.peak_kib = std::max(c.peak_kib, ru.ru_maxrss);
  return true;
}

// Takes a copy, so sorting leaves the caller's order alone. `v` must not be empty; an even count
// averages the middle two, so 1, 2, 4, 9 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

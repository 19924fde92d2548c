// lookupbench: times one lookup against the cost of reading the index
// (wc -l) and of the searches a user would script (grep, ripgrep), and
// prints one row.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lookup/index_reader.h"

extern char** environ;

namespace {

struct command {
  std::vector<std::string> args;
  bool c_locale = false;          // run with LC_ALL=C
  const char* out = "/dev/null";  // where standard output goes
  std::vector<double> secs;       // wall time of each timed run
  std::vector<double> cpu;        // user and system time of each timed run
  long peak_kib = 0;              // largest resident set of any run
};

// Returns the environment with LC_ALL=C in place of any LC_ALL.
std::vector<std::string> c_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "LC_ALL=", 7) != 0) env.push_back(*e);
  env.push_back("LC_ALL=C");
  return env;
}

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

// Runs `c` once, standard input and error on /dev/null, in a session of its
// own: with no controlling terminal a lookup of many matches ends at once
// instead of opening the chooser on the terminal the benchmark runs in.
// Returns false, with a message, if it could not be started, was killed by a
// signal or failed with a status above 1.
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
    fprintf(stderr, "lookupbench: cannot run %s: %s\n", argv[0], strerror(err));
    return false;
  }
  int status;
  rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0)
    if (errno != EINTR) {
      fprintf(stderr, "lookupbench: wait: %s\n", strerror(errno));
      return false;
    }
  double secs = now() - start;
  if (WIFSIGNALED(status)) {
    fprintf(stderr, "lookupbench: %s died of signal %d\n", argv[0], WTERMSIG(status));
    return false;
  }
  if (WEXITSTATUS(status) > 1) {
    fprintf(stderr, "lookupbench: %s failed with status %d\n", argv[0], WEXITSTATUS(status));
    return false;
  }
  if (timed) {
    c.secs.push_back(secs);
    c.cpu.push_back(seconds(ru.ru_utime) + seconds(ru.ru_stime));
  }
  c.peak_kib = std::max(c.peak_kib, ru.ru_maxrss);
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc >= 6 ? atoi(argv[5]) : 0;
  if (argc < 6 || argc > 7 || runs < 1) {
    fprintf(stderr,
            "usage: lookupbench ZFNCMP INDEX KEY LABEL RUNS [BEFORE]\n"
            "  after one warm-up run each, runs ZFNCMP INDEX KEY, wc -l INDEX,\n"
            "  LC_ALL=C grep -c -F -i KEY INDEX and rg -c -F -i KEY INDEX in turn RUNS\n"
            "  times (and BEFORE INDEX KEY, another zfncmp, when given) and prints one\n"
            "  row: LABEL, the medians in ms, zfncmp/wc, zfncmp/rg, the threads zfncmp\n"
            "  reads the index on, its median processor time in ms and its peak KiB,\n"
            "  then BEFORE's median and zfncmp/BEFORE.\n");
    return 2;
  }
  const char* index = argv[2];
  const char* key = argv[3];
  struct stat st;
  if (stat(index, &st) != 0) {
    fprintf(stderr, "lookupbench: %s: %s\n", index, strerror(errno));
    return 1;
  }
  std::vector<command> cmds(argc == 7 ? 5 : 4);
  cmds[0].args = {argv[1], index, key};
  cmds[1].args = {"wc", "-l", index};
  cmds[2].args = {"grep", "-c", "-F", "-i", key, index};
  cmds[2].c_locale = true;
  cmds[3].args = {"rg", "-c", "-F", "-i", key, index};
  if (argc == 7) cmds[4].args = {argv[6], index, key};
  // grep stops at the first match when its output is /dev/null, so the
  // tools write to a real file and only zfncmp's streams are thrown away.
  char out[] = "/tmp/lookupbench.XXXXXX";
  int fd = mkstemp(out);
  if (fd < 0) {
    fprintf(stderr, "lookupbench: cannot make a file in /tmp: %s\n", strerror(errno));
    return 1;
  }
  close(fd);
  cmds[1].out = cmds[2].out = cmds[3].out = out;
  bool ok = true;
  for (command& c : cmds) ok = ok && run(c, false);
  // Taking turns spreads any drift of the machine over all of them alike.
  for (int i = 0; i < runs; ++i)
    for (command& c : cmds) ok = ok && run(c, true);
  unlink(out);
  if (!ok) return 1;
  double zfn = median(cmds[0].secs), wc = median(cmds[1].secs), grep = median(cmds[2].secs),
         rg = median(cmds[3].secs);
  printf("%-22s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %7d %7.1f %8ld", argv[4], zfn * 1e3, wc * 1e3,
         grep * 1e3, rg * 1e3, zfn / wc, zfn / rg, reading_threads(st.st_size),
         median(cmds[0].cpu) * 1e3, cmds[0].peak_kib);
  if (argc == 7) {
    double before = median(cmds[4].secs);
    printf(" %9.2f %7.2f", before * 1e3, zfn / before);
  }
  printf("\n");
  return 0;
}

// zfnscan: writes the index of zfn, one line per directory with its slashes
// turned into backslashes, walking the local disks or the roots in ZFN_ROOTS
// and leaving out what ZFN_EXCLUDE names. Beside the index it keeps the
// record of what it read, so that the next scan reads again only the
// directories that changed.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "index/index_lock.h"
#include "index/replaced_file.h"
#include "lookup/wgtpth.h"
#include "scan/index_scan.h"
#include "scan/learn.h"
#include "scan/progress.h"
#include "scan/roots.h"
#include "scan/tree_cache.h"
#include "scan/walk.h"

namespace {

// As long as zfn waits for the lock before it gives up.
constexpr int lock_wait_ms = 30'000;
// More threads than this gain nothing on any disk we know of.
constexpr unsigned max_workers = 32;

// What the signal handler needs: the temporary files, named once they exist.
const char* volatile temp_names[2] = {nullptr, nullptr};
bool on_tty = false;

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Leaves as the signal would have: with the line clean and the old files in
// place, then ended by the signal itself.
void on_signal(int sig) {
  if (on_tty) {
    ssize_t n = write(STDERR_FILENO, progress::erase.data(), progress::erase.size());
    (void)n;
  }
  for (const char* t : temp_names)
    if (t) unlink(t);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

// Installs on_signal for the watched signals that are not ignored: a scan
// started under nohup stays deaf to a hang-up. The other watched signals
// are held while the handler runs, so that it runs once.
void watch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : watched) sigaddset(&sa.sa_mask, sig);
  for (int sig : watched) {
    struct sigaction was;
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
      sigaction(sig, &sa, nullptr);
  }
}

// The walk's threads beside the main one: one for each processor this
// process may run on.
unsigned workers() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  unsigned n = CPU_COUNT(&set);
  return n > max_workers ? max_workers : n;
}

// What the scan walks and leaves out: the roots in ZFN_ROOTS, or else the
// mounted disks, those that the index can hold, and ZFN_EXCLUDE or the
// default excludes. False with errno set, naming the root in `bad`, when a
// root in ZFN_ROOTS is no directory.
bool scan_setup(std::vector<std::string>& roots, excludes& ex, long& bad_roots, long& long_roots,
                std::string& bad) {
  if (const char* named = getenv("ZFN_ROOTS"))
    if (!named_roots(named, roots, bad)) return false;
  if (roots.empty() && !disk_mounts("/proc/self/mounts", roots)) roots.push_back("/");
  keep_indexable_roots(roots, bad_roots, long_roots);
  const char* ex_list = getenv("ZFN_EXCLUDE");
  parse_excludes(ex_list ? ex_list : default_excludes, ex);
  return true;
}

int scan(const std::string& index) {
  // Taken before anything is read: every directory read later has a time
  // stamp that this moment, less the trust line's margin, precedes.
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);

  std::vector<std::string> roots;
  excludes ex;
  long bad_roots = 0, long_roots = 0;
  std::string bad;
  if (!scan_setup(roots, ex, bad_roots, long_roots, bad)) {
    fprintf(stderr, "zfn: cannot scan %s: %s\n", bad.c_str(), strerror(errno));
    return 1;
  }

  index_lock lock;
  std::string why;
  if (lock.take(index, lock_wait_ms, why) != index_lock::state::taken) {
    fprintf(stderr, "zfn: cannot write the index %s: %s\n", index.c_str(), why.c_str());
    return 1;
  }
  const std::string cache_path = tree_cache_path(index);
  remove_dead_temps(index);
  remove_dead_temps(cache_path);

  // A signal that came between the making of a new file and the handler's
  // knowing its name would leave the file behind: hold them until then.
  sigset_t held, old;
  sigemptyset(&held);
  for (int sig : watched) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &old);
  index_scan scan;
  if (!scan.open(index, start)) {
    fprintf(stderr, "zfn: cannot write the index %s: %s\n", index.c_str(), strerror(errno));
    return 1;
  }
  on_tty = isatty(STDERR_FILENO);
  temp_names[0] = scan.index_temp();
  temp_names[1] = scan.cache_temp();
  watch_signals();
  sigprocmask(SIG_SETMASK, &old, nullptr);

  progress prog(STDERR_FILENO);
  scan_counts counts;
  bool cache_kept;
  if (!scan.run(roots, ex, workers(), prog, counts, cache_kept)) {
    fprintf(stderr, "zfn: cannot write the index %s: %s\n", index.c_str(), strerror(errno));
    return 1;
  }
  temp_names[0] = nullptr;
  temp_names[1] = nullptr;
  if (!cache_kept)
    fprintf(stderr, "zfn: the next scan reads every directory again: cannot write %s\n",
            cache_path.c_str());

  fprintf(stderr, "zfn: %ld directories in %s\n", counts.dirs, index.c_str());
  if (bad_roots)
    fprintf(stderr,
            "zfn: %ld left out of the roots: a backslash or a line end in the path cannot go in "
            "the index\n",
            bad_roots);
  if (counts.bad_names)
    fprintf(stderr,
            "zfn: %ld left out: a backslash or a line end in a name cannot go in the index\n",
            counts.bad_names);
  counts.too_long += long_roots;
  if (counts.too_long)
    fprintf(stderr, "zfn: %ld left out: a path longer than %d bytes cannot go in the index\n",
            counts.too_long, max_path);
  return 0;
}

// --learn: quiet whatever happens, as it runs behind the user's prompt; the
// status alone tells.
int learn_dir(const std::string& index, const std::string& dir) {
  std::vector<std::string> roots;
  excludes ex;
  long bad_roots = 0, long_roots = 0;
  std::string bad;
  if (!scan_setup(roots, ex, bad_roots, long_roots, bad)) return int(learned::failed);
  return int(learn(index, dir, roots, ex));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--learn") == 0 && *argv[2] && *argv[3])
    return learn_dir(argv[2], argv[3]);
  if (argc != 2 || !*argv[1] || argv[1][0] == '-') {
    fputs("usage: zfnscan INDEX | zfnscan --learn INDEX DIR\n", stderr);
    return 2;
  }
  return scan(argv[1]);
}

// zfnscan: writes the index of zfn, one line per directory with its slashes
// turned into backslashes, walking the local disks or the roots in ZFN_ROOTS
// and leaving out what ZFN_EXCLUDE names.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/index_lock.h"
#include "frontend/progress.h"
#include "frontend/replaced_file.h"
#include "frontend/roots.h"
#include "frontend/walk.h"
#include "lookup/wgtpth.h"

namespace {

const char default_excludes[] = ".git:.hg:.svn:node_modules:__pycache__";

// As long as zfn waits for the lock before it gives up.
constexpr int lock_wait_ms = 30'000;

// What the signal handler needs, set once the new index exists.
const char* volatile temp_name = nullptr;
bool on_tty = false;

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Leaves as the signal would have: with the line clean and the old files in
// place, then ended by the signal itself.
void on_signal(int sig) {
  if (on_tty) {
    ssize_t n = write(STDERR_FILENO, progress::erase.data(), progress::erase.size());
    (void)n;
  }
  if (const char* t = temp_name) unlink(t);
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

// The walk holds one descriptor per level; a deep tree must not run short.
void raise_fd_limit() {
  rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  rlim_t want = r.rlim_max == RLIM_INFINITY ? 65536 : r.rlim_max;
  if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= want) return;
  r.rlim_cur = want;
  setrlimit(RLIMIT_NOFILE, &r);
}

// The old walk writes to a stream; this one hands what it writes to `file`.
FILE* stream_into(replaced_file& file) {
  cookie_io_functions_t io{};
  io.write = [](void* c, const char* p, size_t n) -> ssize_t {
    return static_cast<replaced_file*>(c)->write(p, n) ? ssize_t(n) : -1;
  };
  FILE* f = fopencookie(&file, "w", io);
  if (f) setvbuf(f, nullptr, _IOFBF, 1 << 20);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !*argv[1]) {
    fputs("usage: zfnscan INDEX\n", stderr);
    return 2;
  }
  const std::string index = argv[1];

  std::vector<std::string> roots;
  if (const char* named = getenv("ZFN_ROOTS")) {
    std::string bad;
    if (!named_roots(named, roots, bad)) {
      fprintf(stderr, "zfn: cannot scan %s: %s\n", bad.c_str(), strerror(errno));
      return 1;
    }
  }
  if (roots.empty() && !disk_mounts("/proc/self/mounts", roots)) roots.push_back("/");
  long bad_roots = 0, long_roots = 0;
  keep_indexable_roots(roots, bad_roots, long_roots);

  excludes ex;
  const char* ex_list = getenv("ZFN_EXCLUDE");
  parse_excludes(ex_list ? ex_list : default_excludes, ex);
  raise_fd_limit();

  // A signal that came between the making of the new file and the handler's
  // knowing its name would leave the file behind: hold them until then.
  sigset_t held, old;
  sigemptyset(&held);
  for (int sig : watched) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &old);
  // Run by zfn, the scan finds the lock taken for it; run alone, it takes it.
  index_lock lock;
  switch (lock.take(index, lock_wait_ms)) {
    case index_lock::state::taken:
      break;
    case index_lock::state::busy:
      fprintf(stderr, "zfn: the index %s is locked by another zfn\n", index.c_str());
      return 1;
    case index_lock::state::failed:
      fprintf(stderr, "zfn: cannot lock the index %s: %s\n", index.c_str(), strerror(errno));
      return 1;
  }
  remove_dead_temps(index);
  replaced_file file;
  FILE* out = nullptr;
  if (!file.open(index) || !(out = stream_into(file))) {
    fprintf(stderr, "zfn: cannot write the index %s: %s\n", index.c_str(), strerror(errno));
    return 1;
  }
  on_tty = isatty(STDERR_FILENO);
  temp_name = file.temp_name();
  watch_signals();
  sigprocmask(SIG_SETMASK, &old, nullptr);

  progress prog(STDERR_FILENO);
  walker w(out, ex, prog);
  scan_counts counts = w.walk(roots);
  prog.clear();
  bool ok = fclose(out) == 0 && file.commit(true) != replaced_file::outcome::failed;
  temp_name = nullptr;
  if (!ok) {
    fprintf(stderr, "zfn: cannot write the index %s: %s\n", index.c_str(), strerror(errno));
    return 1;
  }

  fprintf(stderr, "zfn: %ld directories in %s\n", counts.dirs, index.c_str());
  counts.too_long += long_roots;
  if (bad_roots)
    fprintf(
        stderr,
        "zfn: %ld left out of the roots: a backslash or a line end in the path cannot go in the "
        "index\n",
        bad_roots);
  if (counts.bad_names)
    fprintf(stderr,
            "zfn: %ld left out: a backslash or a line end in a name cannot go in the index\n",
            counts.bad_names);
  if (counts.too_long)
    fprintf(stderr, "zfn: %ld left out: a path longer than %d bytes cannot go in the index\n",
            counts.too_long, max_path);
  return 0;
}

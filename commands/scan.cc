// zfn /scan: the index written anew, in this process, under the index's
// lock, and the messages of the scan.
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/scan_setup.h"
#include "index/index_edit.h"
#include "index/index_lock.h"
#include "index/owner.h"
#include "index/place.h"
#include "index/replaced_file.h"
#include "lookup/wgtpth.h"
#include "names/name_table.h"
#include "scan/index_scan.h"
#include "scan/progress.h"
#include "scan/tree_cache.h"

namespace {

// More threads than this gain nothing on any disk we know of.
constexpr unsigned max_workers = 32;
// The status of a scan that another zfn kept from the lock for as long as
// it waits (EX_TEMPFAIL): the daily rescan's unit takes it for a run
// skipped, not failed.
constexpr int scan_postponed = 75;

// What the signal handler needs: the temporary files, named once they exist.
const char* volatile temp_names[2] = {nullptr, nullptr};
volatile sig_atomic_t on_tty = 0;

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

// Makes the folder `dir` and those above it that are missing, each readable
// by its user alone: the index lists the names of private directories too.
bool make_private_folders(const std::string& dir, std::string& why) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    why = strerror(ENOTDIR);
    return false;
  }
  if (dir == "/" || !make_private_folders(folder_of(dir), why)) return false;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    why = strerror(errno);
    return false;
  }
  return true;
}

// Whether the scan may start from the last scan's cache: one that is not
// the user's own is left alone, and says so.
bool cache_usable(const std::string& cache) {
  struct stat st;
  std::string why;
  if (own_file(cache, st, why)) return true;
  say("not using ", shown(cache), ": ", why, "; this scan reads every directory");
  // In a folder of the user's own it goes, so that the scan's own cache
  // takes its place rather than a patch of it.
  if (st.st_mode != 0) unlink(cache.c_str());
  return false;
}

void say_counts(const std::string& index, const scan_counts& counts, const scan_setup& s) {
  say(std::to_string(counts.dirs), " directories in ", shown(index));
  if (s.bad_roots)
    say(std::to_string(s.bad_roots),
        " left out of the roots: a backslash or a line end in the path cannot go in the index");
  if (counts.bad_names)
    say(std::to_string(counts.bad_names),
        " left out: a backslash or a line end in a name cannot go in the index");
  if (long too_long = counts.too_long + s.long_roots)
    say(std::to_string(too_long), " left out: a path longer than ", std::to_string(max_path),
        " bytes cannot go in the index");
}

}  // namespace

int scan_index(args) {
  // Taken before anything is read: every directory read later has a time
  // stamp that this moment, less the trust line's margin, precedes.
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);

  std::string index, why;
  if (!index_path(index, why)) {
    say(why);
    return 1;
  }
  // Nothing is made in a folder that is not the user's own.
  if (!own_folder(existing_folder(folder_of(index)), why)) {
    say("cannot write the index ", shown(index), ": ", why);
    return 1;
  }
  if (!make_private_folders(folder_of(index), why)) {
    say("cannot make the index's folder ", shown(folder_of(index)), ": ", why);
    return 1;
  }
  struct stat st;
  if (check_index(index, why) == index_check::refused) {
    if (lstat(index.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      say("cannot write the index: ", why, "; remove it or set ZFN_INDEX to an index file");
    else
      say("cannot write the index ", shown(index), ": ", why);
    return 1;
  }
  scan_setup s;
  if (!set_up_scan(s, why)) {
    say(why);
    return 1;
  }
  // The lock holds until the new index is in place, so that an md or rd
  // meanwhile waits for it instead of being lost in the rename.
  index_lock lock;
  switch (lock.take(index, command_wait_ms, why)) {
    case index_lock::state::taken:
      break;
    case index_lock::state::busy:
      say("cannot write the index ", shown(index), ": ", why);
      return scan_postponed;
    case index_lock::state::failed:
      say("cannot write the index ", shown(index), ": ", why);
      return 1;
  }
  const std::string cache = tree_cache_path(index);
  remove_dead_temps(index);
  remove_dead_temps(cache);
  remove_dead_temps(name_table::path_for(index));
  const bool use_cache = cache_usable(cache);

  // A signal that came between the making of a new file and the handler's
  // knowing its name would leave the file behind: hold them until then.
  sigset_t held, old;
  sigemptyset(&held);
  for (int sig : watched) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &old);
  index_scan scan;
  if (!scan.open(index, start, use_cache)) {
    say("cannot write the index ", shown(index), ": ", strerror(errno));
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
  build_status table;
  if (!scan.run(s.roots, s.ex, workers(), prog, counts, cache_kept, table)) {
    say("cannot write the index ", shown(index), ": ", strerror(errno));
    return 1;
  }
  const int table_errno = errno;
  temp_names[0] = nullptr;
  temp_names[1] = nullptr;
  if (!cache_kept) say("the next scan reads every directory again: cannot write ", shown(cache));
  // Without its table a lookup reads the whole index, as it can.
  if (table == build_status::failed)
    say("a lookup reads the whole index: cannot write ", shown(name_table::path_for(index)), ": ",
        strerror(table_errno));
  say_counts(index, counts, s);
  return 0;
}

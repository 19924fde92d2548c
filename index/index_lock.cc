#include "index/index_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "index/owner.h"
#include "text/shown.h"

namespace {

constexpr int poll_ms = 20;
// Waits shorter than this are a jump's or the learner's, whose callers say
// only that the lock was held.
constexpr int brief_ms = 1000;

// True when one of the descriptors this process was given refers to the
// file `lock` and holds its lock: flock on the description that holds a
// lock succeeds, on any other it would wait.
bool inherited_holder(const struct stat& lock, int own) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return false;
  bool held = false;
  while (dirent* e = readdir(d)) {
    char* end;
    long fd = strtol(e->d_name, &end, 10);
    if (*end || end == e->d_name || fd == own || fd == dirfd(d)) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_dev == lock.st_dev && st.st_ino == lock.st_ino &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held = true;
      break;
    }
  }
  closedir(d);
  return held;
}

std::string read_locks() {
  std::string text;
  FILE* f = fopen("/proc/locks", "re");
  if (!f) return text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  fclose(f);
  return text;
}

// Whether the process `pid` has the file `lock` open, as far as this user
// may look at its descriptors: those of the user's own processes.
bool has_open(pid_t pid, const struct stat& lock) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool open = false;
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (e->d_name[0] != '.' && stat((dir + "/" + e->d_name).c_str(), &st) == 0 &&
        st.st_dev == lock.st_dev && st.st_ino == lock.st_ino) {
      open = true;
      break;
    }
  }
  closedir(d);
  return open;
}

// The process that holds the lock `lock`, seen to have it open: the one the
// kernel's table names, unless it has ended (its pid may then be another
// process's), or else any other of the user's processes that has it open;
// 0 when none is seen.
pid_t seen_holder(const struct stat& lock) {
  pid_t named = lock_holder(read_locks(), lock.st_dev, lock.st_ino);
  if (named > 0 && has_open(named, lock)) return named;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(d)) {
    char* end;
    long pid = strtol(e->d_name, &end, 10);
    if (*end || end == e->d_name || pid == getpid()) continue;
    if (has_open(pid_t(pid), lock)) {
      found = pid_t(pid);
      break;
    }
  }
  closedir(d);
  return found;
}

// "process 123 of yours (zfn)", or "process 123 of root (backup)".
std::string process_named(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid), comm;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "process " + std::to_string(pid);
  if (FILE* f = fopen((path + "/comm").c_str(), "re")) {
    char buf[64];
    if (fgets(buf, sizeof buf, f)) comm.assign(buf, strcspn(buf, "\n"));
    fclose(f);
  }
  std::string who = st.st_uid == geteuid() ? "yours" : user_name(st.st_uid);
  return "process " + std::to_string(pid) + " of " + who + (comm.empty() ? "" : " (" + comm + ")");
}

void pause_ms(int ms) {
  timespec t{0, ms * 1'000'000L};
  nanosleep(&t, nullptr);
}

}  // namespace

std::string lock_path(const std::string& index) {
  return index + ".lock";
}

pid_t lock_holder(const std::string& locks, dev_t dev, ino_t ino) {
  char id[64];
  snprintf(id, sizeof id, " %02x:%02x:%llu ", major(dev), minor(dev),
           static_cast<unsigned long long>(ino));
  for (size_t at = 0; at < locks.size();) {
    size_t end = locks.find('\n', at);
    if (end == locks.npos) end = locks.size();
    std::string line = locks.substr(at, end - at) + " ";
    at = end + 1;
    // "1: FLOCK  ADVISORY  WRITE 2417 fe:00:1835010 0 EOF"; a waiter's line
    // has "->" after the number.
    long pid;
    char kind[16];
    if (line.find(" -> ") != line.npos || line.find(id) == line.npos ||
        sscanf(line.c_str(), "%*d: %15s %*s %*s %ld", kind, &pid) != 2 ||
        strcmp(kind, "FLOCK") != 0)
      continue;
    return pid_t(pid);
  }
  return 0;
}

index_lock::~index_lock() {
  if (fd_ >= 0) close(fd_);
}

index_lock::state index_lock::take(const std::string& index, int wait_ms, std::string& why) {
  const std::string path = lock_path(index);
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  struct stat st;
  if (fd < 0) {
    if (errno == ELOOP)
      why = shown(path) + " is a symbolic link";
    else if (errno == EISDIR)
      why = shown(path) + " is not a regular file";
    else if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT)
      why = "cannot make a file in " + shown(folder_of(path)) + ": " + strerror(errno);
    else
      why = "cannot open " + shown(path) + ": " + strerror(errno);
    return state::failed;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = shown(path) + " is not a regular file";
    close(fd);
    return state::failed;
  }
  if (!own_file_stat(st)) {
    why = shown(path) + " is a file that " + user_name(st.st_uid) + " owns, not you";
    close(fd);
    return state::failed;
  }
  // Whoever can open the lock can hold it: no one but the user may.
  if (st.st_uid == geteuid() && (st.st_mode & 077)) fchmod(fd, 0600);

  // No one but the user (and root) can open the lock, so a holder is one
  // of the user's commands that will let it go: it is waited for.
  for (int waited = 0;; waited += poll_ms) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return state::taken;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      why = "cannot lock " + shown(path) + ": " + strerror(errno);
      close(fd);
      return state::failed;
    }
    if (waited == 0 && inherited_holder(st, fd)) {
      close(fd);
      return state::taken;
    }
    if (waited >= wait_ms) break;
    pause_ms(poll_ms);
  }
  close(fd);
  if (wait_ms < brief_ms) {
    why = "a scan or another zfn holds its lock";
    return state::busy;
  }
  const int secs = wait_ms / 1000;
  const std::string held = "held its lock " + shown(path) + " for " + std::to_string(secs) +
                           (secs == 1 ? " second" : " seconds") + "; try again when it is done";
  if (pid_t holder = seen_holder(st))
    why = process_named(holder) + " has " + held;
  else
    why = "a process not seen has " + held;
  return state::busy;
}

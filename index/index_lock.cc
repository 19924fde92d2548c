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

// The owner of the live process `pid`; false when it cannot be seen.
bool owner_of(pid_t pid, uid_t& uid) {
  if (pid <= 0) return false;
  struct stat st;
  if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
  uid = st.st_uid;
  return true;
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

  pid_t holder = 0;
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
    // A holder is looked for now and then: between two holders of the
    // user's own, none shows, and only one seen to be another user's is
    // not waited for.
    if (waited % 500 == 0) {
      holder = lock_holder(read_locks(), st.st_dev, st.st_ino);
      uid_t uid;
      if (owner_of(holder, uid) && uid != geteuid()) {
        why = shown(path) + " is held by " + user_name(uid) + " (process " +
              std::to_string(holder) + "), who may never let it go";
        close(fd);
        return state::foreign;
      }
    }
    if (waited >= wait_ms) break;
    pause_ms(poll_ms);
  }
  close(fd);
  if (wait_ms < brief_ms)
    why = "a scan or another zfn holds its lock";
  else if (uid_t uid; owner_of(holder, uid))
    why = "another zfn of yours (process " + std::to_string(holder) + ") has held its lock " +
          shown(path) + " for " + std::to_string(wait_ms / 1000) +
          " seconds; try again when it is done";
  else
    why = "its lock " + shown(path) + " has been held for " + std::to_string(wait_ms / 1000) +
          " seconds; try again when it is done";
  return state::busy;
}

#include "index/index_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// True when one of the descriptors this process was given refers to the
// folder `dir` and holds its lock: flock on the description that holds a
// lock succeeds, on any other it would wait.
bool inherited_holder(const struct stat& dir, int own) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return false;
  bool held = false;
  while (dirent* e = readdir(d)) {
    char* end;
    long fd = strtol(e->d_name, &end, 10);
    if (*end || end == e->d_name || fd == own || fd == dirfd(d)) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dir.st_dev &&
        st.st_ino == dir.st_ino && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held = true;
      break;
    }
  }
  closedir(d);
  return held;
}

}  // namespace

index_lock::~index_lock() {
  if (fd_ >= 0) close(fd_);
}

index_lock::state index_lock::take(const std::string& index, int wait_ms, bool inherited) {
  size_t slash = index.rfind('/');
  std::string dir = slash == index.npos ? "." : slash == 0 ? "/" : index.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    int e = errno;
    if (fd >= 0) close(fd);
    errno = e;
    return state::failed;
  }
  if (inherited && inherited_holder(st, fd)) {
    close(fd);
    return state::taken;
  }
  // flock has no time-out: a few polls a second cost nothing beside a scan.
  for (int waited = 0;; waited += 20) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return state::taken;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (waited >= wait_ms) {
      close(fd);
      return state::busy;
    }
    timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
  int e = errno;
  close(fd);
  errno = e;
  return state::failed;
}

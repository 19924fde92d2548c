#include "index/replaced_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Between the target's name and mkstemp's six characters, so that no other
// file is ever taken for one of ours: not the user's index.backup, not the
// temporary files of md and rd.
constexpr std::string_view temp_mark = ".scan-";
constexpr size_t random_chars = 6;

// Large pieces keep the count of reads small when comparing a big index.
constexpr size_t compare_piece = 256 * 1024;

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == path.npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == path.npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= k;
  }
  return true;
}

bool read_all(int fd, char* p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t k = pread(fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= k;
    at += k;
  }
  return true;
}

// Appends [from_at, from_at + n) of `from` to `to`, in the kernel where it
// can, else through the buffer of compare_piece bytes that buffer() gives
// (ENOMEM when it gives none).
template <typename buffer_fn>
bool copy_range(int from, off_t from_at, int to, off_t n, const buffer_fn& buffer) {
  off_t end = from_at + n;
  while (from_at < end) {
    ssize_t k = copy_file_range(from, &from_at, to, nullptr, end - from_at, 0);
    if (k > 0) continue;
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      break;
    if (k == 0) errno = EIO;  // the old file shrank under the lock
    return false;
  }
  if (from_at == end) return true;
  char* buf = buffer();
  if (!buf) {
    errno = ENOMEM;
    return false;
  }
  while (from_at < end) {
    size_t k = std::min<off_t>(compare_piece, end - from_at);
    if (!read_all(from, buf, k, from_at) || !write_all(to, buf, k)) return false;
    from_at += k;
  }
  return true;
}

bool is_temp_name(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + temp_mark.size() + random_chars) return false;
  if (name.substr(0, base.size()) != base) return false;
  if (name.substr(base.size(), temp_mark.size()) != temp_mark) return false;
  for (char c : name.substr(name.size() - random_chars))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

replaced_file::~replaced_file() {
  discard();
  if (done_fd_ >= 0) close(done_fd_);
}

bool replaced_file::open(const std::string& target, std::string_view volatile_prefix,
                         bool durable) {
  target_ = target;
  durable_ = durable;
  prefix_ = volatile_prefix;
  temp_ = target + std::string(temp_mark) + std::string(random_chars, 'X');
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  // A writer that is killed leaves its file behind; the lock tells the next
  // one that nobody is writing it any more.
  flock(fd_, LOCK_EX);
  if (!open_old()) {
    discard();
    return false;
  }
  return true;
}

bool replaced_file::open_old() {
  struct stat st;
  const char* t = target_.c_str();
  int old = ::open(t, (prefix_.empty() ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW);
  if (old < 0 && !prefix_.empty()) old = ::open(t, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (old >= 0 && fstat(old, &st) == 0 && S_ISREG(st.st_mode)) {
    // A mode the user gave the old file outlives the rewrite.
    fchmod(fd_, st.st_mode & 07777);
    old_fd_ = old;
    old_size_ = st.st_size;
  } else if (old >= 0) {
    close(old);
  }
  return old_fd_ >= 0 || diverge();
}

bool replaced_file::rewind() {
  if (old_fd_ >= 0) close(old_fd_);
  old_fd_ = -1;
  same_ = 0;
  diverged_ = failed_ = false;
  if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0 || !open_old()) {
    discard();
    return false;
  }
  return true;
}

bool replaced_file::diverge() {
  diverged_ = true;
  if (!write_all(fd_, prefix_.data(), prefix_.size()) ||
      (same_ > 0 && !copy_range(old_fd_, prefix_.size(), fd_, same_, [this] { return piece(); }))) {
    failed_ = true;
    errno_ = errno;
    return false;
  }
  if (old_fd_ >= 0) close(old_fd_);
  old_fd_ = -1;
  return true;
}

bool replaced_file::write(const char* p, size_t n) {
  if (failed_) return false;
  if (!diverged_) {
    while (n > 0) {
      size_t k = std::min(n, compare_piece);
      off_t at = prefix_.size() + same_;
      // Without a buffer to compare in, the new content is simply written.
      char* buf = at + off_t(k) > old_size_ ? nullptr : piece();
      if (!buf || !read_all(old_fd_, buf, k, at) || memcmp(buf, p, k) != 0) break;
      same_ += k;
      p += k;
      n -= k;
    }
    if (n == 0) return true;
    if (!diverge()) return false;
  }
  off_t at = lseek(fd_, 0, SEEK_CUR);
  if (!write_all(fd_, p, n)) {
    failed_ = true;
    errno_ = errno;
    return false;
  }
  // The disk starts on what is written while the rest is made, so that the
  // flush at the end has little left to wait for.
  if (durable_ && at >= 0) sync_file_range(fd_, at, n, SYNC_FILE_RANGE_WRITE);
  return true;
}

replaced_file::outcome replaced_file::commit(bool durable, const struct timespec* mtime) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (mtime) times[1] = *mtime;
  if (!diverged_ && !failed_ && old_size_ != off_t(prefix_.size()) + same_) diverge();
  if (failed_) {
    discard();
    errno = errno_;
    return outcome::failed;
  }
  if (!diverged_) {
    std::string old(prefix_.size(), '\0');
    outcome o = outcome::unchanged;
    if (!read_all(old_fd_, old.data(), old.size(), 0) || old != prefix_) {
      if (pwrite(old_fd_, prefix_.data(), prefix_.size(), 0) != ssize_t(prefix_.size())) {
        discard();
        return outcome::failed;
      }
      o = outcome::patched;
    }
    if (mtime && futimens(old_fd_, times) != 0) {
      discard();
      return outcome::failed;
    }
    done_fd_ = old_fd_;
    old_fd_ = -1;
    discard();
    return o;
  }
  if ((durable && fsync(fd_) != 0) || (mtime && futimens(fd_, times) != 0) ||
      rename(temp_.c_str(), target_.c_str()) != 0) {
    discard();
    return outcome::failed;
  }
  temp_.clear();
  done_fd_ = fd_;
  fd_ = -1;
  if (durable) {
    // The rename itself must outlive a crash, or the old file comes back.
    int dir = ::open(dir_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return outcome::replaced;
}

char* replaced_file::piece() {
  if (!piece_) piece_.reset(new (std::nothrow) char[compare_piece]);
  return piece_.get();
}

void replaced_file::discard() {
  const int e = errno;
  if (fd_ >= 0) close(fd_);
  if (old_fd_ >= 0) close(old_fd_);
  fd_ = old_fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  errno = e;
}

ending_signals_held::ending_signals_held() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &old_);
}

ending_signals_held::~ending_signals_held() {
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

void remove_dead_temps(const std::string& target) {
  std::string base = base_of(target);
  DIR* d = opendir(dir_of(target).c_str());
  if (!d) return;
  int dfd = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (!is_temp_name(e->d_name, base)) continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, now;
    // A free lock means that its writer is gone; the name must still be that
    // file when it goes.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      unlinkat(dfd, e->d_name, 0);
    close(fd);
  }
  closedir(d);
}

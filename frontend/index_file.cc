#include "frontend/index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The lines are many and short: large writes keep the kernel's share small.
constexpr size_t out_buffer = 1 << 20;

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == path.npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

index_file::~index_file() {
  discard();
}

bool index_file::open(const std::string& index) {
  index_ = index;
  temp_ = index + ".XXXXXX";
  int fd = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd < 0) {
    temp_.clear();
    return false;
  }
  // A mode the user gave the old index outlives the scan.
  struct stat st;
  if (stat(index.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  out_ = fdopen(fd, "w");
  if (!out_) {
    int e = errno;
    close(fd);
    discard();
    errno = e;
    return false;
  }
  setvbuf(out_, nullptr, _IOFBF, out_buffer);
  return true;
}

bool index_file::commit() {
  bool ok = fflush(out_) == 0 && !ferror(out_) && fsync(fileno(out_)) == 0;
  int e = errno;
  if (fclose(out_) != 0 && ok) {
    ok = false;
    e = errno;
  }
  out_ = nullptr;
  if (ok && rename(temp_.c_str(), index_.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    discard();
    errno = e;
    return false;
  }
  temp_.clear();
  // The rename itself must outlive a crash, or the old index comes back.
  int dir = ::open(dir_of(index_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void index_file::discard() {
  if (out_) fclose(out_);
  out_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

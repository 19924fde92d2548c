/*
 * Opens the sums and the log, and works out where the unfolded part of the log starts. open_own
 * yields a descriptor, the caller's to close, and its fstat; id_of makes the log's identity from
 * both. unfolded_part compares that identity with the sums' header, and read_range fetches the
 * bytes from there on.
 */
#include "use/record_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "index/owner.h"

int open_own(const std::string& path, struct stat& st) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could refuse it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !own_file_stat(st)) {
    close(fd);
    return -1;
  }
  return fd;
}

mapped_sums::mapped_sums(const std::string& folded) {
  struct stat st;
  int fd = open_own(folded, st);
  if (fd < 0) return;
  if (st.st_size > 0) {
    // A lookup reads every entry: its pages are mapped in at once, which
    // costs far less than a fault for each.
    void* m = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (m != MAP_FAILED) {
      // Kept even when the view refuses the bytes, since the destructor unmaps by map_.
      map_ = m;
      size_ = st.st_size;
      if (!view_.open(static_cast<const char*>(m), size_)) view_ = {};
    }
  }
  // The mapping stays valid once its descriptor is closed.
  close(fd);
}

mapped_sums::~mapped_sums() {
  if (map_) munmap(map_, size_);
}

log_id id_of(int fd, const struct stat& st) {
  char first[tag_line_bytes];
  ssize_t n = pread(fd, first, sizeof first, 0);
  return {uint64_t(st.st_dev), uint64_t(st.st_ino), n > 0 ? tag_of(std::string_view(first, n)) : 0};
}

unfolded unfolded_part(const use_view& sums, const log_id& id, const struct stat& log_st,
                       double now) {
  unfolded u{0, NAN, 0};
  const use_header* h = sums.header;
  if (h && log_id{h->log_dev, h->log_ino, h->log_tag} == id &&
      h->log_folded <= uint64_t(log_st.st_size))
    u.from = h->log_folded;
  if (h) u.since = h->last_visit;
  u.until = std::min(now, log_st.st_mtim.tv_sec + log_st.st_mtim.tv_nsec * 1e-9);
  // False when since is NaN, so until then stays as it is.
  if (u.until < u.since) u.until = u.since;
  return u;
}

bool read_range(int fd, uint64_t from, uint64_t to, std::string& out) {
  out.resize(to - from);
  for (size_t done = 0; done < out.size();) {
    ssize_t n = pread(fd, out.data() + done, out.size() - done, from + done);
    if (n < 0 && errno == EINTR) continue;
    // A 0 here means the file ended before `to`, so the range cannot be filled.
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

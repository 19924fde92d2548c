/*
 * Decides whether the walk enters a directory and gathers the names of its subdirectories.
 * read_dir has open_dir classify the path and, only on enter, takes the stamp, reads the entries
 * from the same descriptor, closes it and sorts the names. The caller of open_dir owns the
 * descriptor on enter; otherwise it is -1.
 */
#include "scan/dir_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

stamp stamp_of(const struct stat& st) {
  return {uint64_t(st.st_ino), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

void name_list::add(std::string_view n) {
  // The offset is taken before the append: after src, lib gets offset 3. Offsets stay valid when
  // bytes_ moves as it grows, where pointers would not.
  names_.push_back({uint32_t(bytes_.size()), uint8_t(n.size())});
  bytes_.append(n);
}

void name_list::sort() {
  std::sort(names_.begin(), names_.end(), [this](const name& a, const name& b) {
    return std::string_view(bytes_.data() + a.at, a.len) <
           std::string_view(bytes_.data() + b.at, b.len);
  });
}

void name_list::clear() {
  bytes_.clear();
  names_.clear();
}

bool root_set::has(dev_t dev, ino_t ino) const {
  for (const auto& r : ids)
    if (r.first == dev && r.second == ino) return true;
  return false;
}

visit open_dir(const char* path, dev_t walk_dev, const root_set& roots, bool is_root, int& fd,
               struct stat& s) {
  fd = open(path, dir_flags);
  if (fd < 0) {
    // Gone since it was listed, or turned into something else: no line.
    // Anything else, such as no right to read it, leaves it a line.
    if (is_root) return visit::line;
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? visit::skip : visit::line;
  }
  // The status comes from the open descriptor, so it is that of the directory actually opened.
  // Testing roots before the device means a nested root on another filesystem is skipped and gets
  // no line.
  if (fstat(fd, &s) != 0 || (!is_root && roots.has(s.st_dev, s.st_ino))) {
    close(fd);
    fd = -1;
    return is_root ? visit::line : visit::skip;
  }
  if (!is_root && s.st_dev != walk_dev) {
    close(fd);
    fd = -1;
    return visit::line;
  }
  return visit::enter;
}

visit read_dir(const char* path, dev_t walk_dev, const root_set& roots, bool is_root, stamp& st,
               name_list& subs, char* buf, size_t buf_size) {
  subs.clear();
  int fd;
  struct stat s;
  if (visit what = open_dir(path, walk_dev, roots, is_root, fd, s); what != visit::enter)
    return what;
  st = stamp_of(s);
  for (;;) {
    ssize_t n = getdents64(fd, buf, buf_size);
    // A listing cut short by an error must not pass for the whole one next
    // time: no inode matches a stamp of zero.
    if (n < 0) st = {};
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<dirent64*>(buf + off);
      // Advanced before the tests, since a continue would otherwise reread the same entry forever.
      off += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (d->d_type == DT_UNKNOWN) {
        struct stat e;
        // Not following links keeps a symlink to a directory out, as DT_LNK does below.
        if (fstatat(fd, name, &e, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(e.st_mode)) continue;
      } else if (d->d_type != DT_DIR) {
        continue;
      }
      subs.add(name);
    }
  }
  close(fd);
  subs.sort();
  return visit::enter;
}

/*
 * Walks directory trees depth first and writes a line for each directory, with backslashes in
 * place of slashes. The walk first records the identity of all the roots, then opens each distinct
 * one and hands it to walk_dir, which lists a directory completely before it descends. All levels
 * of the recursion share one path string and one stack of names, and each level restores both
 * before it returns. A write error is noticed through the stream's error flag, which ends the
 * loops.
 */
#include "frontend/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "frontend/index_rules.h"
#include "lookup/wgtpth.h"

namespace {

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One buffer for the entries of the directory being read: each directory is
// read whole before any of its subdirectories is opened.
alignas(dirent64) char entries[64 * 1024];

bool is_glob(std::string_view s) {
  return s.find_first_of("*?[") != s.npos;
}

}  // namespace

void parse_excludes(std::string_view list, excludes& ex) {
  while (!list.empty()) {
    size_t colon = list.find(':');
    std::string one(list.substr(0, colon));
    list = colon == list.npos ? std::string_view() : list.substr(colon + 1);
    if (one.empty()) continue;
    if (one.find('/') != one.npos)
      ex.path_globs.push_back(one);
    else if (is_glob(one))
      ex.name_globs.push_back(one);
    else
      ex.names.push_back(one);
  }
}

scan_counts walker::walk(const std::vector<std::string>& roots) {
  roots_.clear();
  for (const auto& r : roots) {
    struct stat st;
    // Inode 0 marks a root that could not be looked at; the loop below passes over it. The entry
    // is still added so that roots_ keeps the same indexes as roots.
    if (stat(r.c_str(), &st) != 0) st.st_dev = st.st_ino = 0;
    roots_.emplace_back(st.st_dev, st.st_ino);
  }
  counts_ = {};
  for (size_t i = 0; i < roots.size() && !halted(); ++i) {
    // The same root twice, or two mounts of one tree, would be written twice.
    bool seen = roots_[i].second == 0;
    for (size_t j = 0; j < i; ++j) seen = seen || roots_[j] == roots_[i];
    if (seen) continue;
    // The root "/" is held as an empty path, so that adding '/' and a name gives "/usr" and not
    // "//usr"; write_line turns the empty path back into "/".
    path_ = roots[i] == "/" ? "" : roots[i];
    if (path_.size() > size_t(max_path)) {
      ++counts_.too_long;
      continue;
    }
    write_line();
    int fd = open(roots[i].c_str(), dir_flags);
    if (fd < 0) continue;
    walk_dir(fd, roots_[i].first);
    close(fd);
  }
  return counts_;
}

void walker::walk_dir(int fd, dev_t dev) {
  prog_.tick(counts_.dirs, path_);
  // names_ serves as a stack: this level owns what lies from `first` on, deeper levels append
  // after it, and each cuts back to its own start.
  size_t first = names_.size();
  for (;;) {
    ssize_t n = getdents64(fd, entries, sizeof entries);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<dirent64*>(entries + off);
      off += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      // Some filesystems do not report a type with the entry, so it takes a stat. Not following
      // links keeps a symbolic link to a directory out, as DT_DIR does.
      if (d->d_type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
      } else if (d->d_type != DT_DIR) {
        continue;
      }
      size_t len = strlen(name);
      if (excluded(name, len)) continue;
      if (!fits_index_name({name, len})) {
        ++counts_.bad_names;
        continue;
      }
      // The path of the line, and of everything below it, would be cut.
      if (path_.size() + 1 + len > size_t(max_path)) {
        ++counts_.too_long;
        continue;
      }
      names_.insert(names_.end(), name, name + len + 1);
    }
  }

  size_t base = path_.size();
  for (size_t at = first; at < names_.size() && !halted();) {
    // The pointer is taken anew on each round, since the recursion below can grow names_ and move
    // its storage.
    const char* name = names_.data() + at;
    size_t len = strlen(name);
    at += len + 1;
    path_.resize(base);
    path_ += '/';
    path_.append(name, len);
    int sub = openat(fd, name, dir_flags);
    if (sub < 0) {
      // Gone since it was listed, or turned into something else: no line.
      if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) write_line();
      continue;
    }
    struct stat st;
    // The check uses the opened directory, so it sees the root of a filesystem mounted here.
    // Another root gets no line at this point, because its own walk writes one.
    if (fstat(sub, &st) != 0 || is_root(st.st_dev, st.st_ino)) {
      close(sub);
      continue;
    }
    write_line();
    // A mount point has its line by now, but its contents are on another device and are left
    // alone.
    if (st.st_dev == dev) walk_dir(sub, dev);
    close(sub);
  }
  path_.resize(base);
  names_.resize(first);
}

bool walker::excluded(const char* name, size_t len) const {
  std::string_view n(name, len);
  for (const auto& e : ex_.names)
    if (e == n) return true;
  for (const auto& g : ex_.name_globs)
    if (fnmatch(g.c_str(), name, 0) == 0) return true;
  if (ex_.path_globs.empty()) return false;
  std::string full = path_ + '/' + name;
  for (const auto& g : ex_.path_globs)
    if (fnmatch(g.c_str(), full.c_str(), FNM_PATHNAME) == 0) return true;
  return false;
}

bool walker::halted() const {
  return ferror(out_);
}

bool walker::is_root(dev_t dev, ino_t ino) const {
  for (const auto& r : roots_)
    if (r.first == dev && r.second == ino) return true;
  return false;
}

void walker::write_line() {
  ++counts_.dirs;
  line_ = path_.empty() ? "/" : path_;
  for (char& c : line_)
    if (c == '/') c = '\\';
  line_ += '\n';
  fwrite(line_.data(), 1, line_.size(), out_);
}

#include "scan/learn.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "index/index_lock.h"
#include "index/index_rules.h"
#include "index/replaced_file.h"
#include "lookup/key_finder.h"
#include "scan/cache_feed.h"
#include "scan/dir_read.h"

namespace {

// Whether `dir` is `root` or lies below it, component for component.
bool is_under(std::string_view dir, std::string_view root) {
  if (root == "/") return true;
  return dir.substr(0, root.size()) == root &&
         (dir.size() == root.size() || dir[root.size()] == '/');
}

// Whether the walk enters the directory at `path`, which it meets on the
// filesystem `dev` (a root, when `is_root`, wherever it lies).
bool walk_enters(const std::string& path, dev_t dev, bool is_root, const root_set& roots) {
  int fd;
  struct stat st;
  if (open_dir(path.c_str(), dev, roots, is_root, fd, st) != visit::enter) return false;
  close(fd);
  return true;
}

// Whether `text` holds `line` as a line whole, read as the index's reader
// reads lines: ended by LF or CR LF, or by the end of the file, or by a
// Ctrl-Z that is the file's last byte.
bool holds_line(std::string_view text, std::string_view line) {
  auto ends_line = [&](size_t at) {
    std::string_view rest = text.substr(at);
    return rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n" || rest == "\x1a";
  };
  if (text.substr(0, line.size()) == line && ends_line(line.size())) return true;
  std::string needle(1, '\n');
  needle.append(line);
  for (size_t from = 0;;) {
    const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    if (!hit) return false;
    size_t at = static_cast<const char*>(hit) - text.data();
    if (ends_line(at + needle.size())) return true;
    from = at + 1;
  }
}

// Appends `tail` to the index in place when it fits in the file's last page:
// one write within a page is seen by a reader whole or not at all, and a
// journal puts it on the disk whole or not at all, where a rewrite of a large
// index would cost tens of milliseconds. False, with nothing changed, where
// it cannot be done so.
bool append_in_page(const std::string& index, const struct stat& was, const std::string& tail) {
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || was.st_size % page + off_t(tail.size()) > page) return false;
  int fd = open(index.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_ino == was.st_ino && st.st_dev == was.st_dev &&
            st.st_size == was.st_size;
  if (ok) {
    ssize_t n = write(fd, tail.data(), tail.size());
    ok = n == ssize_t(tail.size());
    // A write cut short by a full disk leaves no part of a line behind.
    if (!ok && n > 0 && ftruncate(fd, was.st_size) != 0) {
    }
  }
  close(fd);
  return ok;
}

}  // namespace

bool scan_would_write(const std::string& dir, const std::vector<std::string>& roots,
                      const excludes& ex, std::string& line) {
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) return false;
  std::string full = real;
  struct stat st;
  if (lstat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return false;

  // The roots as the walk takes them: each once, the first of a tree
  // mounted twice; a root inside another is left to its own walk, so the
  // deepest one holding the directory writes it.
  root_set ids;
  const std::vector<walk_root> walked = walk_roots(roots, ids);
  const walk_root* deepest = nullptr;
  for (const walk_root& r : walked)
    if (is_under(full, r.path) && (!deepest || r.path.size() > deepest->path.size())) deepest = &r;
  if (!deepest) return false;
  const std::string* root = &deepest->path;
  const dev_t root_dev = deepest->dev;

  // Down from the root, each directory on the way entered and each name
  // let in, as the walk has them.
  std::string path = *root;
  bool at_root = true;
  for (size_t at = root->size() == 1 ? 1 : root->size() + 1; at <= full.size() && full != *root;) {
    size_t end = full.find('/', at);
    if (end == full.npos) end = full.size();
    std::string_view name(full.data() + at, end - at);
    if (!walk_enters(path, root_dev, at_root, ids)) return false;
    if (classify(path == "/" ? std::string_view() : std::string_view(path), name, ex) !=
        name_class::ok)
      return false;
    if (path != "/") path += '/';
    path += name;
    at_root = false;
    at = end + 1;
  }
  // The directory itself is written wherever it lies, unless it is a root
  // of its own.
  if (!at_root && ids.has(st.st_dev, st.st_ino)) return false;
  line.resize(full.size());
  put_index_line(full, line.data());
  return true;
}

learned learn(const std::string& index, const std::string& dir,
              const std::vector<std::string>& roots, const excludes& ex) {
  std::string line;
  if (!scan_would_write(dir, roots, ex, line)) return learned::not_added;
  struct stat st;
  if (lstat(index.c_str(), &st) != 0) return errno == ENOENT ? learned::not_added : learned::failed;
  // A rewrite would replace a link with a file, and whether a link may be
  // followed is zfn's to judge: it resolves the index's path first.
  if (S_ISLNK(st.st_mode)) return learned::failed;
  index_lock lock;
  switch (lock.take(index, 0, false)) {
    case index_lock::state::taken:
      break;
    case index_lock::state::busy:
      return learned::busy;
    case index_lock::state::failed:
      return learned::failed;
  }
  // Read under the lock: a rewrite before it would have replaced the file.
  int fd = open(index.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? learned::not_added : learned::failed;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return learned::failed;
  }
  size_t size = st.st_size;
  const char* text = "";
  void* map = nullptr;
  if (size > 0) {
    map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      return learned::failed;
    }
    text = static_cast<const char*>(map);
  }
  close(fd);
  bool there = holds_line({text, size}, line);
  // An index edited by hand may lack its last line end.
  bool needs_end = size > 0 && text[size - 1] != '\n';
  if (map) munmap(map, size);
  if (there) return learned::not_added;

  std::string tail(needs_end ? 1 : 0, '\n');
  tail.append(line);
  tail.push_back('\n');
  if (append_in_page(index, st, tail)) return learned::added;
  replaced_file out;
  if (!out.open(index)) return learned::failed;
  out.keep_old(size);
  if (!out.write(tail.data(), tail.size()) || out.commit(false) == replaced_file::outcome::failed)
    return learned::failed;
  return learned::added;
}

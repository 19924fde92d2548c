#include "scan/learn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "index/index_edit.h"
#include "index/index_lock.h"
#include "index/index_rules.h"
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
  std::string line, why;
  // Most directories the hook asks about are no business of the index: they
  // cost no lock.
  if (!scan_would_write(dir, roots, ex, line)) return learned::not_added;
  struct stat st;
  if (lstat(index.c_str(), &st) != 0) return errno == ENOENT ? learned::not_added : learned::failed;
  // A rewrite would replace a link with a file, and whether a link may be
  // followed is index_path's to judge.
  if (S_ISLNK(st.st_mode)) return learned::failed;
  index_lock lock;
  switch (lock.take(index, 0, why)) {
    case index_lock::state::taken:
      break;
    case index_lock::state::busy:
      return learned::busy;
    case index_lock::state::failed:
      return learned::failed;
  }
  // Decided again under the lock: an rd meanwhile may have removed it.
  if (!scan_would_write(dir, roots, ex, line)) return learned::not_added;
  switch (add_line_locked(index, line, why, true)) {
    case line_edit::changed:
      return learned::added;
    case line_edit::unchanged:
      return learned::not_added;
    case line_edit::busy:
    case line_edit::failed:
      break;
  }
  return learned::failed;
}

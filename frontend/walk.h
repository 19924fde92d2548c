// The walk over the directory trees that writes one index line per directory.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/progress.h"

// What to leave out: plain names are compared whole, patterns with * ? or [
// are matched as globs against the name, and patterns holding a slash against
// the full path.
struct excludes {
  std::vector<std::string> names;
  std::vector<std::string> name_globs;
  std::vector<std::string> path_globs;
};

// Sorts each element of the colon-separated `list` into `ex`.
void parse_excludes(std::string_view list, excludes& ex);

struct scan_counts {
  long dirs = 0;       // lines written
  long bad_names = 0;  // left out: a backslash or a line end in the name
  long too_long = 0;   // left out: the path exceeds an index line
};

class walker {
 public:
  // Writes to `out` (not owned); draws on `prog` (not owned).
  walker(FILE* out, const excludes& ex, progress& prog) : out_(out), ex_(ex), prog_(prog) {}

  // Walks each of `roots` (absolute paths without symbolic links) in turn and
  // writes the root and every directory below it that lies on the same
  // filesystem. A directory on another filesystem is written but not entered;
  // a root met inside another root is left to its own walk. Directories that
  // cannot be read are written and not entered, without a message. Returns
  // the counts; a write error on `out` ends the walk and stays set on `out`.
  scan_counts walk(const std::vector<std::string>& roots);

 private:
  void walk_dir(int fd, dev_t dev);
  bool excluded(const char* name, size_t len) const;
  void write_line();
  bool is_root(dev_t dev, ino_t ino) const;
  bool halted() const;

  FILE* out_;
  const excludes& ex_;
  progress& prog_;
  std::vector<std::pair<dev_t, ino_t>> roots_;
  std::string path_;         // the directory at hand, with slashes
  std::vector<char> names_;  // the subdirectory names of every open level
  std::string line_;
  scan_counts counts_;
};

// zfn md and zfn rd: a directory made or removed, and its line in the index
// with it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/real_path.h"
#include "index/index_edit.h"
#include "index/index_rules.h"
#include "index/place.h"
#include "use/use_fold.h"
#include "use/use_score.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The index line of the absolute `path`; false when the path cannot be one.
bool line_of(const std::string& path, std::string& line) {
  if (fits_index_path(path) != path_fit::ok) return false;
  line.resize(path.size());
  put_index_line(path, line.data());
  return true;
}

// Whether the index is as the command leaves it: the line added or taken
// out, or so already.
bool done(line_edit e) {
  return e == line_edit::changed || e == line_edit::unchanged;
}

// The folder that `name` is made in, as mkdir takes it.
std::string parent_of(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  size_t slash = name.rfind('/');
  if (slash == name.npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// A directory removed leaves the record of use with its line: quietly, as
// the record never offers what the index lacks.
void forget_use(const std::string& index, const std::string& line) {
  forget_visits(index, line, command_wait_ms, clock_now());
}

// rd of a directory already gone: takes its line out of the index and says
// so. 2 when the index has no line for it.
int remove_gone(const std::string& index, const std::string& name) {
  std::string full, line, why;
  if (!lexical_real_path(name, full) || !line_of(full, line) ||
      check_index(index, why) != index_check::usable)
    return 2;
  const line_edit edit = remove_line(index, line, command_wait_ms, why);
  if (edit == line_edit::changed || edit == line_edit::unchanged) forget_use(index, line);
  switch (edit) {
    case line_edit::changed:
      say(shown(name), " was already gone; its line is out of the index");
      return 0;
    case line_edit::unchanged:
      return 2;
    case line_edit::busy:
    case line_edit::failed:
      break;
  }
  say(shown(name), " was already gone; the index is unchanged: ", why);
  return 1;
}

}  // namespace

int make_dir(args a) {
  const std::string name = a[0];
  std::string index, why;
  if (!index_path(index, why)) {
    say(why);
    return 1;
  }
  if (exists(name)) {
    say(shown(name), " already exists");
    return 1;
  }
  const std::string parent = parent_of(name);
  if (!is_dir(parent)) {
    say("cannot make ", shown(name), ": there is no folder ", shown(parent),
        "; zfn md makes one level at a time");
    return 1;
  }
  if (mkdir(name.c_str(), 0777) != 0) {
    say("cannot make ", shown(name), ": ", strerror(errno));
    return 1;
  }
  index_check state = check_index(index, why);
  if (state == index_check::missing) {
    say("made ", shown(name), "; there is no index yet: zfn /scan writes one");
    return 0;
  }
  char real[PATH_MAX];
  if (!realpath(name.c_str(), real)) {
    say("made ", shown(name), "; the index is unchanged: its full path cannot be found");
    return 1;
  }
  std::string line;
  if (!line_of(real, line)) {
    say("made ", shown(name),
        ", but its path cannot go in the index: it holds a backslash or a line end, or is too "
        "long");
    return 0;
  }
  if (state == index_check::refused || !done(add_line(index, line, command_wait_ms, why))) {
    say("made ", shown(name), "; the index is unchanged: ", why);
    return 1;
  }
  return 0;
}

int remove_dir(args a) {
  const std::string name = a[0];
  std::string index, why;
  if (!index_path(index, why)) {
    say(why);
    return 1;
  }
  struct stat st;
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    say(shown(name), " is a link, not a directory: rm removes a link");
    return 1;
  }
  if (!exists(name)) {
    int gone = remove_gone(index, name);
    if (gone != 2) return gone;
    say("there is no directory ", shown(name), " to remove");
    return 1;
  }
  if (!is_dir(name)) {
    say(shown(name), " is not a directory");
    return 1;
  }
  // The path is taken first: once the directory is gone it cannot be
  // resolved.
  char real[PATH_MAX];
  const bool resolved = realpath(name.c_str(), real);
  if (rmdir(name.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST)
      say(shown(name), " is not empty: zfn rd removes only an empty directory");
    else
      say("cannot remove ", shown(name), ": ", strerror(errno));
    return 1;
  }
  index_check state = check_index(index, why);
  std::string line;
  if (state == index_check::missing || !resolved || !line_of(real, line)) return 0;
  if (state == index_check::refused || !done(remove_line(index, line, command_wait_ms, why))) {
    say("removed ", shown(name), "; the index is unchanged: ", why);
    return 1;
  }
  forget_use(index, line);
  return 0;
}

// zfn --path WORDS...: the jump, for the shell functions to enter what it
// prints and for scripts to read it.
#include "commands/jump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "commands/chooser_run.h"
#include "commands/messages.h"
#include "index/place.h"
#include "query/narrowed.h"
#include "query/words.h"
#include "use/use_record.h"

namespace {

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A standard stream closed at the start would be taken by the next file
// opened, and what is meant for it would go there: each reads and writes
// /dev/null instead.
void fill_closed_streams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int null = open("/dev/null", O_RDWR);
      if (null > fd) {
        dup2(null, fd);
        close(null);
      }
    }
}

// The path as cd takes it as it stands, never from CDPATH: a relative one
// begins with ./ or ../.
std::string as_cd_takes(const std::string& path) {
  if (path == "." || path == ".." || path.starts_with('/') || path.starts_with("./") ||
      path.starts_with("../"))
    return path;
  return "./" + path;
}

// Prints `dir` and a line end, which the shell functions take off (the path
// may end in a line feed of its own), once the user may enter it.
int deliver(const std::string& dir) {
  if (access(dir.c_str(), X_OK) != 0) {
    say("cannot enter ", shown(dir), ": permission denied");
    return 1;
  }
  std::string line = as_cd_takes(dir) + '\n';
  for (size_t done = 0; done < line.size();) {
    ssize_t n = write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n > 0)
      done += n;
    else if (n < 0 && errno != EINTR)
      return 1;
  }
  return 0;
}

// The index, or false having said why the jump cannot read it.
bool find_index(std::string& index) {
  std::string why;
  if (!index_path(index, why)) {
    say(why);
    return false;
  }
  struct stat st;
  if (stat(index.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    say("the index ", shown(index),
        S_ISDIR(st.st_mode) ? " is a folder, not a file" : " is not a regular file",
        ": set ZFN_INDEX to the index file");
    return false;
  }
  if (!index_trusted(index, why)) {
    say(why);
    return false;
  }
  return true;
}

void say_unreadable(const std::string& index, read_status st) {
  if (st != read_status::cannot_open)
    say("cannot read the index ", shown(index), " whole: check the disk and the free memory");
  else if (access(index.c_str(), F_OK) == 0)
    say("cannot read the index ", shown(index), ": permission denied");
  else
    say("there is no index ", shown(index), " yet: zfn /scan writes it");
}

// The words as the user typed them, for a message.
std::string shown_words(const std::vector<std::string>& words) {
  std::string all;
  for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
  std::string s = shown(all);
  return s == all ? "'" + s + "'" : s;
}

// The directory the user picks in the chooser that zfncmp shows over
// `index` (a path it opens) for the words' key, ties going by the record of
// use whose log is `use_record` (none: by name), in `picked`; false when
// there is none, having said why where a cancel does not say it.
bool choose_in(const std::string& index, const lookup_words& words, const std::string& use_record,
               std::string& picked) {
  chooser_outcome o = run_chooser(index, words.key(), use_record);
  switch (o.how) {
    case chooser_outcome::picked:
      picked = o.text;
      return true;
    case chooser_outcome::cancelled:
      return false;
    case chooser_outcome::said:
      say(o.text);
      return false;
    case chooser_outcome::killed:
      if (o.text == "KILL")
        say("the chooser was killed; the terminal is reset");
      else
        say("zfncmp was ended by SIG", o.text);
      return false;
    case chooser_outcome::failed:
      break;
  }
  say(o.text, ": reinstall zfn");
  return false;
}

// The indexed directory the user wants among `named`, as choose_in gives
// it: zfncmp reads them back from a file that holds them alone.
bool pick(const std::vector<const wgtpth*>& named, const lookup_words& words,
          const std::string& use_record, std::string& picked) {
  if (named.size() == 1) {
    picked = named[0]->path;
    return true;
  }
  int fd = narrowed_index(named);
  if (fd < 0) {
    say("no room for the candidates: close some programs and try again");
    return false;
  }
  bool chosen = choose_in("/dev/fd/" + std::to_string(fd), words, use_record, picked);
  close(fd);
  return chosen;
}

// For the key alone, nothing excluded: the indexed directory the user
// wants, as pick gives it, where zfncmp's own reading of the index is the
// list, so that its table of names and its first page first serve the
// chooser; whether there are several needs no more than a second
// candidate.
bool pick_plain(const std::string& index, const lookup_words& words,
                const std::vector<std::string>& typed, const std::string& use_record,
                std::string& picked) {
  int count = 0;
  read_status st = count_candidates(index.c_str(), words, count, picked);
  if (st != read_status::ok) {
    say_unreadable(index, st);
    return false;
  }
  if (count == 0) {
    say("no indexed directory matches ", shown_words(typed));
    return false;
  }
  return count == 1 || choose_in(index, words, use_record, picked);
}

// The nearest folder above `dir` that exists, or empty.
std::string existing_above(std::string dir) {
  while (!dir.empty() && !is_dir(dir)) {
    size_t cut = dir.rfind('/');
    dir.resize(cut == std::string::npos ? 0 : cut);
  }
  return dir;
}

}  // namespace

int print_jump(args a) {
  fill_closed_streams();
  const std::vector<std::string> typed(a.begin(), a.end());
  // One word that names a directory is entered as cd enters it: a path, or
  // a directory here, which wins over the index as with cd.
  if (typed.size() == 1 && is_dir(typed[0])) return deliver(typed[0]);
  if (typed.size() == 1 && typed[0] == "-") {
    say("- is the shell's own previous directory: cd - goes back there");
    return 2;
  }
  const word_split split = split_words(typed);
  if (split.open_end) {
    say("usage: zfn [WORD...] NAME, where NAME is a piece of a directory's name, not empty and "
        "not ending in /");
    return 2;
  }
  std::string index;
  if (!find_index(index)) return 1;

  const lookup_words words(split);
  std::string why;
  const std::string use_record = ranked_by_use(why) ? visits_path(index) : "";
  if (!why.empty()) say(why);
  std::vector<std::string> dropped;
  // A picked directory that is gone leaves the index, and the same lookup
  // runs again at once without it: after a big rm -rf the chooser must not
  // offer what is gone again and again.
  for (;;) {
    std::string picked;
    if (dropped.empty() && !words.has_above()) {
      if (!pick_plain(index, words, typed, use_record, picked)) return 1;
    } else {
      std::unique_ptr<candidate_pages> pages;
      std::vector<const wgtpth*> named;
      read_status st = read_named(index.c_str(), words, pages, named);
      if (st != read_status::ok) {
        say_unreadable(index, st);
        return 1;
      }
      std::erase_if(named, [&](const wgtpth* e) {
        return std::find(dropped.begin(), dropped.end(), e->path) != dropped.end();
      });
      if (named.empty()) {
        // After a vanished pick, what was dropped has been said.
        if (dropped.empty()) say("no indexed directory matches ", shown_words(typed));
        return 1;
      }
      if (!pick(named, words, use_record, picked)) return 1;
    }
    std::string dir = picked;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    if (is_dir(dir)) return deliver(dir);
    // A folder above that the user may not search hides what is below it.
    std::string up = existing_above(dir);
    if (!up.empty() && access(up.c_str(), X_OK) != 0) {
      say("cannot enter ", shown(up), ": permission denied");
      return 1;
    }
    char* line[] = {picked.data()};
    forget_dir(args(line, 1));
    dropped.push_back(picked);
  }
}

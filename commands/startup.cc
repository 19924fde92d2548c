// zfn /init and zfn /clear: the line that loads zfn, added to the start-up
// file of the user's shell or taken out of it.
#include "commands/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "commands/installed.h"
#include "commands/messages.h"
#include "index/owner.h"
#include "index/place.h"
#include "index/replaced_file.h"

namespace {

constexpr std::string_view shells[] = {"bash", "zsh", "fish"};

bool known_shell(std::string_view sh) {
  for (std::string_view k : shells)
    if (sh == k) return true;
  return false;
}

// The shell whose start-up file the command changes: the one named, or
// else the shell that runs the command, or else the login shell. False,
// having said why, with `status` to end with.
bool which_shell(args a, const char* command, std::string& sh, int& status) {
  if (!a.empty() && *a[0]) {
    sh = a[0];
    if (known_shell(sh)) return true;
    say(command, " knows bash, zsh and fish, not ", shown(sh));
    status = 2;
    return false;
  }
  char comm[64] = "";
  std::string path = "/proc/" + std::to_string(getppid()) + "/comm";
  if (FILE* f = fopen(path.c_str(), "re")) {
    if (fgets(comm, sizeof comm, f)) comm[strcspn(comm, "\n")] = 0;
    fclose(f);
  }
  sh = comm;
  if (known_shell(sh)) return true;
  const char* login = getenv("SHELL");
  sh = login ? login : "";
  sh = sh.substr(sh.rfind('/') + 1);
  if (known_shell(sh)) return true;
  say("cannot tell your shell; name it: zfn ", command, " bash, zfn ", command, " zsh or zfn ",
      command, " fish");
  status = 1;
  return false;
}

struct startup {
  std::string rc;      // the start-up file as the user knows it
  std::string target;  // the file it is, its links resolved
  std::string line;    // the line that loads zfn
};

// The start-up file of shell `sh` and the line that loads zfn there. False,
// having said why.
bool startup_of(const std::string& sh, startup& s) {
  std::string dir, why;
  const std::string share = share_dir();
  if (sh == "fish") {
    const char* config = getenv("XDG_CONFIG_HOME");
    dir = config ? config : "";
    if (!dir.starts_with('/')) {
      if (!home_dir(dir, why, "XDG_CONFIG_HOME to your configuration folder")) {
        say(why);
        return false;
      }
      dir += "/.config";
    }
    s.rc = dir + "/fish/config.fish";
    const std::string f = quote_fish(share + "/zfn.fish");
    s.line = "if test -r " + f + "; source " + f + "; end";
  } else {
    const char* zdot = sh == "zsh" ? getenv("ZDOTDIR") : nullptr;
    dir = zdot ? zdot : "";
    if (!dir.starts_with('/') &&
        !home_dir(dir, why, sh == "zsh" ? "ZDOTDIR to the folder of .zshrc" : "")) {
      say(why);
      return false;
    }
    s.rc = dir + (sh == "zsh" ? "/.zshrc" : "/.bashrc");
    const std::string f = quote_sh(share + "/zfn.sh");
    s.line = "if [ -r " + f + " ]; then . " + f + "; fi";
  }
  // A start-up file is often a link into a repository of dotfiles: that is
  // followed, one that someone else could have planted is not.
  if (!own_path(s.rc, s.target, why)) {
    say("not changing ", shown(s.rc), ": ", why,
        "; zfn follows only your own links, in folders only you can write");
    return false;
  }
  return true;
}

bool read_file(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  close(fd);
  return n == 0;
}

// Whether `text` holds `line` as a line of its own.
bool has_line(std::string_view text, std::string_view line) {
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == text.npos) end = text.size();
    if (text.substr(at, end - at) == line) return true;
    at = end + 1;
  }
  return false;
}

// Makes the folders of `dir` that are missing, as mkdir -p does. False,
// having set `why`.
bool make_folders(const std::string& dir, std::string& why) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return true;
  if (!make_folders(folder_of(dir), why)) return false;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    why = "cannot make the folder " + shown(dir) + ": " + strerror(errno);
    return false;
  }
  return true;
}

// Whether the start-up file may be changed: the user's own, in folders of
// the user's own. Says why not.
bool may_change(const startup& s, struct stat& st) {
  std::string why;
  if (own_file(s.target, st, why)) return true;
  say("not changing ", shown(s.rc), ": ", why);
  return false;
}

}  // namespace

std::string quote_sh(std::string_view word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string quote_fish(std::string_view word) {
  std::string q = "'";
  for (char c : word) {
    if (c == '\\' || c == '\'') q += '\\';
    q += c;
  }
  return q + "'";
}

int init_shell(args a) {
  std::string sh;
  int status;
  if (!which_shell(a, "/init", sh, status)) return status;
  startup s;
  if (!startup_of(sh, s)) return 1;
  std::string text, why;
  struct stat st;
  // Nothing is made in a folder that is not the user's own.
  if (!own_folder(existing_folder(folder_of(s.target)), why)) {
    say("not changing ", shown(s.rc), ": ", why);
    return 1;
  }
  if (!make_folders(folder_of(s.target), why)) {
    say(why);
    return 1;
  }
  if (!may_change(s, st)) return 1;
  if (S_ISREG(st.st_mode) && read_file(s.target, text) && has_line(text, s.line)) {
    say(shown(s.rc), " already loads zfn");
    return 0;
  }
  // Appending keeps the file's links, owner and mode as they are; a new file
  // is made only where none is, not through a link that appeared meanwhile.
  int fd = open(s.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // An unfinished last line is ended first.
  std::string add(!text.empty() && text.back() != '\n' ? 1 : 0, '\n');
  add += s.line;
  add += '\n';
  bool ok = fd >= 0 && write(fd, add.data(), add.size()) == ssize_t(add.size());
  int e = errno;
  if (fd >= 0 && close(fd) != 0 && ok) ok = false, e = errno;
  if (!ok) {
    say("cannot add the line to ", shown(s.rc), ": ", strerror(e));
    return 1;
  }
  say("added to ", shown(s.rc), ": ", s.line);
  say("open a new ", sh, " to use zfn there");
  const std::string timer = scan_timer_unit();
  if (!timer.empty()) say("to rescan daily: systemctl --user enable --now ", shown(timer));
  return 0;
}

int clear_shell(args a) {
  std::string sh;
  int status;
  if (!which_shell(a, "/clear", sh, status)) return status;
  startup s;
  if (!startup_of(sh, s)) return 1;
  std::string text;
  struct stat st;
  if (lstat(s.target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !read_file(s.target, text) ||
      !has_line(text, s.line)) {
    say(shown(s.rc), " does not load zfn");
    return 0;
  }
  if (!may_change(s, st)) return 1;
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == text.npos ? text.size() : end + 1;
    std::string_view l(text.data() + at, end - at);
    if (l != s.line && l != s.line + "\n") kept.append(l);
    at = end;
  }
  remove_dead_temps(s.target);
  ending_signals_held held;
  replaced_file out;
  if (!out.open(s.target) || !out.write(kept.data(), kept.size()) ||
      out.commit(false) == replaced_file::outcome::failed) {
    say("cannot rewrite ", shown(s.rc), "; it is unchanged: ", strerror(errno));
    return 1;
  }
  say("removed from ", shown(s.rc), ": ", s.line);
  return 0;
}

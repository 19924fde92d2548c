/*
 * Works out the index's path from the environment, then judges by lstat what lies there.
 * index_path picks the variable and sends the result through own_path, which walks it one
 * component at a time. check_index expects that link-free path, and index_trusted folds its three
 * answers into two. Nothing is kept between calls; a failure returns with its reason in `why`.
 */
#include "index/place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "index/owner.h"
#include "text/shown.h"

namespace {

// More links than this on one path is a loop.
constexpr int max_links = 40;

std::string env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

}  // namespace

bool home_dir(std::string& home, std::string& why, std::string_view instead) {
  home = env("HOME");
  if (home.starts_with('/')) return true;
  std::string fix = "set it to your home folder";
  if (!instead.empty()) fix += ", or " + std::string(instead);
  why = home.empty() ? "HOME is not set: " + fix
                     : "HOME is " + shown(home) + ", not an absolute path: " + fix;
  return false;
}

bool own_path(const std::string& path, std::string& resolved, std::string& why) {
  std::string done;  // resolved so far, free of links; "" stands for /
  std::string rest = path;
  int hops = 0;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string comp = rest.substr(0, slash);
    rest = slash == rest.npos ? "" : rest.substr(slash + 1);
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // `done` is empty or starts with a slash, so rfind finds one: "/a/b" becomes "/a", "/a"
      // becomes "", and ".." at the root stays there.
      done = done.substr(0, done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    std::string link = done + "/" + comp;
    struct stat st;
    // A failed lstat, whatever its errno, counts as no link: the name is kept and the walk goes
    // on.
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = link;
      continue;
    }
    if (++hops > max_links) {
      why = shown(path) + " goes through too many links";
      return false;
    }
    const std::string folder = done.empty() ? "/" : done;
    struct stat dir;
    if (st.st_uid != geteuid() && st.st_uid != 0) {
      why = shown(link) + " is a link that " + user_name(st.st_uid) + " owns, not you";
      return false;
    }
    // Stricter than own_folder: a sticky folder such as /tmp refuses the link, and so does write
    // for the user's private group.
    if (lstat(folder.c_str(), &dir) != 0 || (dir.st_uid != geteuid() && dir.st_uid != 0) ||
        (dir.st_mode & (S_IWGRP | S_IWOTH))) {
      why = shown(link) + " is a link in " + shown(folder) + ", a folder others can write";
      return false;
    }
    char target[PATH_MAX];
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    // readlink cuts a long target without an error, so a full buffer is taken as a cut one.
    if (n < 0 || n == sizeof target) {
      why = "cannot read the link " + shown(link);
      return false;
    }
    std::string to(target, n);
    // A relative target goes on from the link's folder, which `done` still names. With /h/mine
    // pointing to "real" and "index" left over, `rest` becomes "real/index" and `done` stays "/h".
    // The target's own components thus pass the same checks.
    if (to.starts_with('/')) done.clear();
    rest = rest.empty() ? to : to + "/" + rest;
  }
  resolved = done.empty() ? "/" : done;
  return true;
}

bool index_path(std::string& path, std::string& why) {
  std::string idx = env("ZFN_INDEX");
  if (!idx.empty()) {
    if (!idx.starts_with('/')) {
      why = "ZFN_INDEX is " + shown(idx) + ", not an absolute path: give the index's full path";
      return false;
    }
  } else {
    std::string data = env("XDG_DATA_HOME");
    if (!data.starts_with('/')) {
      std::string home;
      if (!home_dir(home, why, "ZFN_INDEX to the index file")) return false;
      data = home + "/.local/share";
    }
    idx = data + "/zfn/index";
  }
  std::string link_why;
  if (!own_path(idx, path, link_why)) {
    why = "not using the index " + shown(idx) + ": " + link_why +
          "; zfn follows only your own links, in folders only you can write: set ZFN_INDEX to "
          "the file itself";
    return false;
  }
  return true;
}

index_check check_index(const std::string& index, std::string& why) {
  struct stat st;
  if (lstat(index.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = shown(index) + " is a folder, not an index file";
      return index_check::refused;
    }
    if (!S_ISREG(st.st_mode)) {
      why = shown(index) + " is not a regular file";
      return index_check::refused;
    }
  } else if (errno == ENOENT) {
    struct stat dir;
    // Without its folder there is nothing of anyone's to use.
    if (lstat(folder_of(index).c_str(), &dir) != 0) return index_check::missing;
  }
  // An lstat error other than ENOENT also comes here, where own_file looks again and words the
  // refusal.
  if (!own_file(index, st, why)) return index_check::refused;
  // An existing file has its type bits set, so mode 0 can only mean that there was none.
  return st.st_mode == 0 ? index_check::missing : index_check::usable;
}

bool index_trusted(const std::string& index, std::string& why) {
  std::string fault;
  if (check_index(index, fault) != index_check::refused) return true;
  why = "not using the index " + shown(index) + ": " + fault;
  return false;
}

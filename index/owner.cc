#include "index/owner.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/shown.h"

namespace {

// Whether the group `gid` is the user's private group: named as the user,
// with no member but the user. Looked up only for a file that its group may
// write, which the user's own files seldom are.
bool private_group(gid_t gid) {
  const uid_t me = geteuid();
  const passwd* pw = getpwuid(me);
  if (!pw || pw->pw_gid != gid) return false;
  std::string name = pw->pw_name;
  const group* gr = getgrgid(gid);
  if (!gr || name != gr->gr_name) return false;
  for (char** m = gr->gr_mem; *m; ++m)
    if (name != *m) return false;
  return true;
}

bool others_can_write(const struct stat& st) {
  if (st.st_mode & S_IWOTH) return true;
  return (st.st_mode & S_IWGRP) && !private_group(st.st_gid);
}

bool trusted_owner(uid_t uid) {
  return uid == geteuid() || uid == 0;
}

// "a folder that bob owns, not you", or "a folder others can write".
std::string fault_of(const struct stat& st, const char* kind) {
  if (!trusted_owner(st.st_uid))
    return std::string(kind) + " that " + user_name(st.st_uid) + " owns, not you";
  return std::string(kind) + " others can write";
}

}  // namespace

std::string user_name(uid_t uid) {
  if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
  return "user " + std::to_string(uid);
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == path.npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string existing_folder(std::string dir) {
  struct stat st;
  while (dir != "/" && lstat(dir.c_str(), &st) != 0) dir = folder_of(dir);
  return dir;
}

bool own_file_stat(const struct stat& st) {
  return trusted_owner(st.st_uid) && !others_can_write(st);
}

bool own_folder(const std::string& dir, std::string& why) {
  std::string at = dir;
  for (bool first = true;; first = false) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      why = errno == ENOENT ? shown(at) + " does not exist"
                            : "cannot look at " + shown(at) + ": " + strerror(errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      why = shown(at) + " is not a folder";
      return false;
    }
    // Above the file's own folder, a sticky one lets others make names of
    // their own but not take ours away.
    bool sticky_above = !first && (st.st_mode & S_ISVTX) && trusted_owner(st.st_uid);
    if (!own_file_stat(st) && !sticky_above) {
      why = shown(at) + " is " + fault_of(st, "a folder");
      return false;
    }
    if (at == "/") return true;
    at = folder_of(at);
  }
}

bool own_file(const std::string& path, struct stat& st, std::string& why) {
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      why = "cannot look at " + shown(path) + ": " + strerror(errno);
      return false;
    }
    st = {};
  } else if (S_ISLNK(st.st_mode)) {
    why = shown(path) + " is a symbolic link";
    return false;
  } else if (!own_file_stat(st)) {
    why = shown(path) + " is " + fault_of(st, S_ISDIR(st.st_mode) ? "a folder" : "a file");
    return false;
  }
  return own_folder(folder_of(path), why);
}

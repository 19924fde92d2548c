#include "scan/roots.h"

#include <mntent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "index/index_rules.h"

namespace {

// A whitelist: a filesystem type missing here is left out, which costs a user
// a line of ZFN_ROOTS, while walking an unknown network filesystem could cost
// hours.
constexpr std::string_view disk_types[] = {
    "apfs",     "bcachefs", "btrfs",   "exfat", "ext2",  "ext3",   "ext4",    "f2fs",
    "fuseblk",  "hfs",      "hfsplus", "jfs",   "msdos", "nilfs2", "ntfs",    "ntfs3",
    "reiserfs", "udf",      "ufs",     "vfat",  "xfs",   "zfs",    "ext4dev",
};

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool is_disk_fs(std::string_view type) {
  for (auto t : disk_types)
    if (t == type) return true;
  return false;
}

bool disk_mounts(const char* mtab, std::vector<std::string>& roots) {
  FILE* f = setmntent(mtab, "r");
  if (!f) return false;
  while (mntent* m = getmntent(f)) {
    std::string dir = m->mnt_dir;
    // Mounts of single files (a container's /etc/hosts) and stale entries
    // are no place to walk.
    if ((dir == "/" || is_disk_fs(m->mnt_type)) && is_dir(dir)) roots.push_back(dir);
  }
  endmntent(f);
  return true;
}

bool named_roots(std::string_view list, std::vector<std::string>& roots, std::string& bad) {
  while (!list.empty()) {
    size_t colon = list.find(':');
    std::string one(list.substr(0, colon));
    list = colon == list.npos ? std::string_view() : list.substr(colon + 1);
    if (one.empty()) continue;
    char real[PATH_MAX];
    if (!realpath(one.c_str(), real) || !is_dir(real)) {
      if (errno == 0 || realpath(one.c_str(), real)) errno = ENOTDIR;
      bad = one;
      return false;
    }
    roots.push_back(real);
  }
  return true;
}

void keep_indexable_roots(std::vector<std::string>& roots, long& bad, long& too_long) {
  std::erase_if(roots, [&](const std::string& r) {
    switch (fits_index_path(r)) {
      case path_fit::ok:
        return false;
      case path_fit::bad_name:
        ++bad;
        return true;
      case path_fit::too_long:
        ++too_long;
        return true;
    }
    return false;
  });
}

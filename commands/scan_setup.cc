/*
 * Fills a scan_setup from the environment or defaults: roots first, then their filtering, then the
 * excludes.
 */
#include "commands/scan_setup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "scan/roots.h"
#include "text/shown.h"

bool set_up_scan(scan_setup& s, std::string& why) {
  if (const char* named = getenv("ZFN_ROOTS")) {
    std::string bad;
    if (!named_roots(named, s.roots, bad)) {
      why = "cannot scan " + shown(bad) + ": " + strerror(errno);
      return false;
    }
    // An empty list is more likely a mistake than a wish for every disk.
    if (s.roots.empty()) {
      why =
          "ZFN_ROOTS is set but names no folder: set it to the folders to scan, separated by "
          "colons, or unset it to scan the local disks";
      return false;
    }
  } else if (!disk_mounts("/proc/self/mounts", s.roots)) {
    s.roots.push_back("/");
  }
  // Runs after the check for an empty list, so roots can still end up empty without an error.
  keep_indexable_roots(s.roots, s.bad_roots, s.long_roots);
  const char* ex = getenv("ZFN_EXCLUDE");
  // An empty ZFN_EXCLUDE still replaces the defaults; only an unset one brings them in.
  parse_excludes(ex ? ex : default_excludes, s.ex);
  return true;
}

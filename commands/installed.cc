#include "commands/installed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "commands/build_info.h"

std::string bin_dir() {
  char self[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) return "";
  std::string bin = self;
  bin.resize(bin.rfind('/'));
  return bin;
}

std::string share_dir() {
  const std::string share = bin_dir() + "/" + bin_to_share;
  char real[PATH_MAX];
  return realpath(share.c_str(), real) ? real : share;
}

std::string scan_timer_unit() {
  // The folder where systemd keeps its state exists only on a machine that
  // it booted.
  if (access("/run/systemd/system", F_OK) != 0) return "";
  const std::string bin = bin_dir();
  if (bin.empty()) return "";
  // A package puts the units with systemd's own, a user's prefix in its
  // share folder (~/.local/share/systemd/user is one systemd reads).
  for (const char* folder : {"/../lib/systemd/user", "/../share/systemd/user"}) {
    const std::string unit = bin + folder + "/zfn-scan.timer";
    char real[PATH_MAX];
    if (!realpath(unit.c_str(), real)) continue;
    std::string found = real;
    std::string dir = found.substr(0, found.rfind('/'));
    const char* home = getenv("HOME");
    const char* data = getenv("XDG_DATA_HOME");
    std::string user_dir = data && *data == '/'   ? std::string(data) + "/systemd/user"
                           : home && *home == '/' ? std::string(home) + "/.local/share/systemd/user"
                                                  : "";
    if (dir == "/usr/lib/systemd/user" || dir == "/usr/local/lib/systemd/user" ||
        dir == "/etc/systemd/user" || (!user_dir.empty() && dir == user_dir))
      return "zfn-scan.timer";
    return found;
  }
  return "";
}

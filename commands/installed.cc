#include "commands/installed.h"

#include <climits>
#include <cstdlib>

#include "commands/build_info.h"

std::string share_dir() {
  char self[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) return "";
  std::string bin = self;
  bin.resize(bin.rfind('/'));
  char share[PATH_MAX];
  if (!realpath((bin + "/" + bin_to_share).c_str(), share)) return bin + "/" + bin_to_share;
  return share;
}

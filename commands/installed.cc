#include "commands/installed.h"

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

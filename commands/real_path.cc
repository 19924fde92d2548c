/*
 * Cuts names off the end of the path until realpath accepts what is left, then puts them back by
 * text alone.
 */
#include "commands/real_path.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

bool lexical_real_path(const std::string& name, std::string& full) {
  std::string path = name;
  if (!path.starts_with('/')) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    path = std::string(cwd) + "/" + path;
  }
  // The components after the part that exists, last first.
  std::vector<std::string> rest;
  char real[PATH_MAX];
  while (!realpath(path.c_str(), real)) {
    size_t slash = path.find_last_of('/');
    rest.push_back(path.substr(slash + 1));
    // A slash at 0 is kept, so /gone leaves "/", not an empty path.
    path.resize(slash == 0 ? 1 : slash);
  }
  full = real;
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
    if (it->empty() || *it == ".") continue;
    // With /a real and gone/../x after it, full goes /a/gone, /a, /a/x.
    if (*it == "..") {
      size_t slash = full.rfind('/');
      full.resize(slash == 0 ? 1 : slash);
      continue;
    }
    if (full != "/") full += '/';
    full += *it;
  }
  return true;
}

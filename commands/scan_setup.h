// What a scan walks and leaves out, as the user set it, for the scan and the
// learner alike.
#pragma once

#include <string>
#include <vector>

#include "scan/walk.h"

struct scan_setup {
  std::vector<std::string> roots;  // absolute, free of links, indexable
  excludes ex;
  long bad_roots = 0;   // roots left out: a backslash or a line end in the path
  long long_roots = 0;  // roots left out: too long for an index line
};

// The roots in ZFN_ROOTS, or else the mounted disks, those that the index
// can hold; ZFN_EXCLUDE, or else the default excludes. False with `why`
// when ZFN_ROOTS names a root that is no directory ("cannot scan /x: No
// such file or directory"), or is set and names none at all.
bool set_up_scan(scan_setup& s, std::string& why);

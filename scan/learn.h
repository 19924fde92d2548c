// Learning a directory the user went to: the line the scan would have
// written for it, added to the index when the index lacks it, so that a
// directory made since the last scan can be found at once.
#pragma once

#include <string>
#include <vector>

#include "scan/walk.h"

enum class learned {
  added = 0,
  not_added = 1,  // already there, not one the scan would write, or no index
  busy = 2,       // the index's lock was held: nothing was done
  failed = 3,     // the index could not be read or written; it is as it was
};

// Adds the directory `dir` (resolved to its physical path) to `index`, a file
// that check_index found usable, when the scan over `roots` (absolute, free
// of symbolic links, indexable) with `ex` would have written it and the
// index does not hold it yet: atomically, under the index's lock, which is
// never waited for, and decided under it.
learned learn(const std::string& index, const std::string& dir,
              const std::vector<std::string>& roots, const excludes& ex);

// The index line of `dir` when a scan over `roots` with `ex` would write
// one; false when it would not (outside the roots, left out, on another
// filesystem below a root, below a directory the scan cannot read, or gone).
bool scan_would_write(const std::string& dir, const std::vector<std::string>& roots,
                      const excludes& ex, std::string& line);

// The byte order of an index's entries, for their ranks in the table.
#pragma once

#include <cstdint>
#include <vector>

// Which entry comes r-th when the entries' paths are put in ascending byte
// order (bytes unsigned, a path before the longer ones it begins, as qcmp
// orders equal weights): result[r] indexes `refs`, whose references (as
// entry_refs holds them) point into `index`. Sorted side by side on the
// processors there are; equal paths in the order of `refs`. Throws
// std::bad_alloc.
std::vector<uint32_t> sort_by_path(const char* index, const std::vector<uint64_t>& refs);

// One weighed entry of the directory index.
#pragma once

#include <cstdint>

// Weight of an entry whose last component does not hold the key; every
// entry weighing this much or more is no candidate.
constexpr int32_t no_match = 1000;

// Longest path an index line gives at once: a longer line is taken in pieces
// of this many bytes, each an entry of its own.
constexpr int max_path = 2999;

struct wgtpth {
  const char* path;  // full path as read, zero-terminated; owned by the list
  int32_t weight;    // 0 exact, n >= 1 key at offset n - 1, 1000 no match
};

// The full-screen chooser that lets the user pick one of several candidates.
#pragma once

#include "lookup/wgtpth.h"

enum class choice {
  picked,     // the picked path is in the result buffer
  cancelled,  // the result buffer is empty
};

// Shows the candidates at the front of wp[0, paths), nine a page, and copies
// the path the user picks into `path` (max_path + 1 bytes), or empties it on
// a cancel.
choice choose(const wgtpth* wp, int paths, char* path);

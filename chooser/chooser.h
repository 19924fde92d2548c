// The full-screen chooser that lets the user pick one of several candidates.
#pragma once

#include "lookup/wgtpth.h"

enum class choice {
  picked,       // the picked path is in the result buffer
  cancelled,    // the result buffer is empty
  unavailable,  // no chooser could be shown: the buffer is empty, *why says why
};

// Shows the candidates wp[0, paths) (the ranked list holds nothing else)
// over the screen, nine a page, or as many as fit whole in a window too
// short for nine, each backslash of a path drawn as '/', and copies the
// path the user picks, the index's bytes, into `path` (max_path + 1 bytes),
// or empties it on a cancel (Esc, 0, Ctrl-C). A number picks only an entry
// on the screen. The screen, the cursor position and the cursor shape are as
// before when it returns. On `unavailable` (no terminal can be had, or no
// memory for the saved screen) *why is a one-line reason, valid until the
// next console call.
choice choose(const wgtpth* wp, int paths, char* path, const char** why);

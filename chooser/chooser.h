// The full-screen chooser that lets the user pick one of several candidates.
#pragma once

#include "lookup/candidate_pages.h"

enum class choice {
  picked,       // the picked path is in the result buffer
  cancelled,    // the result buffer is empty
  unavailable,  // no chooser could be shown: the buffer is empty, *why says why
};

// Shows the candidates of `pages` (two or more) over the screen, nine a
// page, or as many as fit whole in a window too short for nine, each
// backslash of a path drawn as '/', and copies the path the user picks, the
// index's bytes, into `path` (max_path + 1 bytes), or empties it on a
// cancel (Esc, 0, Ctrl-C). A number picks only an entry on the screen. Each
// page is asked of `pages` when it is drawn, with no more than the one
// candidate after it, which tells whether another page follows. The screen,
// the cursor position and the cursor shape are as before when it returns.
// On `unavailable` (no terminal can be had, no memory for the saved screen,
// or `pages` could not give a page) *why is a one-line reason, valid until
// the next console call.
choice choose(candidate_pages& pages, char* path, const char** why);

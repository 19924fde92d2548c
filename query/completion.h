// What Tab completion offers for the words of a zfn command line: the
// commands, the directories here, as cd completes them, and the names of
// the indexed directories that the words lead to.
#pragma once

#include <string>
#include <vector>

#include "lookup/read_status.h"

enum class candidate_kind { command, directory, indexed, shell };

struct completion_candidate {
  // The whole word as it would stand unquoted: what the user typed before
  // the name, then the name, and a slash after a directory here
  // ("webapp/src/", "webapp/src-old").
  std::string value;
  // The name as the index or the folder has it, which is what a list shows
  // (the value may take the case the user typed, see fit_to_typed).
  std::string shown;
  candidate_kind kind;
  const char* about;  // a few words on what it is
};

struct completion_ask {
  // The words after zfn, unquoted; the last is the one being completed, up
  // to the cursor (empty after a blank).
  std::vector<std::string> words;
  // The word being completed begins with a tilde that the shell expands:
  // a path from a home folder, never a name to look up.
  bool tilde = false;
  // Directories here whose names begin with a dot show before one is typed.
  bool show_hidden = false;
  // The index, or empty when there is none to read.
  std::string index;
};

// The candidates for the last word of `ask`, in the order a list shows
// them: the commands, then the directories here, then the indexed names in
// byte order, each value once (an indexed name that a directory here has
// already offered is left out). Only the first word is a command or, after
// md or rd, a directory here; any other word of a jump is completed from
// the index, narrowed by every name before it as the jump narrows. An
// empty name to complete offers no indexed names: all of them would be too
// many. Sets *status to how reading the index ended (ok when none was read);
// after a failure no indexed names are offered. Throws std::bad_alloc.
std::vector<completion_candidate> completion_candidates(const completion_ask& ask,
                                                        read_status* status);

// Where several candidates differ in case from `typed`, the word being
// completed (the indexed names match without case), each value takes the
// typed text in place of its own first bytes, so that all begin as typed
// and a shell that completes their common beginning keeps what was typed;
// zfn reads them the same. One candidate keeps its own case.
void fit_to_typed(std::vector<completion_candidate>& candidates, const std::string& typed);

// Where the prompt hook writes the directories the user enters: the log of
// the record of use, handed to the shell by the learner and by --visits.
#pragma once

#include <string>

// Prints, with no line end, the log of the record of use of `index` (an
// index that check_index found usable), made first where there is none,
// and folds its visits into the sums when enough are new, not waiting for
// the lock. Prints nothing, and returns false, where directories go by
// name (ZFN_RANK=name) or the log is not a file of the user's own.
bool hand_out_visits(const std::string& index);

// Writing the record of use: the log made for the shell to append to, its
// visits folded into the sums, the sums aged and kept within bounds, and a
// directory taken out. Every change holds the index's lock and replaces
// the sums whole (index/replaced_file.h), so that a fold killed at any
// moment leaves the old sums or the new, the index untouched, and no visit
// lost but one being written at that moment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most directories the sums keep: past them, the least used go.
constexpr size_t most_used_dirs = 10000;
// A fold that leaves a log longer than this starts a new one.
constexpr size_t log_restart_bytes = 64 << 10;
// The unfolded bytes of the log that make a fold worth its cost.
constexpr size_t fold_worth_bytes = 2 << 10;

// Makes the log of the record of `index` (an index that check_index found
// usable), of mode 600, where there is none. True when the log is there as
// a regular file of the user's own that no one else may write, for the
// shell to append to.
bool make_log(const std::string& index);

enum class fold_outcome {
  folded,     // the sums were written anew
  unchanged,  // nothing to fold, or too little to be worth it
  busy,       // the lock stayed held: nothing was done
  failed,     // the sums could not be written; they are as they were
};

// Folds the log's new visits into the sums of the record of `index`, at
// time `now`, when at least `least_bytes` of the log are new, under the
// index's lock taken with `wait_ms` (index_lock::take): each visit adds one
// to its directory's sum, every sum halves each week (use_score.h), and a
// directory worth less than forgotten_below, or past the most_used_dirs
// most used, is left out. A log longer than log_restart_bytes once folded
// is replaced by an empty one.
fold_outcome fold_visits(const std::string& index, size_t least_bytes, int wait_ms, double now);

// Folds as fold_visits does, whatever the log holds, and takes the
// directory of the index line `line` out of the sums.
fold_outcome forget_visits(const std::string& index, std::string_view line, int wait_ms,
                           double now);

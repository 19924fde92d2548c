// Adding a line to the index and taking one out, under the index's lock, as
// every command that changes the index does it: md, rd, the jump's forget
// and the learner.
#pragma once

#include <string>
#include <string_view>

enum class line_edit {
  changed,    // the line was added, or taken out
  unchanged,  // the index held it already, or did not hold it
  busy,       // the lock stayed held: nothing was done
  failed,     // `why` says why; the index is as it was
};

// With the index's lock held by the caller, adds the entry `line` (an index
// line that fits_index_path allows, as put_index_line writes it) to the
// index at `index`, a file that check_index found usable, unless the index
// holds it as the lookup's reader reads it; it goes after the last entry,
// however the file ends. What killed writers left beside the index and its
// table of names is removed first. The table, where there is one, is kept
// true: its header rewritten, or, where that cannot do and unless `quick`
// (for the learner, at a prompt), the table made anew; a quick writer
// leaves a table that no longer matches to the next writer, and no lookup
// uses it meanwhile. `why` as for index_lock::take.
line_edit add_line_locked(const std::string& index, std::string_view line, std::string& why,
                          bool quick);

// The same, taking every entry `line` out of the index; never quick.
line_edit remove_line_locked(const std::string& index, std::string_view line, std::string& why);

// add_line_locked and remove_line_locked under the lock, taken as
// index_lock::take takes it with `wait_ms`.
line_edit add_line(const std::string& index, std::string_view line, int wait_ms, std::string& why);
line_edit remove_line(const std::string& index, std::string_view line, int wait_ms,
                      std::string& why);

// How long the jump's forget waits for the lock: a moment at most, so that
// a jump never hangs on a scan.
constexpr int forget_wait_ms = 200;

// The jump's forget of the directory it delivered, now gone: remove_line
// waiting forget_wait_ms for the lock. `changed` when the line was taken
// out, `unchanged` when the index did not hold it, `busy` when the lock
// stayed held.
line_edit forget_line(const std::string& index, std::string_view line, std::string& why);

// How long md, rd and the scan wait for a lock that another zfn of the
// user's holds.
constexpr int command_wait_ms = 30'000;

// Keeping the table of names beside an index true, for the index's writers
// (the scan, md, rd, the forget and the learner). Each function is to be
// called under the index's lock, by the index's owner.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "names/table_build.h"

// Writes the table of the index at `index`, as it stands now, beside it
// (name_table::path_for): into a temporary file beside it, named as every
// replacement of the index's files is, renamed into place when whole, so a
// reader finds the old table or the new, never a part. A table that is not
// a file of this user's that no one else may write is removed first, and so
// is one left of an index too large for a table. Returns built, or what
// kept it from being built (see build_status); on any other failure the old
// table, if it was there, stays: it no longer matches the index once that
// changed, and is not used.
build_status write_table_for(const std::string& index);

enum class table_change {
  kept,   // the table describes the index as it now stands
  stale,  // there is a table of ours, which does not: it is not used
  none,   // there is no table of ours beside the index
};

// For a writer whose change of the index left its first `kept` bytes as
// they were: `before` is the index's fstat just before the change, `after`
// that of the index now (the same file appended to in place, or the file
// that replaced it). A table that described the index as `before` showed
// it, all of whose entries lie in those bytes, now describes it as `after`
// shows it, the bytes after the table's end being read from the index as
// they stand: only its header is rewritten, in place, and a reader that
// meets it half written finds its checksum wrong and reads the index
// instead. Any other table is left as it was. Returns what the table is
// now; with `kept`, `*tail` (when asked) is how many bytes of the index lie
// after the table's end.
table_change table_after_change(const std::string& index, const struct stat& before,
                                const struct stat& after, off_t kept, uint64_t* tail = nullptr);

// The same for the table open (for reading and writing) as `fd`, which
// stays the caller's.
table_change restate_table(int fd, const struct stat& before, const struct stat& after, off_t kept,
                           uint64_t* tail = nullptr);

// Whether the table beside `index` is one that a lookup of the index as it
// now stands would use; false when it cannot be opened.
bool table_matches(const std::string& index);

// Keeping the table of names beside an index true, for the index's writers
// (the scan, md, rd, the forget and the learner). Each function is to be
// called under the index's lock, by the index's owner.
#pragma once

#include <sys/stat.h>

#include <string>

#include "names/table_build.h"

// Writes the table of the index at `index`, as it stands now, beside it
// (name_table::path_for): into a temporary file beside it, named as every
// replacement of the index's files is, renamed into place when whole, so a
// reader finds the old table or the new, never a part. A table that is not
// a file of this user's that no one else may write is removed first.
// Returns built, or what kept it from being built (see build_status); on
// any failure the old table, if it was there, stays: it no longer matches
// the index once that changed, and is not used.
build_status write_table_for(const std::string& index);

// For a writer that appended lines to the index in place: `before` is the
// index's fstat just before the append, `after` just after it. A table that
// described the index as `before` showed it now describes it as `after`
// shows it, the appended lines being read from the index as they stand;
// only its header is rewritten, in place, and a reader that meets it half
// written finds its checksum wrong and reads the index instead. A table
// that described something else is left as it was, not used. Returns false
// when a table that described the index could not be kept true (it then no
// longer matches the index).
bool table_after_append(const std::string& index, const struct stat& before,
                        const struct stat& after);

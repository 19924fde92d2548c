// Looking a key up in an index through its table of names: only the
// distinct names are weighed, and the candidates come in their final order
// a page at a time, the first page as soon as its entries are known.
#pragma once

#include <sys/stat.h>

#include <memory>

#include "lookup/candidate_pages.h"
#include "lookup/read_status.h"
#include "lookup/use_keys.h"
#include "names/name_table.h"

// Looks the key `search` (cut and folded by schnipp) up in the index
// `filename` and puts its candidates, in qcmp's order, in `pages`: through
// the table beside the index when it has a usable one (see
// name_table::open), else by reading the index as read_index does. The
// answer is the same either way, byte for byte; a table found damaged while
// it is read is left, and the index read instead. Returns what read_index
// returns; `pages` is set on ok alone. `*through_table`, when asked, tells
// whether the table gave the answer. With `enough`, a reading of the index
// whole may stop once it has met that many candidates, as
// read_index_pages says: enough to tell none, one and several apart.
// With `keys`, a record of use, the candidates it gives a use come first
// among their equals in weight (used_first), whichever way they were found.
read_status look_up(const char* filename, const char* search,
                    std::unique_ptr<candidate_pages>& pages, bool* through_table = nullptr,
                    size_t enough = 0, const use_keys* keys = nullptr);

// The same over the index open as `fd` (at its start, `st` its fstat),
// which this call takes over, and its table as name_table::open found it
// usable for the index as `st` shows it (or null).
read_status look_up_in(int fd, const struct stat& st, std::unique_ptr<name_table> table,
                       const char* search, std::unique_ptr<candidate_pages>& pages,
                       bool* through_table = nullptr, size_t enough = 0,
                       const use_keys* keys = nullptr);

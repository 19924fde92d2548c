// The index narrowed to the entries the words name, written for zfncmp to
// read back: the jump's chooser shows exactly these, in zfncmp's order.
#pragma once

#include <vector>

#include "lookup/wgtpth.h"

// Writes `entries` to `fd` as an index that the lookup's reader turns back
// into exactly these entries (entry_writer). False when a write failed.
bool write_entries(const std::vector<const wgtpth*>& entries, int fd);

// A file that no one else can open and that goes with its last descriptor,
// holding `entries` as write_entries writes them: in memory, or else an
// unnamed file in the temporary folder. Returns its descriptor, open across
// exec and at offset 0 when opened anew by /dev/fd, or -1 when there is
// none or it cannot be written whole.
int narrowed_index(const std::vector<const wgtpth*>& entries);

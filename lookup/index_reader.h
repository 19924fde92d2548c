// Reading the index file into the ranked list of candidates.
#pragma once

#include <cstddef>

#include "lookup/ranked_list.h"

enum class read_status {
  ok,             // every line was read (a read error ends the file early)
  cannot_open,    // missing, unreadable, a directory or a device
  out_of_memory,  // the list could not hold every candidate; it is incomplete
};

constexpr size_t default_read_buffer = 256 * 1024;

// Reads the index `filename` line by line, weighs each entry against the key
// `search` (cut and folded by schnipp, any length) and adds every candidate
// to `list`, sorted best first. Entries that are no candidate are weighed and
// dropped: nothing of them is ever shown.
read_status read_index(const char* filename, const char* search, ranked_list& list);

// The same over an open descriptor, which stays open. `buffer_size` is the
// read buffer's size, at least max_path + 2 bytes; lines longer than it are
// taken piece by piece without holding them whole.
read_status read_index_fd(int fd, const char* search, ranked_list& list,
                          size_t buffer_size = default_read_buffer);

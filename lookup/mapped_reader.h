// Reading a regular file through a mapping, in parts side by side.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>

#include "lookup/parallel_reader.h"
#include "lookup/ranked_list.h"
#include "lookup/read_status.h"

// Maps the regular file `fd` as `at_open` (fstat of it, st_size > 0) shows
// it and reads it by `plan` (see read_index_parts), each part keeping no
// more than its window resident. Returns ok, out_of_memory, or read_error
// when the file did not stand still while it was read: reading the mapping
// faulted (the file was cut short under it, or its storage failed: no
// signal reaches the process), its bytes were seen to change, or the file
// is found afterwards not to be as `at_open` shows it (its size, its
// modification or change time moved). After a failure the list is empty.
// Returns nothing, with the list untouched, when the file cannot be
// mapped: it is then to be read as a stream.
std::optional<read_status> read_index_mapped(int fd, const struct stat& at_open, const char* search,
                                             ranked_list& list, const part_plan& plan);

// Reading a regular file through a mapping, in parts side by side.
#pragma once

#include <cstddef>
#include <optional>

#include "lookup/parallel_reader.h"
#include "lookup/ranked_list.h"
#include "lookup/read_status.h"

// Maps the first `size` bytes (size > 0: what fstat reported) of the
// regular file `fd` and reads them by `plan` (see read_index_parts), each
// part keeping no more than its window resident. Returns ok, out_of_memory,
// or read_error when reading the mapping faulted (the file was cut short
// under it, or its storage failed: no signal reaches the process) or the
// file is found shorter than `size` afterwards; after a failure the list is
// empty. Returns nothing, with the list untouched, when the file cannot be
// mapped: it is then to be read as a stream.
std::optional<read_status> read_index_mapped(int fd, size_t size, const char* search,
                                             ranked_list& list, const part_plan& plan);

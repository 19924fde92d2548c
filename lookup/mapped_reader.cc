#include "lookup/mapped_reader.h"

#include <sys/mman.h>

#include "lookup/fault_guard.h"
#include "lookup/file_state.h"

std::optional<read_status> read_index_mapped(int fd, const struct stat& at_open, const char* search,
                                             ranked_list& list, const part_plan& plan) {
  const size_t size = at_open.st_size;
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  read_status status;
  {
    fault_guard guard(data, size);
    if (!guard.armed()) {
      munmap(data, size);
      return std::nullopt;
    }
    status = read_index_parts({static_cast<const char*>(data), size, true}, search, list, plan);
    if (guard.faulted()) status = read_status::read_error;
  }
  munmap(data, size);
  // A file cut short within its last page reads as zeros there, without a
  // fault, and one rewritten in place reads as a mix of both: only its state
  // tells.
  if (status == read_status::ok && !unchanged_since(fd, at_open)) status = read_status::read_error;
  if (status != read_status::ok) list = ranked_list();
  return status;
}

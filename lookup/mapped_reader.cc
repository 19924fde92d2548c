/*
 * Maps an index file and has its parts read from memory, turning faults and a file cut short into
 * read errors.
 */
#include "lookup/mapped_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include "lookup/fault_guard.h"

std::optional<read_status> read_index_mapped(int fd, size_t size, const char* search,
                                             ranked_list& list, const part_plan& plan) {
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  read_status status;
  {
    fault_guard guard(data, size);
    if (!guard.armed()) {
      munmap(data, size);
      return std::nullopt;
    }
    // The `true` has pages dropped behind the reading, which needs `data` to be the start of the
    // mapping.
    status = read_index_parts({static_cast<const char*>(data), size, true}, search, list, plan);
    // A fault overrides whatever status the parts returned, even ok.
    if (guard.faulted()) status = read_status::read_error;
  }
  munmap(data, size);
  // Cut short within the last page, a file reads as zeros there, without a
  // fault.
  struct stat st;
  if (status == read_status::ok && (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size))
    status = read_status::read_error;
  if (status != read_status::ok) list = ranked_list();
  return status;
}

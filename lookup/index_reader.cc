#include "lookup/index_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "lookup/file_state.h"
#include "lookup/index_scanner.h"
#include "lookup/key_finder.h"
#include "lookup/mapped_reader.h"
#include "lookup/parallel_reader.h"
#include "lookup/wgtpth.h"

read_status read_index_from(index_source& in, const char* search, ranked_list& list,
                            size_t buffer_size, candidate_order order) {
  try {
    if (buffer_size < static_cast<size_t>(max_path) + 2) buffer_size = max_path + 2;
    auto buf = std::make_unique_for_overwrite<char[]>(buffer_size);
    index_scanner scanner(key_finder(search), list);
    size_t held = 0;  // bytes of an unfinished line at the front of buf
    for (;;) {
      ssize_t got = in.read(buf.get() + held, buffer_size - held);
      if (got == 0) break;
      if (got < 0) {
        // What was read may lack the very line sought.
        list = ranked_list();
        return read_status::read_error;
      }
      const char* begin = buf.get();
      const char* end = begin + held + got;
      const char* rest = begin;
      if (const void* lf = memrchr(begin + held, '\n', got)) {
        rest = static_cast<const char*>(lf) + 1;
        scanner.scan_lines(begin, rest);
      } else if (end - begin == static_cast<ptrdiff_t>(buffer_size)) {
        rest = scanner.scan_long_line(begin, end);
      }
      held = end - rest;
      // Nothing taken (a piece of a line too short to fill the buffer): the
      // bytes stay where they are, so that a pipe handing over a byte at a
      // time costs no more than one handing over the lot.
      if (rest != begin) memmove(buf.get(), rest, held);
    }
    scanner.scan_last_line(buf.get(), buf.get() + held);
    if (order == candidate_order::best_first) list.sort();
    return read_status::ok;
  } catch (const std::bad_alloc&) {
    list = ranked_list();
    return read_status::out_of_memory;
  }
}

int reading_threads(size_t file_size) {
  if (file_size < static_cast<size_t>(min_mapped_bytes)) return 1;
  return static_cast<int>(plan_parts(file_size).splits.size()) + 1;
}

read_status read_file_streamed(int fd, const struct stat& at_open, const char* search,
                               ranked_list& list, candidate_order order) {
  const off_t from = lseek(fd, 0, SEEK_CUR);
  const size_t expected = from >= 0 && from <= at_open.st_size ? at_open.st_size - from : 0;
  // A buffer larger than the file would never fill: a small index needs no
  // more than itself (the reading is the same whatever the buffer's size).
  fd_source in(fd);
  read_status status =
      read_index_from(in, search, list, std::min(default_read_buffer, expected + 1), order);
  // A file cut short or grown between two reads gives lines of no one state
  // of it; only the count and its state tell.
  if (status == read_status::ok &&
      (from < 0 || in.bytes_read() != expected || !unchanged_since(fd, at_open))) {
    list = ranked_list();
    status = read_status::read_error;
  }
  return status;
}

read_status read_index_fd(int fd, const char* search, ranked_list& list, candidate_order order) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fd_source in(fd);
    return read_index_from(in, search, list, default_read_buffer, order);
  }
  if (st.st_size >= min_mapped_bytes && lseek(fd, 0, SEEK_CUR) == 0) {
    part_plan plan = plan_parts(st.st_size);
    plan.order = order;
    if (auto status = read_index_mapped(fd, st, search, list, plan)) return *status;
  }
  return read_file_streamed(fd, st, search, list, order);
}

int open_index(const char* filename, struct stat& st) {
  // Opening a FIFO waits for a writer, for ever when none comes: it is
  // opened without waiting, and read as the stream it is, which without a
  // writer is an empty index.
  int fd = open(filename, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  // Only a file or a pipe holds an index; a directory or a device would read
  // as an empty or endless one and hide that the index is missing.
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

read_status read_index(const char* filename, const char* search, ranked_list& list,
                       candidate_order order) {
  struct stat st;
  int fd = open_index(filename, st);
  if (fd < 0) return read_status::cannot_open;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  read_status status = read_index_fd(fd, search, list, order);
  close(fd);
  return status;
}

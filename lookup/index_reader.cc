#include "lookup/index_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "lookup/key_finder.h"
#include "lookup/match.h"

namespace {

constexpr char ctrl_z = 0x1A;

// Weighs the lines of one buffer at a time. Only lines holding the key are
// looked at closely; the rest are passed over at the speed of the key search.
class index_scanner {
 public:
  index_scanner(const char* search, ranked_list& list) : key_(search), list_(list) {}

  // [begin, end) holds whole lines, the last one ending in its line feed.
  void scan_lines(const char* begin, const char* end) {
    if (key_.key().empty()) {
      // An empty key makes every entry a candidate.
      for (const char* s = begin; s < end;) {
        const char* lf = static_cast<const char*>(memchr(s, '\n', end - s));
        weigh_line(s, lf - s, true);
        s = lf + 1;
      }
      return;
    }
    for (const char* s = begin; const char* hit = key_.find(s, end);) {
      const void* before = memrchr(s, '\n', hit - s);
      const char* start = before ? static_cast<const char*>(before) + 1 : s;
      const char* lf = static_cast<const char*>(memchr(hit, '\n', end - hit));
      weigh_line(start, lf - start, true);
      s = lf + 1;
    }
  }

  // The whole pieces at the front of a line too long for the buffer: every
  // byte of [begin, end) belongs to the line, and at least one more follows.
  // Returns where the line goes on.
  const char* scan_long_line(const char* begin, const char* end) {
    while (end - begin > max_path) {
      if (key_.find(begin, begin + max_path)) weigh_piece(begin, max_path);
      begin += max_path;
    }
    return begin;
  }

  // The rest of the file after its last line feed.
  void scan_last_line(const char* begin, const char* end) {
    if (end > begin && end[-1] == ctrl_z) --end;
    if (end > begin) weigh_line(begin, end - begin, false);
  }

 private:
  // A line without its line feed, cut into entries as a 3000-byte line buffer
  // would take it: pieces of max_path bytes, the line end going with the last
  // piece.
  void weigh_line(const char* s, size_t n, bool ends_in_lf) {
    if (ends_in_lf && n && s[n - 1] == '\r') --n;
    for (; n >= static_cast<size_t>(max_path); s += max_path, n -= max_path)
      weigh_piece(s, max_path);
    if (ends_in_lf || n) weigh_piece(s, n);
  }

  void weigh_piece(const char* s, size_t n) {
    if (const void* nul = memchr(s, '\0', n)) n = static_cast<const char*>(nul) - s;
    int32_t weight = weigh_path(s, n, key_);
    if (weight < no_match) list_.add(s, n, weight);
  }

  key_finder key_;
  ranked_list& list_;
};

ssize_t read_some(int fd, char* buf, size_t n) {
  ssize_t got;
  do got = read(fd, buf, n);
  while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

read_status read_index_fd(int fd, const char* search, ranked_list& list, size_t buffer_size) {
  try {
    if (buffer_size < static_cast<size_t>(max_path) + 2) buffer_size = max_path + 2;
    auto buf = std::make_unique_for_overwrite<char[]>(buffer_size);
    index_scanner scanner(search, list);
    size_t held = 0;  // bytes of an unfinished line at the front of buf
    for (;;) {
      ssize_t got = read_some(fd, buf.get() + held, buffer_size - held);
      if (got <= 0) break;  // a read error ends the file as its end does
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
      memmove(buf.get(), rest, held);
    }
    scanner.scan_last_line(buf.get(), buf.get() + held);
    list.sort();
    return read_status::ok;
  } catch (const std::bad_alloc&) {
    return read_status::out_of_memory;
  }
}

read_status read_index(const char* filename, const char* search, ranked_list& list) {
  int fd = open(filename, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return read_status::cannot_open;
  // Only a file or a pipe holds an index; a directory or a device would read
  // as an empty or endless one and hide that the index is missing.
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
    close(fd);
    return read_status::cannot_open;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  read_status status = read_index_fd(fd, search, list);
  close(fd);
  return status;
}

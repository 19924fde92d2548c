#include "names/table_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "index/replaced_file.h"
#include "lookup/file_state.h"
#include "names/name_table.h"
#include "names/table_format.h"

namespace {

class replaced_sink : public table_sink {
 public:
  explicit replaced_sink(replaced_file& out) : out_(out) {}
  bool write(const char* p, size_t n) override { return out_.write(p, n); }

 private:
  replaced_file& out_;
};

// Whether `fd` is a file of this user's that no one else may write: a table
// a writer may keep.
bool own_file(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         !(st.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

build_status write_table_for(const std::string& index) {
  const std::string table = name_table::path_for(index);
  // Replacing a file keeps its mode: one that others may write, or that is
  // not ours, goes first.
  int old = open(table.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (old >= 0 ? !own_file(old) : errno == ELOOP) unlink(table.c_str());
  if (old >= 0) close(old);

  int fd = open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return build_status::failed;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return build_status::failed;
  }
  replaced_file out;
  build_status status = build_status::failed;
  if (out.open(table)) {
    replaced_sink sink(out);
    status = write_name_table(fd, st, sink);
    if (status == build_status::built && out.commit(false) == replaced_file::outcome::failed)
      status = build_status::failed;
  }
  close(fd);
  // The index will not fit a table until it shrinks: the next writers need
  // not try again and again.
  if (status == build_status::too_large) unlink(table.c_str());
  return status;
}

table_change table_after_change(const std::string& index, const struct stat& before,
                                const struct stat& after, off_t kept, uint64_t* tail) {
  const std::string table = name_table::path_for(index);
  int fd = open(table.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? table_change::none : table_change::stale;
  table_change change = restate_table(fd, before, after, kept, tail);
  close(fd);
  return change;
}

table_change restate_table(int fd, const struct stat& before, const struct stat& after, off_t kept,
                           uint64_t* tail) {
  struct stat st;
  table_header h;
  bool ok = own_file(fd) && fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof h &&
            pread(fd, &h, sizeof h, st.st_size - sizeof h) == static_cast<ssize_t>(sizeof h);
  if (!ok || memcmp(h.magic, table_magic, sizeof h.magic) != 0 || h.version != table_version ||
      h.checksum != header_checksum(h))
    return table_change::stale;
  table_header was = h;
  describe_index(was, before);
  was.checksum = header_checksum(was);
  // The table's entries lie where the change left the bytes alone, and what
  // follows them starts a line there still.
  if (memcmp(&was, &h, sizeof h) != 0 || kept < 0 || h.covered > static_cast<uint64_t>(kept) ||
      after.st_size < kept)
    return table_change::stale;
  describe_index(h, after);
  h.checksum = header_checksum(h);
  ok = pwrite(fd, &h, sizeof h, st.st_size - sizeof h) == static_cast<ssize_t>(sizeof h);
  if (ok && tail) *tail = after.st_size - h.covered;
  return ok ? table_change::kept : table_change::stale;
}

bool table_matches(const std::string& index) {
  int fd = open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool matches = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 name_table::open(name_table::path_for(index).c_str(), st) != nullptr;
  close(fd);
  return matches;
}

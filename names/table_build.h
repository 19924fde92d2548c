// Making the table of names of an index: the distinct last components of
// its entries and, for each, the entries that end in it, in the layout of
// table_format.h.
#pragma once

#include <sys/stat.h>

#include <cstddef>

enum class build_status {
  built,
  too_large,  // a count outgrows the table's fields: the index is to be read whole
  changed,    // the index did not stand still while it was read
  failed,     // no memory, a write error, or the index could not be mapped (errno)
};

// Where a table's bytes go, in one pass from the first to the last.
class table_sink {
 public:
  virtual ~table_sink() = default;
  // Returns false, with errno set, when the bytes could not be written.
  virtual bool write(const char* p, size_t n) = 0;
};

// Writes to `out` the table of the regular file `index_fd`, which
// `index_st` (its fstat) shows as it stands and which the table records as
// the index it describes. The entries are cut by the lookup's own reading
// rules. Nothing is written to the index; on any outcome but `built`, what
// went to `out` is no table.
build_status write_name_table(int index_fd, const struct stat& index_st, table_sink& out);

// A sink that writes to a descriptor.
class fd_sink : public table_sink {
 public:
  explicit fd_sink(int fd) : fd_(fd) {}
  bool write(const char* p, size_t n) override;

 private:
  int fd_;
};

// Opening the record's files as the lookup and the fold both take them:
// only regular files of the user's own, the sums mapped whole, and the
// part of the log that the sums do not hold yet.
#pragma once

#include <sys/stat.h>

#include <string>

#include "use/use_format.h"

// The file at `path` opened for reading, not through a link, when it is a
// regular file that the user (or root) owns and no one else may write;
// else -1. Its fstat goes in `st`.
int open_own(const std::string& path, struct stat& st);

// The sums' file of a record, mapped for as long as the object lives; a
// file that open_own refuses, or of another layout, leaves it empty.
class mapped_sums {
 public:
  explicit mapped_sums(const std::string& folded);
  ~mapped_sums();
  mapped_sums(const mapped_sums&) = delete;
  mapped_sums& operator=(const mapped_sums&) = delete;

  const use_view& view() const { return view_; }

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  use_view view_;
};

// The identity of the open log `fd`, as `st` (its fstat) shows it.
log_id id_of(int fd, const struct stat& st);

// The log's visits that `sums` does not hold, for the log `id` as `log_st`
// shows it: where they start in it, the time the first of them follows
// (NaN when unknown) and the time of the last (the log's modification,
// no later than `now` nor earlier than the start).
struct unfolded {
  uint64_t from;
  double since, until;
};
unfolded unfolded_part(const use_view& sums, const log_id& id, const struct stat& log_st,
                       double now);

// Reads bytes [from, to) of `fd` into `out`; false when they cannot all be
// read.
bool read_range(int fd, uint64_t from, uint64_t to, std::string& out);

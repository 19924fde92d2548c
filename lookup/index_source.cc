/*
 * Implements two byte sources behind one read call: one wraps read(2), the other replays memory in
 * chosen piece sizes and can fail at a set offset.
 */
#include "lookup/index_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

ssize_t fd_source::read(char* buf, size_t n) {
  ssize_t got;
  do got = ::read(fd_, buf, n);
  while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  bytes_ += got;
  return got;
}

ssize_t memory_source::read(char* buf, size_t n) {
  if (at_ >= fail_at_) {
    errno = EIO;
    return -1;
  }
  if (at_ == bytes_.size()) return 0;
  if (piece_left_ == 0) {
    if (pieces_.empty()) {
      piece_left_ = bytes_.size() - at_;
    } else {
      piece_left_ = std::max<size_t>(pieces_[piece_], 1);
      piece_ = (piece_ + 1) % pieces_.size();
    }
  }
  // With pieces {3, 0} and a 2-byte buffer, reads of a long enough input return 2, 1, 1, then 2
  // bytes.
  n = std::min({n, piece_left_, bytes_.size() - at_, fail_at_ - at_});
  memcpy(buf, bytes_.data() + at_, n);
  at_ += n;
  piece_left_ -= n;
  return static_cast<ssize_t>(n);
}

// Where the streaming index reader takes its bytes from.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

class index_source {
 public:
  virtual ~index_source() = default;

  // Copies up to `n` (at least 1) bytes into `buf`. Returns how many, 0 at
  // the end of the index, or -1 when reading failed: the index cannot be
  // read whole, and what came before must not be taken for all of it.
  virtual ssize_t read(char* buf, size_t n) = 0;
};

// An open file, pipe or socket, read with read(2) from its current offset.
// The descriptor stays the caller's.
class fd_source : public index_source {
 public:
  explicit fd_source(int fd) : fd_(fd) {}
  ssize_t read(char* buf, size_t n) override;

  // How many bytes the reads have handed out.
  size_t bytes_read() const { return bytes_; }

 private:
  int fd_;
  size_t bytes_ = 0;
};

// Bytes in memory, handed out in pieces as a pipe would: each read ends at
// the end of a piece or of the caller's buffer, whichever comes first. The
// piece sizes are taken from `pieces` in turn, over again from the start
// when they run out (none: the bytes are one piece). Once `fail_at` bytes
// have been handed out, every further read fails, as a file system that went
// away would; fail_at == bytes.size() fails where the end would be.
class memory_source : public index_source {
 public:
  static constexpr size_t never = static_cast<size_t>(-1);

  explicit memory_source(std::string_view bytes, std::vector<size_t> pieces = {},
                         size_t fail_at = never)
      : bytes_(bytes), pieces_(std::move(pieces)), fail_at_(fail_at) {}
  ssize_t read(char* buf, size_t n) override;

 private:
  std::string_view bytes_;
  std::vector<size_t> pieces_;  // sizes; a zero is taken as one
  size_t fail_at_;
  size_t at_ = 0;          // bytes handed out
  size_t piece_ = 0;       // index into pieces_ of the current piece
  size_t piece_left_ = 0;  // bytes of the current piece not yet handed out
};

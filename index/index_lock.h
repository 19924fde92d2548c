// The lock that keeps two rewrites of the index from losing each other's
// lines: flock on the index's folder, which a rewrite does not replace. The
// zfn program takes the same lock and hands it down to the scanner.
#pragma once

#include <string>

class index_lock {
 public:
  index_lock() = default;
  index_lock(const index_lock&) = delete;
  index_lock& operator=(const index_lock&) = delete;
  // Releases the lock if this object took it.
  ~index_lock();

  enum class state { taken, busy, failed };

  // Takes the lock of the folder of `index`, waiting up to `wait_ms` for
  // another holder to let go. With `inherited`, a lock that this process
  // already holds through a descriptor it was given (by zfn, which runs the
  // scan under its lock) counts as taken. `busy` when the wait ran out;
  // `failed` with errno set when the folder cannot be opened.
  state take(const std::string& index, int wait_ms, bool inherited);

 private:
  int fd_ = -1;
};

// The lock that keeps two rewrites of the index from losing each other's
// lines: flock on INDEX.lock, a file beside the index that only its user can
// open (mode 600), so that no other user can hold it. The lock file is never
// replaced, unlike the index.
#pragma once

#include <sys/types.h>

#include <string>

// The lock file of the index `index`.
std::string lock_path(const std::string& index);

class index_lock {
 public:
  index_lock() = default;
  index_lock(const index_lock&) = delete;
  index_lock& operator=(const index_lock&) = delete;
  // Lets the lock go, if this object took it.
  ~index_lock();

  enum class state { taken, busy, failed };

  // Takes the lock of `index` (in a folder that check_index found the
  // user's own), making the lock file when there is none, of mode 600, so
  // that no other user but root can hold it. A holder is waited for up to
  // `wait_ms`, then busy; the message names the holder where it can be seen
  // among the user's processes. A lock that this process holds already,
  // through a descriptor it was given (a script that holds it around
  // several commands), counts as taken. `busy` and `failed` set `why`, to
  // follow "the index is unchanged: ".
  state take(const std::string& index, int wait_ms, std::string& why);

 private:
  int fd_ = -1;
};

// The process that took the flock of the file (`dev`, `ino`), as the kernel
// lists it in the lock table `locks` (the text of /proc/locks); 0 when none
// is listed. It may have ended since, while a child it gave the descriptor
// to holds the lock on, and its pid may be another process's by then.
pid_t lock_holder(const std::string& locks, dev_t dev, ino_t ino);

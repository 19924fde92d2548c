// Telling whether a file changed between two moments of reading it.
#pragma once

#include <sys/stat.h>

// Whether `now` shows the file that `was` showed, as it stood then: the same
// device and inode, size, modification time and change time. Every write,
// cut or growth of the file moves its change time; on kernels whose change
// times are fine-grained once read (multigrain time stamps), even a write in
// the same clock tick as the stat that took `was`.
inline bool same_file_state(const struct stat& was, const struct stat& now) {
  return was.st_dev == now.st_dev && was.st_ino == now.st_ino && was.st_size == now.st_size &&
         was.st_mtim.tv_sec == now.st_mtim.tv_sec && was.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
         was.st_ctim.tv_sec == now.st_ctim.tv_sec && was.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

// Whether the file open as `fd` still stands as `was` shows it; false when
// it cannot be asked.
inline bool unchanged_since(int fd, const struct stat& was) {
  struct stat now;
  return fstat(fd, &now) == 0 && same_file_state(was, now);
}

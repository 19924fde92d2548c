// A file replaced as a whole: the new content goes to a temporary file beside
// it, renamed into place when complete, so that a reader sees the old file or
// the new, never a part. Content equal to the old is not written at all.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

class replaced_file {
 public:
  replaced_file() = default;
  replaced_file(const replaced_file&) = delete;
  replaced_file& operator=(const replaced_file&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~replaced_file();

  // Creates the temporary file beside `target`, which is left alone, with
  // the mode of `target`, or readable by its owner only when there is none.
  // The new content begins with `volatile_prefix`, which is not compared
  // with the old (see commit). A `durable` file is flushed to the disk before
  // it is put in place (commit's `durable` then costs little). Returns false
  // with errno set when the file cannot be created.
  bool open(const std::string& target, std::string_view volatile_prefix = {}, bool durable = false);

  // Appends to the new content. Returns false with errno set on a write
  // error, which stays: commit() then fails too.
  bool write(const char* p, size_t n);

  // Takes the first `n` bytes of the old content as the new content's, as
  // they stand, without reading them; call it before anything is written.
  // Returns false, with errno EIO, when the old file could not be opened or
  // holds fewer bytes: commit() then fails too, as the new content would
  // lack a part of the old.
  bool keep_old(off_t n) {
    if (n > 0 && (old_fd_ < 0 || n > old_size_)) {
      failed_ = true;
      errno_ = errno = EIO;
      return false;
    }
    same_ = n;
    return true;
  }

  // Drops the new content written so far, to write it again from the start
  // into the same temporary file. Returns false with errno set when that
  // fails; the file is then removed.
  bool rewind();

  enum class outcome { failed, replaced, unchanged, patched };

  // Puts the new content in place: renamed over the target (`replaced`,
  // flushed to the disk first when `durable`), or, when it equals the old
  // content byte for byte, nothing is written (`unchanged`) or, when only
  // the volatile prefix differs, that prefix is written over the old file's
  // (`patched`). With `mtime`, the new content has that modification time
  // from the moment it is in place. `failed` sets errno and leaves the
  // target as it was.
  outcome commit(bool durable, const struct timespec* mtime = nullptr);

  // The descriptor of the file that holds the new content once commit()
  // succeeded (the old file when unchanged or patched), for its time stamps;
  // -1 otherwise. Closed by the destructor.
  int committed_fd() const { return done_fd_; }

  // The temporary file's name, for a signal handler to unlink; empty when
  // there is none.
  const char* temp_name() const { return temp_.c_str(); }

 private:
  bool diverge();
  bool open_old();
  // The buffer of comparisons and copies, made at its first use; null when
  // there is no memory for it.
  char* piece();
  // Closes and removes the temporary file; errno stays as it was.
  void discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;       // the temporary file
  int old_fd_ = -1;   // the target as it was, while the new content equals it
  int done_fd_ = -1;  // see committed_fd
  off_t old_size_ = 0;
  off_t same_ = 0;         // bytes known equal to the old content
  bool diverged_ = false;  // the temporary file holds the new content so far
  bool failed_ = false;
  bool durable_ = false;
  int errno_ = 0;
  std::string prefix_;
  std::unique_ptr<char[]> piece_;
};

// Holds the signals that end a process by default (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) for as long as it lives, for a replacement that must not be cut
// short between the making of its temporary file and its commit or discard:
// a signal that comes meanwhile ends the process once the object goes. Make
// it before the replaced_file, so that it goes after.
class ending_signals_held {
 public:
  ending_signals_held();
  ~ending_signals_held();
  ending_signals_held(const ending_signals_held&) = delete;
  ending_signals_held& operator=(const ending_signals_held&) = delete;

 private:
  sigset_t old_;
};

// Removes the temporary files that replaced_file made beside `target` and
// that no live process holds: what a killed writer left behind. Call it
// under the lock of the target's folder.
void remove_dead_temps(const std::string& target);

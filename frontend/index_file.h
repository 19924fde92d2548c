// A new index written beside the old one and renamed into place, so that a
// reader sees the old index or the new, never a part.
#pragma once

#include <cstdio>
#include <string>

class index_file {
 public:
  index_file() = default;
  index_file(const index_file&) = delete;
  index_file& operator=(const index_file&) = delete;
  // Removes the new file unless commit() succeeded.
  ~index_file();

  // Creates the new file beside `index`, which is left alone, with the mode
  // of `index`, or readable by its owner only when there is none yet.
  // Returns false with errno set when it cannot be created.
  bool open(const std::string& index);

  // The stream to write the lines to; owned by this object.
  FILE* out() const { return out_; }

  // The new file's name, for a signal handler to unlink; empty when none.
  const char* temp_name() const { return temp_.c_str(); }

  // Flushes the lines to the disk and renames the new file over `index`.
  // Returns false with errno set on any write error; the new file is then
  // removed and `index` is left as it was.
  bool commit();

 private:
  void discard();

  std::string index_;
  std::string temp_;
  FILE* out_ = nullptr;
};

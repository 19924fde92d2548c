// The scan's progress line on a terminal: directories found so far and the
// one being read, redrawn a few times a second.
#pragma once

#include <locale.h>

#include <string>
#include <string_view>

class progress {
 public:
  // Draws on `fd` only when it is a terminal; otherwise every call is a no-op.
  explicit progress(int fd);
  ~progress();
  progress(const progress&) = delete;
  progress& operator=(const progress&) = delete;

  // Notes that `dirs` directories are found and `path` is being read; redraws
  // when the last drawing is old enough. Cheap enough to call per directory.
  void tick(long dirs, std::string_view path) {
    if (on_tty_ && (++calls_ & 63) == 0) maybe_draw(dirs, path);
  }
  // The same for a path not yet measured, which is measured only to draw.
  void tick(long dirs, const char* path) {
    if (on_tty_ && (++calls_ & 63) == 0) maybe_draw(dirs, path);
  }

  // Erases the line, so that what is written next starts on a clean line.
  void clear();

  // The bytes that erase the line, for a signal handler to write(2) as is.
  static constexpr std::string_view erase = "\r\033[K";

 private:
  void maybe_draw(long dirs, std::string_view path);
  void draw(long dirs, std::string_view path);

  int fd_;
  bool on_tty_;
  // The user's character type, for the drawing alone: the walk matches its
  // names byte for byte, whatever the locale.
  locale_t ctype_ = locale_t(0);
  bool utf8_ = false;
  bool drawn_ = false;
  unsigned calls_ = 0;
  long long next_ns_ = 0;
};

// The line that draws `dirs` and as much of the end of `path` as fits in
// `columns` columns, with the bytes of `path` shown as the chooser shows
// them where `utf8` (the character type in use is then a UTF-8 one), as
// printable ASCII or '?' where not.
std::string progress_line(long dirs, std::string_view path, int columns, bool utf8);

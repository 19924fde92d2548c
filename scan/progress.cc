#include "scan/progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr long long redraw_ns = 100'000'000;

long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

int columns(int fd) {
  winsize ws;
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

progress::progress(int fd) : fd_(fd), on_tty_(isatty(fd)) {}

// Reading the clock for every directory would show in the walk's cost: the
// callers come here once in 64.
void progress::maybe_draw(long dirs, std::string_view path) {
  long long now = now_ns();
  if (now < next_ns_) return;
  next_ns_ = now + redraw_ns;
  draw(dirs, path);
}

void progress::draw(long dirs, std::string_view path) {
  std::string line(erase);
  line += std::to_string(dirs) + " directories  ";
  // The last column stays free: writing it makes some terminals wrap.
  size_t room = columns(fd_) - 1;
  size_t used = line.size() - erase.size();
  if (used < room) {
    room -= used;
    if (path.size() > room) {
      path = path.substr(path.size() - room);
      while (!path.empty() && (path[0] & 0xc0) == 0x80) path.remove_prefix(1);
    }
    // A name is data: a control byte in it must not reach the terminal as a
    // command.
    for (unsigned char c : path) line += c < 0x20 || c == 0x7f ? '?' : char(c);
  }
  if (write(fd_, line.data(), line.size()) > 0) drawn_ = true;
}

void progress::clear() {
  if (!drawn_) return;
  if (write(fd_, erase.data(), erase.size()) < 0) {
    // A terminal that has gone away needs no clean line.
  }
  drawn_ = false;
}

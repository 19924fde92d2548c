#include "scan/progress.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "text/glyph.h"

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

progress::progress(int fd) : fd_(fd), on_tty_(isatty(fd)) {
  if (!on_tty_) return;
  ctype_ = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  utf8_ = ctype_ && strcmp(nl_langinfo_l(CODESET, ctype_), "UTF-8") == 0;
}

progress::~progress() {
  if (ctype_) freelocale(ctype_);
}

// Reading the clock for every directory would show in the walk's cost: the
// callers come here once in 64.
void progress::maybe_draw(long dirs, std::string_view path) {
  long long now = now_ns();
  if (now < next_ns_) return;
  next_ns_ = now + redraw_ns;
  draw(dirs, path);
}

void progress::draw(long dirs, std::string_view path) {
  locale_t was = ctype_ ? uselocale(ctype_) : locale_t(0);
  std::string line = progress_line(dirs, path, columns(fd_), utf8_);
  if (was) uselocale(was);
  if (write(fd_, line.data(), line.size()) > 0) drawn_ = true;
}

std::string progress_line(long dirs, std::string_view path, int columns, bool utf8) {
  std::string line(progress::erase);
  line += std::to_string(dirs) + " directories  ";
  // The last column stays free: writing it makes some terminals wrap.
  const int room = columns - 1 - int(line.size() - progress::erase.size());
  if (room <= 0) return line;
  // A name is data: a control byte in it, or one that is no character, must
  // not reach the terminal as a command. They show as the chooser shows
  // them, as glyphs of code page 437; without UTF-8, as '?'.
  std::vector<std::string> shown;
  std::vector<int> widths;
  for (size_t at = 0; at < path.size();) {
    glyph g = next_glyph(path.data() + at, int(path.size() - at), utf8);
    std::string s;
    if (!utf8)
      s = g.ch >= 0x20 && g.ch < 0x7f ? std::string(1, char(g.ch)) : "?";
    else
      put_utf8(s, g.ch);
    shown.push_back(std::move(s));
    widths.push_back(g.width);
    at += g.len;
  }
  // The end of the path, as much of it as fits.
  size_t from = shown.size();
  for (int used = 0; from > 0 && used + widths[from - 1] <= room; --from) used += widths[from - 1];
  for (size_t i = from; i < shown.size(); ++i) line += shown[i];
  return line;
}

void progress::clear() {
  if (!drawn_) return;
  if (write(fd_, erase.data(), erase.size()) < 0) {
    // A terminal that has gone away needs no clean line.
  }
  drawn_ = false;
}

/*
 * Runs the console without a terminal, on the shared screen model. A test calls mem_setup, queues
 * its events and runs the code under test; each read_kbd records the screen and then hands out the
 * next event. The records, the flags and the remaining script live in one static object that the
 * next mem_setup clears.
 */
#include "chooser/console/mem_face.h"

#include <algorithm>
#include <clocale>
#include <deque>

#include "text/glyph.h"
#include "chooser/console/grid.h"

namespace {

struct {
  std::deque<mem_event> keys;
  std::vector<mem_shot> reads;
  // The cells of shots let go, for the next ones: a fuzzer takes thousands.
  std::vector<std::vector<cell>> spare;
  // Only the pointer is kept, so the text must outlive its use by v_open.
  const char* refuse = nullptr;
  bool overrun = false, taken = false;
  int closes = 0;
} mem;

// The screen now, with its cells in `cells`.
mem_shot shot(std::vector<cell> cells) {
  const screen& s = the_screen();
  // Assigning into a recycled vector reuses its storage when that is large enough.
  cells.assign(s.cells.begin(), s.cells.end());
  return {s.width,
          s.height,
          std::move(cells),
          std::min(s.x, s.width - 1),
          std::min(s.y, s.height - 1),
          s.cstart,
          s.cend,
          s.visible,
          s.attr};
}

}  // namespace

std::string mem_shot::text(int y, int x, int n) const {
  if (n < 0) n = width - x;
  std::string out;
  for (int i = x; i < x + n && i < width; ++i)
    if (char32_t c = at(i, y).ch) put_utf8(out, c);
  return out;
}

void mem_setup(int width, int height, bool utf8) {
  mem.keys.clear();
  // The cells are moved out before the list is cleared, or their storage would be freed with it.
  for (mem_shot& s : mem.reads) mem.spare.push_back(std::move(s.cells));
  mem.reads.clear();
  mem.refuse = nullptr;
  mem.overrun = mem.taken = false;
  mem.closes = 0;
  if (utf8) setlocale(LC_CTYPE, "C.UTF-8");
  screen_reset(width, height);
  // Must follow screen_reset, which replaces the whole screen and with it this flag.
  the_screen().utf8 = utf8;
  v_init();
}

void mem_keys(std::vector<mem_event> keys) {
  mem.keys.assign(keys.begin(), keys.end());
}
void mem_refuse(const char* why) {
  mem.refuse = why;
}

mem_shot mem_now() {
  return shot({});
}

const std::vector<mem_shot>& mem_reads() {
  return mem.reads;
}
bool mem_overrun() {
  return mem.overrun;
}
bool mem_taken() {
  return mem.taken;
}
int mem_closes() {
  return mem.closes;
}

void v_init() {}

const char* v_open() {
  if (mem.refuse) return mem.refuse;
  mem.taken = true;
  return nullptr;
}

void v_close() {
  // A close without a successful open, or a second one, is not counted.
  if (!mem.taken) return;
  mem.taken = false;
  ++mem.closes;
}

int read_kbd() {
  std::vector<cell> cells;
  if (!mem.spare.empty()) {
    cells = std::move(mem.spare.back());
    mem.spare.pop_back();
  }
  // Recorded before the event is applied, so at a resize the shot still has the old size.
  mem.reads.push_back(shot(std::move(cells)));
  if (mem.keys.empty()) {
    mem.overrun = true;
    return key_esc;
  }
  mem_event e = mem.keys.front();
  mem.keys.pop_front();
  if (e.key == v_redraw) screen_resize(e.width, e.height);
  return e.key;
}

// The v_ operations that work on the screen model alone, the same for both
// faces.
#include "chooser/console/grid.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/glyph.h"

namespace {

screen scr;

int side(int n) {
  return std::clamp(n, 1, max_side);
}

void touch(screen& s, int y) {
  s.dirty[y] = 1;
}

// Before the cell at (x, y) is overwritten: the other half of a wide
// character there becomes a blank, so no half is left behind.
void unpair(screen& s, int x, int y) {
  cell* row = &s.cells[y * s.width];
  if (row[x].ch == 0 && x > 0)
    row[x - 1].ch = U' ';
  else if (x + 1 < s.width && row[x + 1].ch == 0)
    row[x + 1].ch = U' ';
}

void put(screen& s, char32_t ch, int width) {
  if (s.y >= s.height || s.x >= s.width) {
    s.x = std::min(s.x + width, s.width);
    return;
  }
  if (width == 2 && s.x + 1 == s.width) {
    // Half a character cannot be shown: the last column stays blank.
    ch = U' ';
    width = 1;
  }
  unpair(s, s.x, s.y);
  if (width == 2) unpair(s, s.x + 1, s.y);
  cell* at = &s.cells[s.y * s.width + s.x];
  at[0] = {ch, s.attr};
  if (width == 2) at[1] = {0, s.attr};
  touch(s, s.y);
  s.x += width;
}

void put_byte(screen& s, unsigned char c) {
  if (c != '\n') return put(s, cp437(c), 1);
  s.x = 0;
  s.y = std::min(s.y + 1, s.height);
}

}  // namespace

screen& the_screen() {
  return scr;
}

void screen_reset(int width, int height) {
  scr = screen{};
  scr.width = side(width);
  scr.height = side(height);
  scr.cells.assign(size_t(scr.width) * scr.height, blank_cell);
  scr.dirty.assign(scr.height, 1);
}

void screen_resize(int width, int height) {
  width = side(width);
  height = side(height);
  std::vector<cell> cells(size_t(width) * height, blank_cell);
  int w = std::min(width, scr.width), h = std::min(height, scr.height);
  for (int y = 0; y < h; ++y) {
    std::copy_n(&scr.cells[y * scr.width], w, &cells[y * width]);
    // A wide character cut by the new right edge goes as a whole.
    if (w < scr.width && scr.cells[y * scr.width + w].ch == 0) cells[y * width + w - 1].ch = U' ';
  }
  scr.cells.swap(cells);
  scr.width = width;
  scr.height = height;
  scr.dirty.assign(height, 1);
  scr.x = std::min(scr.x, width - 1);
  scr.y = std::min(scr.y, height - 1);
}

void v_dimen(int* width, int* height) {
  *width = scr.width;
  *height = scr.height;
}

// Of n cells from (x, y) on, the part [*first, *last) lies on the screen,
// from its cell `*at` on.
void on_screen(int x, int y, int n, long* at, long* first, long* last) {
  long from = long(y) * scr.width + x, size = long(scr.cells.size());
  n = std::max(n, 0);
  *first = std::clamp(-from, 0L, long(n));
  *last = std::clamp(size - from, *first, long(n));
  *at = from + *first;
}

void v_getline(cell* buf, int x, int y, int n) {
  long at, first, last;
  on_screen(x, y, n, &at, &first, &last);
  std::fill(buf, buf + first, blank_cell);
  if (first < last) std::copy_n(scr.cells.data() + at, last - first, buf + first);
  std::fill(buf + last, buf + std::max(n, 0), blank_cell);
}

void v_putline(const cell* buf, int x, int y, int n) {
  long at, first, last;
  on_screen(x, y, n, &at, &first, &last);
  if (first == last) return;
  std::copy(buf + first, buf + last, scr.cells.data() + at);
  for (long row = at / scr.width; row <= (at + last - first - 1) / scr.width; ++row)
    touch(scr, int(row));
}

void v_getctype(int* start, int* end) {
  *start = scr.cstart;
  *end = scr.cend;
}

void v_ctype(int start, int end) {
  scr.cstart = start;
  scr.cend = end;
  scr.visible = true;
}

void v_hidecursor() {
  scr.visible = false;
}

void v_getxy(int* x, int* y) {
  *x = std::min(scr.x, scr.width - 1);
  *y = std::min(scr.y, scr.height - 1);
}

void v_gotoxy(int x, int y) {
  if (x < 0 || x >= scr.width || y < 0 || y >= scr.height) return;
  scr.x = x;
  scr.y = y;
}

void v_attrib(int a) {
  scr.attr = uint8_t(a);
}

void v_printf(const char* format, ...) {
  char small[256];
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  std::string big;
  const char* text = small;
  if (n >= int(sizeof small)) {
    big.resize(size_t(n) + 1);
    vsnprintf(big.data(), big.size(), format, again);
    text = big.data();
  }
  va_end(again);
  for (int i = 0; i < n; ++i) put_byte(scr, static_cast<unsigned char>(text[i]));
}

void v_putc(int c) {
  put_byte(scr, static_cast<unsigned char>(c));
}

int v_textfit(const char* s, int cols) {
  // No glyph takes more than 4 bytes, nor less than a column.
  int n = int(strnlen(s, size_t(std::max(cols, 0)) * 4 + 4)), i = 0, used = 0;
  while (i < n) {
    glyph g = next_glyph(s + i, n - i, scr.utf8);
    if (used + g.width > cols) break;
    used += g.width;
    i += g.len;
  }
  return i;
}

void v_puttext(const char* s, int n, int cols) {
  int i = 0, used = 0;
  while (i < n) {
    glyph g = next_glyph(s + i, n - i, scr.utf8);
    if (used + g.width > cols) break;
    put(scr, g.ch, g.width);
    used += g.width;
    i += g.len;
  }
  for (; used < cols; ++used) put(scr, U' ', 1);
}

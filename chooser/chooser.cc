#include "chooser/chooser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "chooser/console/console.h"
#include "chooser/page.h"

namespace {

constexpr int frame_attr = 0x1E;  // yellow on blue
const char title[] = "Zuvanto Folder Navigator v2.21";

const char no_memory[] = "Not enough memory to show the directory chooser";
const char no_page[] = "The index changed while the chooser was open: look it up again";

struct chooser {
  candidate_pages* pages = nullptr;
  const wgtpth* wp = nullptr;  // the page's candidates: wp[0] is candidate topi
  int left = 0;                // candidates known from topi on, as many as the page and one more
  char* path = nullptr;        // the result buffer
  int topi = 0;                // index of the page's first entry
  bool changed = true;         // the page must be drawn before the next key
  int acty = 0;                // the row the next line goes to
  int width = 0, height = 0;
  frame f{};                             // the frame at this size
  std::unique_ptr<cell[]> screenbuffer;  // the screen as the chooser found it
  int cstart = 0, cend = 0, cx = 0, cy = 0;
  int on_page = 0;  // entries of the page drawn
  int shown = 0;    // of those, the ones whose number is on the screen
  choice done = choice::cancelled;
  const char* why = nullptr;  // when unavailable
};

// The page from topi asked of the candidates, with the one after it that
// tells whether another page follows; false when they cannot be had.
bool fetch(chooser& c) {
  const int known = c.pages->count_upto(c.topi + page + 1);
  if (known < c.topi) return false;
  c.left = known - c.topi;
  // Without candidates the frame is drawn empty.
  c.wp = c.left ? c.pages->page(c.topi, std::min(page, c.left)) : nullptr;
  return c.wp || !c.left;
}

// The layer ignores a move off the screen, and a line drawn after it would
// land behind the previous one: what does not fit is left out instead.
bool at(const chooser& c, int x, int y) {
  if (x >= c.width || y >= c.height) return false;
  v_gotoxy(x, y);
  return true;
}

void rule(int n) {
  while (n-- > 0) v_putc(box_horizontal);
}

// A border line from corner to corner. The top one holds the title between
// two tees, in the middle (the odd column to its right); a frame too narrow
// for the whole title shows as much of it as fits.
void border(chooser& c, unsigned char first, unsigned char last, bool titled) {
  if (at(c, frame_left, c.acty)) {
    v_putc(first);
    int inner = c.f.right - frame_left - 1;
    if (titled) {
      int n = std::min(int(strlen(title)), inner - 2), before = (inner - n - 2) / 2;
      rule(before);
      v_putc(box_rtee);
      v_printf("%.*s", n, title);
      v_putc(box_ltee);
      inner -= before + n + 2;
    }
    rule(inner);
    v_putc(last);
  }
  ++c.acty;
}

// The index separates components with backslashes; the screen shows this
// system's separator. A backslash is never part of a longer character, and
// the bytes picked stay the index's.
void put_path_text(const char* str, int n, int field) {
  char text[4 * widest_field];  // a character takes a column or more, and 4 bytes at most
  for (int i = 0; i < n; ++i) text[i] = str[i] == '\\' ? '/' : str[i];
  v_puttext(text, n, field);
}

// One line per started field of the path, and at least one; an entry taller
// than the frame, alone on its page, stops at the frame's last row.
void draw_entry(chooser& c, int i) {
  const char* str = c.wp[i].path;
  bool flag = false;  // the first line is drawn: the rest continue it
  do {
    if (c.acty > frame_top + c.f.rows) return;
    int n = v_textfit(str, c.f.field);
    if (at(c, frame_left, c.acty)) {
      v_putc(box_vertical);
      if (!flag) {
        v_printf(" %1i. ", i + 1);
        if (c.width > frame_left + 2) c.shown = i + 1;
      } else {
        v_printf("    ");
      }
      put_path_text(str, n, c.f.field);
      v_putc(' ');
      v_putc(box_vertical);
    }
    flag = true;
    ++c.acty;
    str += n;
    if (n == 0) break;
  } while (*str);
}

// False, with nothing drawn, when the page cannot be had.
bool chooser_draw(chooser& c) {
  if (!fetch(c)) return false;
  v_putline(c.screenbuffer.get(), 0, 0, c.width * c.height);
  c.acty = frame_top;
  c.shown = 0;
  c.on_page = page_length(c.wp, std::min(page, c.left), c.f);
  border(c, box_top_left, box_top_right, true);
  for (int i = 0; i < c.on_page; ++i) draw_entry(c, i);
  border(c, box_bottom_left, box_bottom_right, false);
  if (c.on_page < c.left && at(c, c.f.right, c.acty - 2)) v_putc(arrow_down);
  if (c.topi > 0 && at(c, c.f.right, frame_top + 1)) v_putc(arrow_up);
  return true;
}

// The start of the page before the one at topi: the pages follow one
// another from the first candidate on, as the window's size cuts them now.
bool page_before(chooser& c) {
  const int i = c.topi - 1;
  const int known = c.pages->count_upto(i + page);
  const wgtpth* all = known > i ? c.pages->page(0, known) : nullptr;
  if (!all) return false;
  c.topi = page_start(all, known, i, c.f);
  return true;
}

// Takes the new size: the saved screen keeps what lies on both sizes, and
// is blank where the screen grew.
bool resize(chooser& c) {
  int width, height;
  v_dimen(&width, &height);
  std::unique_ptr<cell[]> saved(new (std::nothrow) cell[size_t(width) * height]);
  if (!saved) return false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      saved[y * width + x] =
          x < c.width && y < c.height ? c.screenbuffer[y * c.width + x] : blank_cell;
  c.screenbuffer = std::move(saved);
  c.width = width;
  c.height = height;
  // The page still begins with the entry that was first: what follows it is
  // what fits at the new size.
  c.f = frame_of(width, height);
  c.changed = true;
  return true;
}

// Picks entry i of the page.
void pick(chooser& c, int i) {
  size_t n = strnlen(c.wp[i].path, max_path);
  memcpy(c.path, c.wp[i].path, n);
  c.path[n] = '\0';
  c.done = choice::picked;
}

// Acts on one key; returns true once the chooser is done: picked,
// cancelled, or unable to go on.
bool chooser_key(chooser& c, int k) {
  switch (k) {
    case v_redraw:
      if (resize(c)) return false;
      c.done = choice::unavailable;
      c.why = no_memory;
      return true;
    // Whole pages, and never past either end.
    case key_up:
    case key_pgup:
      if (c.topi > 0) {
        if (!page_before(c)) {
          c.done = choice::unavailable;
          c.why = no_page;
          return true;
        }
        c.changed = true;
      }
      return false;
    case key_down:
    case key_pgdn:
      if (c.on_page < c.left) {
        c.topi += c.on_page;
        c.changed = true;
      }
      return false;
    case key_esc:
    case '0':
    case key_ctrl_c:
      c.done = choice::cancelled;
      return true;
  }
  // A number only picks what the screen shows it beside.
  int digit = k == key_enter ? 1 : k - '0';
  if (digit < 1 || digit > c.shown) return false;
  pick(c, digit - 1);
  return true;
}

}  // namespace

choice choose(candidate_pages& pages, char* path, const char** why) {
  path[0] = '\0';
  if (const char* reason = v_open()) {
    *why = reason;
    return choice::unavailable;
  }
  chooser c;
  c.pages = &pages;
  c.path = path;
  v_dimen(&c.width, &c.height);
  c.f = frame_of(c.width, c.height);
  c.screenbuffer.reset(new (std::nothrow) cell[size_t(c.width) * c.height]);
  if (!c.screenbuffer) {
    v_close();
    *why = no_memory;
    return choice::unavailable;
  }
  v_getline(c.screenbuffer.get(), 0, 0, c.width * c.height);
  v_getctype(&c.cstart, &c.cend);
  v_getxy(&c.cx, &c.cy);
  v_hidecursor();
  v_attrib(frame_attr);

  do {
    if (c.changed) {
      c.changed = false;
      if (!chooser_draw(c)) {
        c.done = choice::unavailable;
        c.why = no_page;
        break;
      }
    }
  } while (!chooser_key(c, read_kbd()));

  v_putline(c.screenbuffer.get(), 0, 0, c.width * c.height);
  v_ctype(c.cstart, c.cend);
  v_gotoxy(c.cx, c.cy);
  c.screenbuffer.reset();
  v_close();
  if (c.done == choice::unavailable) *why = c.why;
  return c.done;
}

#include "chooser/chooser.h"

#include <cstring>
#include <memory>
#include <new>

#include "chooser/console/console.h"

namespace {

constexpr int page = 9;
constexpr int field = 70;  // columns of path text a line shows
constexpr int left = 1, right = 77, top = 2;
constexpr int frame_attr = 0x1E;  // yellow on blue
constexpr int enter = '\r', esc = 27, ctrl_c = 3;

const char no_memory[] = "Not enough memory to show the directory chooser";

struct chooser {
  const wgtpth* wp = nullptr;
  int paths = 0;
  int topi = 0;         // index of the page's first entry
  bool changed = true;  // the page must be drawn before the next key
  int acty = 0;         // the row the next line goes to
  int width = 0, height = 0;
  std::unique_ptr<cell[]> screenbuffer;  // the screen as the chooser found it
  int cstart = 0, cend = 0, cx = 0, cy = 0;
  int shown = 0;  // entries of the page whose number is on the screen
};

bool candidate(const chooser& c, int i) {
  return i < c.paths && c.wp[i].weight < no_match;
}

// The layer ignores a move off the screen, and a line drawn after it would
// land behind the previous one: what does not fit is left out instead.
bool at(const chooser& c, int x, int y) {
  if (x >= c.width || y >= c.height) return false;
  v_gotoxy(x, y);
  return true;
}

void frame_line(chooser& c, const char* text) {
  if (at(c, left, c.acty)) v_printf("%s", text);
  ++c.acty;
}

// One line per started 70 columns of the path, and at least one.
void draw_entry(chooser& c, int i) {
  const char* str = c.wp[c.topi + i].path;
  bool flag = false;  // the first line is drawn: the rest continue it
  do {
    int n = v_textfit(str, field);
    if (at(c, left, c.acty)) {
      if (!flag) {
        v_printf("\xB3 %1i. ", i + 1);
        if (c.width > left + 2) c.shown = i + 1;
      } else {
        v_printf("\xB3    ");
      }
      v_puttext(str, n, field);
      v_printf(" \xB3");
    }
    flag = true;
    ++c.acty;
    str += n;
    if (n == 0) break;
  } while (*str);
}

void draw(chooser& c) {
  v_putline(c.screenbuffer.get(), 0, 0, c.width * c.height);
  c.acty = top;
  c.shown = 0;
  frame_line(c,
             "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
             "\xC4\xB4Zuvanto Folder Navigator v2.21\xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
             "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  for (int i = 0; i < page && candidate(c, c.topi + i); ++i) draw_entry(c, i);
  char bottom[78];
  bottom[0] = '\xC0';
  memset(bottom + 1, '\xC4', 75);
  bottom[76] = '\xD9';
  bottom[77] = '\0';
  frame_line(c, bottom);
  if (candidate(c, c.topi + page) && at(c, right, c.acty - 2)) v_putc(25);
  if (c.topi >= page && at(c, right, top + 1)) v_putc(24);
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
  c.changed = true;
  return true;
}

void pick(const chooser& c, int i, char* path) {
  size_t n = strnlen(c.wp[i].path, max_path);
  memcpy(path, c.wp[i].path, n);
  path[n] = '\0';
}

// Up and PgUp, Down and PgDn: whole pages, and never past either end.
void page_key(chooser& c, int scan) {
  if ((scan == scan_up || scan == scan_pgup) && c.topi >= page) {
    c.topi -= page;
    c.changed = true;
  } else if ((scan == scan_down || scan == scan_pgdn) && candidate(c, c.topi + page)) {
    c.topi += page;
    c.changed = true;
  }
}

// Acts on one key read; returns true once the user has picked or cancelled.
bool key(chooser& c, int k, char* path, choice* done) {
  if (k == 0) {
    k = read_kbd();
    if (k != v_redraw) {
      page_key(c, k);
      return false;
    }
  }
  if (k == v_redraw) {
    if (resize(c)) return false;
    *done = choice::unavailable;
    return true;
  }
  // A number only picks what the screen shows it beside.
  int digit = k == enter ? 1 : k - '0';
  if (digit >= 1 && digit <= c.shown) {
    pick(c, c.topi + digit - 1, path);
    *done = choice::picked;
    return true;
  }
  if (k == esc || k == '0' || k == ctrl_c) {
    *done = choice::cancelled;
    return true;
  }
  return false;
}

}  // namespace

choice choose(const wgtpth* wp, int paths, char* path, const char** why) {
  path[0] = '\0';
  if (const char* reason = v_open()) {
    *why = reason;
    return choice::unavailable;
  }
  chooser c;
  c.wp = wp;
  c.paths = paths;
  v_dimen(&c.width, &c.height);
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

  choice done;
  do {
    if (c.changed) {
      c.changed = false;
      draw(c);
    }
  } while (!key(c, read_kbd(), path, &done));

  if (c.screenbuffer) v_putline(c.screenbuffer.get(), 0, 0, c.width * c.height);
  v_ctype(c.cstart, c.cend);
  v_gotoxy(c.cx, c.cy);
  c.screenbuffer.reset();
  v_close();
  if (done == choice::unavailable) *why = no_memory;
  return done;
}

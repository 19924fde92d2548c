#include "chooser/console/term_draw.h"

#include <cwchar>

#include "text/glyph.h"

// Last: term.h defines a macro for the long name of every capability.
#include <term.h>

namespace {

std::string* expanding;

int expand_char(int c) {
  expanding->push_back(char(c));
  return c;
}

// A capability's text with its padding applied.
std::string expand(const char* s) {
  std::string out;
  if (!s) return out;
  expanding = &out;
  tputs(s, 1, expand_char);
  return out;
}

const char* raw(const char* capname) {
  char* s = tigetstr(capname);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

std::string cap(const char* capname) {
  return expand(raw(capname));
}

std::string unexpanded(const char* capname) {
  const char* s = raw(capname);
  return s ? s : "";
}

// The console's colours in the order of its attribute bits, as the
// terminal's ANSI colour numbers.
const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void put_param(std::string& out, const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return;
  char* s = tiparm(cap.c_str(), a, b);
  if (!s) return;
  expanding = &out;
  tputs(s, 1, expand_char);
}

void put_attr(std::string& out, const term_caps& caps, pen& p, uint8_t v) {
  if (p.attr == v) return;
  out += caps.sgr0;
  out += caps.op;
  if (p.acs) {
    out += caps.rmacs;
    p.acs = false;
  }
  p.attr = v;
  if (v & 0x80) out += caps.blink;
  int fg = v & 0x0F, bg = v >> 4 & 7;
  // The console's own light grey on black is the terminal's default pair,
  // and where the user wants no colours every pair is.
  if ((fg == 7 && bg == 0) || caps.own_colours) return;
  if (!caps.colors) {
    if (bg) out += caps.rev;
    if (fg & 8) out += caps.bold;
    return;
  }
  int f = caps.pc_order ? fg & 7 : ansi_colour[fg & 7];
  int b = caps.pc_order ? bg : ansi_colour[bg];
  if (fg & 8) {
    if (caps.colors >= 16)
      f += 8;
    else
      out += caps.bold;
  }
  put_param(out, caps.setaf, f);
  put_param(out, caps.setab, b);
}

// The line-drawing characters: the VT100 character that stands for each in
// the terminal's description, and what to show where it has none.
struct line_char {
  char32_t ch;
  char vt100, ascii;
};
const line_char line_chars[] = {
    {0x2500, 'q', '-'}, {0x2502, 'x', '|'},  {0x250C, 'l', '+'}, {0x2510, 'k', '+'},
    {0x2514, 'm', '+'}, {0x2518, 'j', '+'},  {0x251C, 't', '+'}, {0x2524, 'u', '+'},
    {0x252C, 'w', '+'}, {0x2534, 'v', '+'},  {0x253C, 'n', '+'}, {0x2190, ',', '<'},
    {0x2192, '+', '>'}, {0x2191, '-', '^'},  {0x2193, '.', 'v'}, {0x2588, '0', '#'},
    {0x2592, 'a', ':'}, {0x00B0, 'f', '\''}, {0x00B1, 'g', '#'}, {0x00B7, '~', 'o'},
    {0x03C0, '{', '*'}, {0x2264, 'y', '<'},  {0x2265, 'z', '>'}, {0x2666, '`', '+'},
};

void put_acs(std::string& out, const term_caps& caps, pen& p, bool on) {
  if (p.acs == on) return;
  out += on ? caps.smacs : caps.rmacs;
  p.acs = on;
}

// A character for a terminal that does not read UTF-8: its line-drawing set
// for the frame, the locale's own character where there is one, else '?'.
void put_narrow(std::string& out, const term_caps& caps, pen& p, char32_t c) {
  if (c >= 0x20 && c < 0x7F) {
    put_acs(out, caps, p, false);
    out += char(c);
    return;
  }
  for (const line_char& l : line_chars) {
    if (l.ch != c) continue;
    char mapped = caps.acs[int(l.vt100)];
    put_acs(out, caps, p, mapped != 0);
    out += mapped ? mapped : l.ascii;
    return;
  }
  put_acs(out, caps, p, false);
  int b = wctob(wint_t(c));
  out += b != EOF && b >= 0xA0 ? char(b) : '?';
}

}  // namespace

bool load_terminal(const char* type, int fd) {
  int err = 0;
  return setupterm(type, fd, &err) == 0;
}

void free_terminal() {
  if (cur_term) del_curterm(cur_term);
}

term_caps read_caps() {
  term_caps c;
  c.cup = unexpanded("cup");
  c.clear = cap("clear");
  c.el = cap("el");
  c.ed = cap("ed");
  c.ind = cap("ind");
  if (c.ind.empty()) c.ind.push_back('\n');
  c.sgr0 = cap("sgr0");
  c.bold = cap("bold");
  c.blink = cap("blink");
  c.rev = cap("rev");
  c.op = cap("op");
  c.civis = cap("civis");
  c.cnorm = cap("cnorm");
  c.smcup = cap("smcup");
  c.rmcup = cap("rmcup");
  c.sc = cap("sc");
  c.rc = cap("rc");
  c.smacs = cap("smacs");
  c.rmacs = cap("rmacs");
  c.enacs = cap("enacs");
  c.u7 = cap("u7");
  c.u9 = cap("u9");
  c.setaf = unexpanded("setaf");
  c.setab = unexpanded("setab");
  if (c.setaf.empty() || c.setab.empty()) {
    c.setaf = unexpanded("setf");
    c.setab = unexpanded("setb");
    c.pc_order = true;
  }
  int colours = tigetnum("colors");
  c.colors = colours >= 8 && !c.setaf.empty() && !c.setab.empty() ? colours : 0;
  c.last_cell_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  if (!c.smacs.empty() && !c.rmacs.empty())
    if (const char* acsc = raw("acsc"))
      for (; acsc[0] && acsc[1]; acsc += 2)
        if (acsc[0] > 0 && acsc[0] < 0x7F) c.acs[int(acsc[0])] = acsc[1];
  return c;
}

const char* key_cap(const char* capname) {
  return raw(capname);
}

void put_move(std::string& out, const term_caps& caps, int x, int y) {
  put_param(out, caps.cup, y, x);
}

void put_row(std::string& out, const term_caps& caps, pen& p, const screen& s, int y, int at,
             bool bottom) {
  const cell* row = &s.cells[size_t(y) * s.width];
  int end = s.width;
  // Where the terminal can erase, the trailing blanks are erased.
  if (!caps.el.empty())
    while (end > 0 && row[end - 1] == blank_cell) --end;
  // Where writing the last cell would scroll the screen, it stays as it is.
  if (bottom && caps.last_cell_scrolls && end == s.width) end -= row[end - 1].ch == 0 ? 2 : 1;
  put_move(out, caps, 0, at);
  for (int x = 0; x < end; ++x) {
    const cell& c = row[x];
    if (c.ch == 0) continue;  // the second half of a wide character
    put_attr(out, caps, p, c.attr);
    if (s.utf8)
      put_utf8(out, c.ch);
    else
      put_narrow(out, caps, p, c.ch);
  }
  if (end < s.width && !caps.el.empty()) {
    put_attr(out, caps, p, blank_cell.attr);
    out += caps.el;
  }
}

void put_cursor_shown(std::string& out, const term_caps& caps, pen& p, bool visible) {
  if (p.visible == int(visible)) return;
  out += visible ? caps.cnorm : caps.civis;
  p.visible = visible;
}

void put_plain(std::string& out, const term_caps& caps, pen& p) {
  out += caps.sgr0;
  out += caps.op;
  out += caps.rmacs;
  p.attr = blank_cell.attr;
  p.acs = false;
}

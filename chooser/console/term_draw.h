// How the terminal face turns the screen model into what a terminal draws:
// the capabilities of its description, the console's attributes as the
// terminal's colours, the characters a terminal that does not read UTF-8
// can show, and rows of cells as bytes.
#pragma once

#include <cstdint>
#include <string>

#include "chooser/console/grid.h"

// What the terminal's description offers, read once with its padding
// applied; an empty string where it has nothing.
struct term_caps {
  std::string cup;  // unexpanded: takes the row and column
  std::string clear, el, ed, ind, sgr0, bold, blink, rev, op, civis, cnorm;
  std::string smcup, rmcup, sc, rc, smacs, rmacs, enacs;
  std::string u7, u9;        // asks for the cursor position, and for the attributes
  std::string setaf, setab;  // unexpanded; or setf and setb, in the console's order
  bool pc_order = false;
  int colors = 0;                  // 0: no colours at all
  bool own_colours = false;        // every cell in the terminal's own colours (NO_COLOR)
  bool last_cell_scrolls = false;  // the bottom right cell cannot be written
  char acs[128] = {};              // the terminal's character for each VT100 line-drawing one
};

// Makes the description of the terminal type current, for the terminal on
// fd; false when there is none. free_terminal lets it go again.
bool load_terminal(const char* type, int fd);
void free_terminal();

// Reads the current description.
term_caps read_caps();

// A capability of the current description, or nullptr; for the key table.
const char* key_cap(const char* capname);

// What the terminal was last told: the attribute, the line-drawing set, the
// cursor's visibility. -1: not known.
struct pen {
  int attr = -1;
  bool acs = false;
  int visible = -1;
};

// Appends what moves the cursor to column x of row y.
void put_move(std::string& out, const term_caps& caps, int x, int y);

// Appends what draws row y of the screen on the terminal's row `at`, all
// the cells of the screen's width (the trailing blanks erased where the
// terminal can). `bottom` says that `at` is the terminal's last row.
void put_row(std::string& out, const term_caps& caps, pen& p, const screen& s, int y, int at,
             bool bottom);

// Appends what shows or hides the cursor, when that changes.
void put_cursor_shown(std::string& out, const term_caps& caps, pen& p, bool visible);

// Appends what sets the terminal's colours and character set back to its
// own, whatever it was told before.
void put_plain(std::string& out, const term_caps& caps, pen& p);

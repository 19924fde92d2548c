// The screen model behind the v_ operations, shared by both faces: the cells,
// the current position, the cursor's shape and visibility, the attribute.
#pragma once

#include <cstdint>
#include <vector>

#include "chooser/console/console.h"

struct screen {
  int width = 0, height = 0;   // set by screen_reset
  std::vector<cell> cells;     // row by row
  std::vector<uint8_t> dirty;  // per row: changed since a face last showed it
  int x = 0, y = 0;            // may rest one past the last column or row
  int cstart = 6, cend = 7;    // an underline cursor in an eight-line cell
  bool visible = true;
  uint8_t attr = 0x07;
  bool utf8 = false;  // path text is shown as UTF-8
};

// Sides longer than this are cut: the chooser draws in the top left corner,
// and the grid of an absurd size reported by a terminal must still fit in memory.
constexpr int max_side = 1000;

// The one screen the v_ operations work on.
screen& the_screen();

// Makes the screen blank, width x height (each side cut to 1 .. max_side),
// the position at (0, 0), the cursor visible in its usual shape.
void screen_reset(int width, int height);

// Gives the screen a new size, keeping the cells that are on both the old
// and the new one and blank elsewhere; moves the position onto the new
// screen. Every row is dirty afterwards.
void screen_resize(int width, int height);

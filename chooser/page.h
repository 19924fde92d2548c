// Where the chooser's frame goes on a screen of a given size, and which
// candidates each page holds there.
#pragma once

#include "lookup/wgtpth.h"

// The frame's corner is always at (frame_left, frame_top); the rest depends
// on the screen's size.
constexpr int frame_left = 1, frame_top = 2;
constexpr int page = 9;           // candidates a page holds at the most
constexpr int widest_field = 70;  // columns of path text a line shows on a wide screen

struct frame {
  int right;  // the column of the right border
  int field;  // columns of path text on each line
  int rows;   // rows between the borders that entries may take
};

// The frame on a screen of width x height: 77 columns wide where the screen
// has 78 columns or more, else its right border in the last column; never
// so narrow that a line could not hold a character two columns wide, nor
// lower than one line of entries (a smaller screen cuts it at its edges).
frame frame_of(int width, int height);

// The lines the path takes in a field of `field` columns: one per started
// field, a character never cut, and at least one. Counts no further than
// most + 1.
int lines_of(const char* path, int field, int most);

// How many of the candidates wp[0, left) make the page that begins with
// wp[0]: as many, up to nine, as fit whole in the frame's rows; one that is
// taller than those alone is a page of its own; none when left is 0.
int page_length(const wgtpth* wp, int left, const frame& f);

// The first candidate of the page that holds candidate i (i < paths), the
// pages following one another from the first candidate on; wp holds the
// candidates [0, min(paths, i + page)).
int page_start(const wgtpth* wp, int paths, int i, const frame& f);

// Runs the chooser on the in-memory screen over a case that a fuzz input
// describes, and checks what the user would see and get.
#pragma once

#include <string>
#include <string_view>

// The input, byte by byte; bytes past its end read as 0:
//   flags: bit 0 the terminal reads UTF-8, bit 1 the cursor is hidden
//     before (the other bits are not used);
//   the screen's width and height, a byte each: its low seven bits (0 is cut
//     to 1), but 300 for 254 and 1000, the largest, for 255; the height is
//     cut so that the screen has at most 200,000 cells;
//   the cursor's column and row (modulo the screen's size), its first and
//     last scan line;
//   the number of candidates (modulo 41), and for each: two bytes of length
//     (little-endian, modulo 3000), a count k (modulo 32) and k bytes; the
//     path is those bytes repeated up to the length (a NUL ends it), or when
//     k is 0 a numbered path cut to the length;
//   the rest, the keyboard: 0xF1 and a byte is the extended key of that
//     scan code; 0xF0 and two bytes a window resize to that width and
//     height, each side a byte as above; any other byte is the key
//     of that code. When the script runs out the keyboard gives Esc.
//
// Returns "" when the chooser ended on the pick or cancel its keys called
// for, showed at every key, cell for cell, the page a model of its layout
// and its keys calls for over the screen it found, and left the screen, the
// cursor position and the cursor shape as they were. Otherwise returns what
// went wrong first.
std::string check_chooser(std::string_view input);

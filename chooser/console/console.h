// The console's text screen and keyboard as the chooser sees them: a grid of
// cells with a cursor, and a key reader. The build links one face behind
// them: the user's terminal, or the in-memory screen of the tests.
#pragma once

#include <cstdint>

// One cell of the screen. `ch` is the character shown, as a Unicode code
// point: the code page 437 glyph of a byte, or a character of a path's text.
// A character two columns wide is followed by a cell whose `ch` is 0.
struct cell {
  char32_t ch;
  uint8_t attr;  // low four bits foreground, next three background, top bit blink
  bool operator==(const cell&) const = default;
};

// What the screen holds where nothing was drawn.
constexpr cell blank_cell{U' ', 0x07};

// Reads the screen size and the cursor position; writes nothing and changes
// no terminal mode. Call once, before any other operation. Reports no
// failure: without a terminal the screen is 80 x 25 and v_open says why.
void v_init();

// Takes the terminal for full-screen use (the alternate screen where the
// terminal has one) and makes the screen's size current. Returns nullptr, or
// when no terminal can be had a one-line reason in static storage; the
// terminal is then untouched. Pair each success with one v_close.
const char* v_open();

// Gives the terminal back as v_open found it: screen contents, colours,
// mode, cursor row and column, cursor visible. Safe to call when v_open
// failed or was never called; does nothing the second time. Any signal
// whose default action ends the process (SIGTERM, SIGHUP, SIGPIPE, SIGUSR1,
// a fault, ...) does the same while the terminal is taken and then ends the
// process by that signal; a signal ignored or handled when v_open is called
// is left as it was.
void v_close();

// The screen size in columns and rows.
void v_dimen(int* width, int* height);

// Copies n cells from (x, y) on, row by row, into buf; cells past the end of
// the screen read as blank_cell. Moves nothing.
void v_getline(cell* buf, int x, int y, int n);

// Writes n cells from buf to the screen from (x, y) on, row by row; cells
// past the end of the screen are dropped. Moves nothing.
void v_putline(const cell* buf, int x, int y, int n);

// The cursor's first and last scan line.
void v_getctype(int* start, int* end);

// Sets the cursor's scan lines and makes the cursor visible; the values
// v_getctype read give the same shape back.
void v_ctype(int start, int end);

void v_hidecursor();

// The current position: where the next character goes and the cursor shows.
void v_getxy(int* x, int* y);

// Moves the current position and the cursor to (x, y); a position off the
// screen is ignored.
void v_gotoxy(int x, int y);

// Sets the attribute of all following output.
void v_attrib(int a);

// Writes text at the current position in the current attribute and moves
// the position behind it. v_printf and v_putc draw every byte but the line
// feed as its code page 437 glyph; a line feed goes to column 0 of the next
// row. Text past the last column or below the last row is not drawn:
// nothing wraps and nothing scrolls.
void v_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void v_putc(int c);

// Path text, in the columns it takes on the screen. Where the terminal reads
// UTF-8, a character that is valid UTF-8 and takes one or two columns shows
// as itself; every other byte (control bytes, invalid or zero-width
// sequences, every byte elsewhere) shows as its code page 437 glyph.
//
// v_textfit returns how many bytes of the zero-terminated s fill at most
// cols columns, never cutting a character. v_puttext draws s[0, n) and then
// blanks up to cols columns.
int v_textfit(const char* s, int cols);
void v_puttext(const char* s, int n, int cols);

// Waits for the next key and returns its code: an ordinary key gives its
// character code, an extended key gives 0 and on the next call its scan code
// (below). Returns v_redraw, not a key, when the screen changed size and
// must be drawn again. Ctrl-C, or SIGINT while the terminal is taken, reads
// as 3; Ctrl-Z suspends the program with the terminal given back and
// returns to waiting on resume, the screen as it was. Without a usable
// terminal every call returns 3.
int read_kbd();

constexpr int v_redraw = -1;

// Scan codes of the extended keys.
constexpr int scan_f1 = 59, scan_f10 = 68, scan_f11 = 133, scan_f12 = 134;
constexpr int scan_home = 71, scan_up = 72, scan_pgup = 73, scan_left = 75, scan_right = 77,
              scan_end = 79, scan_down = 80, scan_pgdn = 81, scan_ins = 82, scan_del = 83;

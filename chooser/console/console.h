// The console's text screen and keyboard as the chooser sees them: a grid of
// cells with a cursor, and a key reader. The build links one face behind
// them: the user's terminal, or the in-memory screen of the tests.
//
// The two faces differ in one thing a test must not lean on: the in-memory
// face keeps what the chooser writes back over the screen as it ends, and
// so its tests check that the chooser puts back the screen it saved. The
// terminal face draws none of that: leaving the alternate screen, or
// erasing the rows the chooser used, is what gives the user's screen back
// there, and only the tests in a real terminal show that.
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

// Takes the terminal for full-screen use and makes the screen's size
// current. The screen shows on the terminal's alternate screen; where it has
// none, in the rows below the user's cursor from the first row that holds
// anything on (the blank rows above it do not show), the terminal scrolling
// up as more rows are needed; where it cannot even say where its cursor is,
// over the whole of it. With NO_COLOR set and not empty, every cell shows in
// the terminal's own colours, whatever its attribute. Returns nullptr, or
// when no terminal can be had a one-line reason in static storage; the
// terminal is then untouched. Pair each success with one v_close; a later
// v_open takes the terminal again.
const char* v_open();

// Gives the terminal back as v_open found it: its mode, colours, cursor
// (visible), and its screen, which without an alternate screen means that
// the rows used are blank again, the user's text above them scrolled up as
// far as it went (and a screen taken whole is cleared). Safe to call when
// v_open failed or was never called; does nothing the second time. Any
// signal whose default action ends the process (SIGTERM, SIGHUP, SIGPIPE,
// SIGUSR1, a fault, ...) does the same while the terminal is taken and then
// ends the process by that signal; a signal ignored or handled when v_open
// is called is left as it was.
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

// Waits for the next key and returns its code, one code per key: an
// ordinary key gives its character code, an extended key (one the console's
// own keyboard reports as 0 and then a scan code) gives extended_key(scan).
// Returns v_redraw, not a key, when the screen changed size and must be
// drawn again. Ctrl-C, or SIGINT while the terminal is taken, reads as
// key_ctrl_c. Ctrl-Z suspends the program with the terminal given back and
// returns to waiting on resume, the screen as it was; it does nothing when
// SIGTSTP was ignored as v_open found it, or when no job control can resume
// the program (it runs in its session leader's process group). Without a
// usable terminal every call returns key_ctrl_c.
int read_kbd();

constexpr int v_redraw = -1;

constexpr int extended_key(int scan) {
  return 0x100 | scan;
}

constexpr int key_ctrl_c = 3, key_enter = '\r', key_ctrl_z = 26, key_esc = 27;
constexpr int key_f1 = extended_key(59), key_f10 = extended_key(68), key_f11 = extended_key(133),
              key_f12 = extended_key(134);
constexpr int key_home = extended_key(71), key_up = extended_key(72), key_pgup = extended_key(73),
              key_left = extended_key(75), key_right = extended_key(77), key_end = extended_key(79),
              key_down = extended_key(80), key_pgdn = extended_key(81), key_ins = extended_key(82),
              key_del = extended_key(83);
// What Ctrl-@ sends: the console's keyboard reports it as 0, then 3.
constexpr int key_ctrl_at = extended_key(3);

// The code page 437 characters a frame is drawn with, as v_printf and
// v_putc take them.
constexpr unsigned char box_vertical = 0xB3, box_horizontal = 0xC4, box_top_left = 0xDA,
                        box_top_right = 0xBF, box_bottom_left = 0xC0, box_bottom_right = 0xD9,
                        box_rtee = 0xB4 /* ┤ */, box_ltee = 0xC3 /* ├ */, arrow_up = 0x18,
                        arrow_down = 0x19;

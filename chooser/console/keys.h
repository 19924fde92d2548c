// The bytes a terminal sends for its keys, and the decoder that turns them
// into the console's key codes (console.h), one code per key.
#pragma once

#include <string>
#include <vector>

// A sequence the decoder knows that is dropped, not read as a key.
constexpr int no_key = -2;
// The terminal's answer to a request for its attributes (DA1, "\033[c"):
// not a key either, but the sign that everything it sent before has come.
constexpr int terminal_reply = -3;

struct key_seq {
  std::string bytes;
  int code;
};

// The sequences of every key with a code of its own: for each, first what
// lookup(capname) gives (the terminal's description; nullptr or "" when it
// has none), then the forms common terminals send in either cursor key mode.
std::vector<key_seq> key_table(const char* (*lookup)(const char* capname));

struct decoded {
  int code;  // a key code or no_key; meaningless when len is 0
  int len;   // bytes taken from the input; 0: wait for more
};

// Reads the key at the front of s[0, n), n >= 1. The longest sequence of the
// table wins; a DA1 answer ("\033[?...c") is terminal_reply; other escape
// sequences (modified keys, Alt with a key, reports) are dropped whole. Returns len 0 while the
// input is the start of a longer sequence and more bytes may come; once `final` (no byte followed
// in time), a lone ESC is the Esc key.
decoded key_decode(const std::vector<key_seq>& table, const unsigned char* s, int n, bool final);

// Finds the terminal's report of the cursor position ("\033[ROW;COLR", as
// asked for with "\033[6n") in s[0, n): returns its offset, or -1, with its
// length in *len and the position, counted from 0, in *x and *y.
int find_cursor_report(const unsigned char* s, int n, int* len, int* x, int* y);

// The bytes a terminal sends for its keys, and the decoder that turns them
// into the console's key codes.
#pragma once

#include <string>
#include <vector>

// A key code as the decoder gives it: an ordinary key's character code, or
// extended(scan) for a key that reads as 0 and then its scan code.
constexpr int extended(int scan) {
  return 0x100 | scan;
}
constexpr bool is_extended(int code) {
  return code & 0x100;
}
constexpr int scan_of(int code) {
  return code & 0xFF;
}

// A sequence the decoder knows that is dropped, not read as a key.
constexpr int no_key = -2;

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
// table wins; other escape sequences (modified keys, Alt with a key, reports)
// are dropped whole. Returns len 0 while the input is the start of a longer
// sequence and more bytes may come; once `final` (no byte followed in time),
// a lone ESC is the Esc key.
decoded key_decode(const std::vector<key_seq>& table, const unsigned char* s, int n, bool final);

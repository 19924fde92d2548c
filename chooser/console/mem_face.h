// The in-memory face of the console that the tests drive: a screen of any
// size and contents, a scripted keyboard, and a record of the screen at each
// key read.
#pragma once

#include <string>
#include <vector>

#include "chooser/console/console.h"

// What the screen held at one moment.
struct mem_shot {
  int width, height;
  std::vector<cell> cells;
  int x, y;
  int cstart, cend;
  bool visible;
  uint8_t attr;

  const cell& at(int cx, int cy) const { return cells[cy * width + cx]; }
  // Row y, columns [x, x + n), as UTF-8 (a wide character's second half
  // adds nothing).
  std::string text(int y, int x = 0, int n = -1) const;
  bool operator==(const mem_shot&) const = default;
};

// One step of the keyboard script: a key code, or a change of screen size.
struct mem_event {
  mem_event(int k) : key(k) {}  // a key code, so that a script reads {key_down, '1'}
  mem_event(int k, int w, int h) : key(k), width(w), height(h) {}
  int key;
  int width = 0, height = 0;  // with key == v_redraw, the new size
};
inline mem_event mem_resize(int width, int height) {
  return {v_redraw, width, height};
}

// Starts afresh: a blank width x height screen, the cursor visible at (0, 0),
// no keys; utf8 makes path text show as UTF-8 (and sets LC_CTYPE to
// C.UTF-8, which wcwidth needs). v_init is called.
void mem_setup(int width, int height, bool utf8 = false);

// The keys read_kbd will give, in order. Once they run out it gives Esc and
// mem_overrun() turns true.
void mem_keys(std::vector<mem_event> keys);

// Makes v_open fail with this reason; nullptr lets it succeed.
void mem_refuse(const char* why);

// The screen now, and at each read_kbd call so far (before the key).
mem_shot mem_now();
const std::vector<mem_shot>& mem_reads();

bool mem_overrun();
bool mem_taken();  // between a successful v_open and its v_close
int mem_closes();  // v_close calls that gave the terminal back

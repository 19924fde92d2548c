#include "fuzz/chooser_check.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "chooser/chooser.h"
#include "chooser/console/console.h"
#include "chooser/console/mem_face.h"

namespace {

constexpr int page = 9;
constexpr int field = 70;
constexpr int left = 1, right = 77, top = 2;
constexpr uint8_t frame_attr = 0x1E;
// A huge screen costs every key a pass over all its cells: it is kept to
// this many, and gets few keys.
constexpr long max_cells = 200'000;
constexpr long shot_budget = 400'000;

class bytes {
 public:
  explicit bytes(std::string_view in) : in_(in) {}
  uint8_t next() { return at_ < in_.size() ? uint8_t(in_[at_++]) : 0; }
  uint16_t next16() {
    unsigned lo = next();
    unsigned hi = next();
    return uint16_t(lo | hi << 8);
  }
  bool done() const { return at_ >= in_.size(); }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

// Mostly the sizes of real windows, now and then a huge one.
int side(uint8_t b) {
  return b == 255 ? 1000 : b == 254 ? 300 : b & 0x7F;
}
int cut_height(int width, int height) {
  return int(std::min<long>(height, max_cells / std::max(width, 1)));
}

std::string str(const std::string& s) {
  return s;
}
std::string str(const char* s) {
  return s;
}
template <typename T>
std::string str(T v) {
  return std::to_string(v);
}
template <typename... T>
std::string say(const T&... parts) {
  std::string out;
  (out.append(str(parts)), ...);
  return out;
}

// The screen the chooser should leave outside its frame: what it found,
// cut or widened with blanks as the window changed size.
struct backdrop {
  int width, height;
  std::vector<cell> cells;
  const cell& at(int x, int y) const { return cells[size_t(y) * width + x]; }

  void resize(int w, int h) {
    std::vector<cell> c(size_t(w) * h, blank_cell);
    for (int y = 0; y < std::min(h, height); ++y)
      for (int x = 0; x < std::min(w, width); ++x) c[size_t(y) * w + x] = at(x, y);
    cells.swap(c);
    width = w;
    height = h;
  }
};

// Letters, frame characters and arrows in every attribute but the frame's,
// so that nothing the chooser did not draw can pass for its frame.
backdrop scenery(int width, int height) {
  static const char32_t chars[] =
      U"abcdefghijklmnopqrstuvwxyz0123456789 \u00E9\u2502\u2514\u2191\u2193";
  constexpr size_t nchars = sizeof chars / sizeof chars[0] - 1;
  backdrop b{width, height, std::vector<cell>(size_t(width) * height)};
  for (size_t i = 0; i < b.cells.size(); ++i) {
    uint8_t attr = uint8_t(i * 13 + 5);
    b.cells[i] = {chars[(i * 2654435761u >> 7) % nchars],
                  attr == frame_attr ? uint8_t(0x1F) : attr};
  }
  return b;
}

bool is_wide(char32_t c) {
  return c >= 0x1100 && wcwidth(wchar_t(c)) == 2;
}

// Every second half follows a wide character and every wide character has
// its second half on the same row.
std::string check_pairs(const mem_shot& s) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      char32_t c = s.at(x, y).ch;
      if (c == 0 && (x == 0 || !is_wide(s.at(x - 1, y).ch)))
        return say("a stray half of a wide character at ", x, ",", y);
      if (is_wide(c) && (x + 1 == s.width || s.at(x + 1, y).ch != 0))
        return say("a wide character at ", x, ",", y, " without its second half");
    }
  return "";
}

struct model {
  const std::vector<std::string>& paths;  // the candidates
  int topi = 0;
};

// The printable ASCII at the front of a path, as the first line shows it:
// every backslash a slash.
std::string shown_prefix(const std::string& path) {
  size_t n = 0;
  while (n < path.size() && n < size_t(field) && path[n] >= 0x20 && path[n] < 0x7F) ++n;
  std::string shown = path.substr(0, n);
  for (char& c : shown)
    if (c == '\\') c = '/';
  return shown;
}

// Checks the screen while the chooser waits for a key, and sets *shown to
// how many entry numbers it shows.
std::string check_page(const mem_shot& s, const backdrop& b, const model& m, int* shown) {
  *shown = 0;
  if (s.width != b.width || s.height != b.height)
    return say("the screen is ", s.width, "x", s.height, ", not ", b.width, "x", b.height);
  if (s.visible) return "the cursor shows while the chooser waits";
  if (std::string e = check_pairs(s); !e.empty()) return e;

  auto framed = [&](int x, int y, char32_t c) {
    return x < s.width && y < s.height && s.at(x, y).ch == c && s.at(x, y).attr == frame_attr;
  };
  int bottom = s.height;  // the bottom border's row, or the screen's end
  for (int y = top + 1; y < s.height; ++y)
    if (framed(left, y, U'└')) {
      bottom = y;
      break;
    }
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      bool frame = x >= left && x <= right && y >= top && y <= bottom;
      if (!frame && !(s.at(x, y) == b.at(x, y)))
        return say("the cell at ", x, ",", y, " outside the frame changed");
      if (frame && s.at(x, y).attr != frame_attr)
        return say("the cell at ", x, ",", y, " in the frame has attribute ", s.at(x, y).attr);
    }
  if (s.width > left && s.height > top && !framed(left, top, U'┌'))
    return "no top left corner at 1,2";

  int n = int(m.paths.size()), on_page = std::clamp(n - m.topi, 0, page);
  int last = -1;  // the row of the last line of the last entry seen
  for (int y = top + 1; y < std::min(bottom, s.height); ++y) {
    if (s.width <= left) break;
    if (!framed(left, y, U'│')) return say("no frame bar at 1,", y);
    last = y;
    bool label = s.width > 3 && s.at(3, y).ch >= U'1' && s.at(3, y).ch <= U'9';
    std::u32string head = label ? std::u32string{U' ', s.at(3, y).ch, U'.', U' '} : U"    ";
    for (int i = 0; i < 4 && left + 1 + i < s.width; ++i)
      if (s.at(left + 1 + i, y).ch != head[i])
        return say("row ", y, " is neither entry nor continuation");
    if (!label) {
      if (*shown == 0 && s.width > 3)
        return say("a continuation line at row ", y, " before any entry");
      continue;
    }
    int d = int(s.at(3, y).ch - U'0');
    if (d != *shown + 1) return say("entry number ", d, " at row ", y, " after ", *shown);
    if (d > on_page) return say("number ", d, " on a page of ", on_page, " entries");
    *shown = d;
    std::string want = shown_prefix(m.paths[size_t(m.topi + d - 1)]);
    for (size_t i = 0; i < want.size() && 6 + int(i) < s.width; ++i)
      if (s.at(6 + int(i), y).ch != char32_t(want[i]))
        return say("number ", d, " at row ", y, " is not beside entry ", m.topi + d - 1);
  }
  if (on_page > 0 && s.width > 3 && s.height > top + 1 && *shown == 0)
    return "the page's first entry has no number";
  if (bottom < s.height && s.width > 3 && *shown != on_page)
    return say("the whole page fits but shows ", *shown, " of ", on_page, " numbers");

  if (s.width > right) {
    if (s.height > top && !framed(right, top, U'┐')) return "no top right corner at 77,2";
    bool more = m.topi + page < n, seen_bottom = bottom < s.height;
    for (int y = top + 1; y <= last; ++y) {
      char32_t c = s.at(right, y).ch;
      if (y == top + 1 && m.topi >= page) {
        if (c != U'↑') return "no up arrow at 77,3 on a page after the first";
        continue;
      }
      // Below a cut bottom the arrow may be on the last row or further down.
      bool arrow_row = more && y == bottom - 1;
      if (arrow_row && seen_bottom && c != U'↓') return say("no down arrow at 77,", y);
      if (c != U'│' && !(arrow_row && c == U'↓'))
        return say("row ", y, " ends in U+", int(c), " at column 77");
    }
  }
  return "";
}

std::string run_case(std::string_view input) {
  bytes in(input);
  uint8_t flags = in.next();
  int width = side(in.next());
  int height = cut_height(width, side(in.next()));
  uint8_t cx = in.next(), cy = in.next(), cstart = in.next(), cend = in.next();

  mem_setup(width, height, flags & 1);
  v_dimen(&width, &height);
  backdrop b = scenery(width, height);
  v_putline(b.cells.data(), 0, 0, width * height);
  v_gotoxy(cx % width, cy % height);
  v_ctype(cstart, cend);
  if (flags & 2) v_hidecursor();
  const mem_shot before = mem_now();

  std::vector<std::string> paths;
  for (int i = 0, n = in.next() % 41; i < n; ++i) {
    size_t len = in.next16() % 3000;
    std::string piece;
    for (int k = in.next() % 32; k > 0; --k) piece += char(in.next());
    if (piece.empty()) piece = "C:\\SRC\\DIR" + std::to_string(100 + i) + "\\";
    std::string p;
    while (p.size() < len) p += piece;
    p.resize(std::min(len, p.size()));
    p.resize(strlen(p.c_str()));
    paths.push_back(p);
  }
  std::vector<wgtpth> wp;
  for (size_t i = 0; i < paths.size(); ++i) wp.push_back({paths[i].c_str(), int32_t(i * 997 / 40)});

  std::vector<mem_event> script;
  long cells = long(width) * height, used = cells;
  while (!in.done() && used < shot_budget) {
    uint8_t k = in.next();
    if (k == 0xF1) {
      script.push_back(extended_key(in.next()));
      used += cells;
    } else if (k == 0xF0) {
      int w = side(in.next());
      int h = cut_height(w, side(in.next()));
      script.push_back(mem_resize(w, h));
      used += cells;
      cells = long(std::max(w, 1)) * std::max(h, 1);
    } else {
      script.push_back(k);
      used += cells;
    }
  }
  mem_keys(script);

  char path[max_path + 1];
  memset(path, 'J', max_path);
  path[max_path] = '\0';
  const char* why = nullptr;
  choice how = choose(wp.data(), int(wp.size()), path, &why);
  if (how == choice::unavailable) return say("the chooser was unavailable: ", why ? why : "?");

  // Replays the keys on a model of the pages against what each read saw.
  const std::vector<mem_shot>& reads = mem_reads();
  model m{paths};
  std::optional<std::string> want;  // the path to deliver
  bool cancel = false;
  int shown = 0;
  bool moved = true;  // the screen may have changed since the last key
  for (size_t r = 0; r < reads.size(); ++r) {
    const mem_shot& s = reads[r];
    // After a key that changed nothing the screen is the one checked last.
    if (moved)
      if (std::string e = check_page(s, b, m, &shown); !e.empty())
        return say("at key ", r, " (page ", m.topi / page + 1, "): ", e);
    int k = r < script.size() ? script[r].key : key_esc;
    moved = true;
    if (k == v_redraw) {
      b.resize(reads.size() > r + 1 ? reads[r + 1].width : mem_now().width,
               reads.size() > r + 1 ? reads[r + 1].height : mem_now().height);
    } else if ((k == key_up || k == key_pgup) && m.topi >= page) {
      m.topi -= page;
    } else if ((k == key_down || k == key_pgdn) && m.topi + page < int(paths.size())) {
      m.topi += page;
    } else if (k >= '1' && k <= '9' && k - '0' <= shown) {
      want = paths[size_t(m.topi + k - '1')];
    } else if (k == key_enter && shown >= 1) {
      want = paths[size_t(m.topi)];
    } else if (k == key_esc || k == '0' || k == key_ctrl_c) {
      cancel = true;
    } else {
      moved = false;
    }
    if (want || cancel) {
      if (r + 1 != reads.size()) return say("the chooser read on after key ", r, " ended it");
      break;
    }
    if (!moved && r + 1 < reads.size() && !(reads[r + 1] == s))
      return say("key ", r, " (code ", k, ") changed the screen");
  }
  if (!want && !cancel)
    return say("the chooser ended after ", reads.size(), " keys without a pick or cancel");
  if (cancel && how != choice::cancelled) return "a cancel key picked";
  if (want && how != choice::picked) return "a pick key cancelled";
  if (path != want.value_or(""))
    return say("delivered \"", std::string(path), "\", not \"", *want, "\"");

  mem_shot after = mem_now();
  if (after.width != b.width || after.height != b.height || after.cells != b.cells)
    return "the screen is not as before at the end";
  if (after.cstart != before.cstart || after.cend != before.cend)
    return say("the cursor shape is ", after.cstart, "-", after.cend, ", not ", before.cstart, "-",
               before.cend);
  if (!after.visible) return "the cursor is hidden at the end";
  if (before.x < after.width && before.y < after.height &&
      (after.x != before.x || after.y != before.y))
    return say("the cursor is at ", after.x, ",", after.y, ", not ", before.x, ",", before.y);
  if (mem_taken() || mem_closes() != 1) return "the terminal was not given back once";
  return "";
}

}  // namespace

std::string check_chooser(std::string_view input) {
  // wcwidth tells the wide characters apart.
  static const bool locale = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  if (!locale) return "no C.UTF-8 locale";
  std::string fault = run_case(input);
  // Frees what the case took, so that a run that ends with more allocated
  // than it began with points to a leak.
  mem_setup(1, 1);
  mem_keys({});
  return fault;
}

#include "fuzz/chooser_check.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "chooser/chooser.h"
#include "chooser/console/console.h"
#include "text/glyph.h"
#include "chooser/console/mem_face.h"

namespace {

constexpr int page = 9;
constexpr int top = 2;  // the frame's first row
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

// The pages as the user sees them, by the rules the chooser states, worked
// out on their own: a frame 77 columns wide, or to the screen's last column
// on a narrower screen but never under 9; between its borders the rows from
// row 3 to the last but one, and at least one; a line for every started
// field of a path, the field 7 columns narrower than the frame; a page of
// the entries, up to nine, that fit whole, or of one that does not.
struct model {
  const std::vector<std::string>& paths;  // the candidates
  bool utf8;
  int width = 0, height = 0;
  int right = 0, field = 0, rows = 0;
  int topi = 0;

  void size(int w, int h) {
    width = w;
    height = h;
    right = std::clamp(w - 1, 9, 77);
    field = right - 7;
    rows = std::max(h - 4, 1);
  }

  // The path as the screen shows it, cut into lines of `field` columns: in
  // cells, every backslash a slash, a wide character (followed by a cell
  // of 0) never split; no more than most + 1 lines.
  std::vector<std::u32string> lines(const std::string& path, int most) const {
    std::vector<std::u32string> out(1);
    int cols = 0;  // of the last line
    for (size_t i = 0; i < path.size();) {
      glyph g = next_glyph(path.data() + i, int(path.size() - i), utf8);
      i += size_t(g.len);
      if (cols + g.width > field) {
        if (int(out.size()) == most + 1) break;
        out.emplace_back();
        cols = 0;
      }
      out.back() += g.ch == U'\\' ? U'/' : g.ch;
      if (g.width == 2) out.back() += U'\0';
      cols += g.width;
    }
    return out;
  }

  int page_length(int from) const {
    int n = 0;
    for (int used = 0; n < page && from + n < int(paths.size()); ++n) {
      used += int(lines(paths[size_t(from + n)], rows - used).size());
      if (used > rows) break;
    }
    return n == 0 && from < int(paths.size()) ? 1 : n;
  }

  // The first entry of the page before the one from `first`: the pages
  // follow one another from the first candidate on.
  int page_before(int first) const {
    int start = 0;
    for (int next; (next = start + page_length(start)) < first;) start = next;
    return start;
  }

  // How many entry numbers the screen shows: those of the whole page, once
  // the row and the column of the first are on it.
  int shown(int on_page) const { return width > 3 && height > 3 ? on_page : 0; }
};

std::u32string join(std::initializer_list<std::u32string_view> parts) {
  std::u32string out;
  for (std::u32string_view p : parts) out += p;
  return out;
}
std::u32string rule(int n) {
  return std::u32string(size_t(n), U'─');
}

// Draws a row of the frame from column 1 on, cut at the screen's edge as
// the screen cuts text: half a wide character is a blank.
void paint(backdrop& b, int y, const std::u32string& row) {
  if (y >= b.height) return;
  for (size_t i = 0; i < row.size() && 1 + int(i) < b.width; ++i) {
    int x = 1 + int(i);
    bool wide = i + 1 < row.size() && row[i + 1] == U'\0';
    char32_t c = wide && x + 1 == b.width ? U' ' : row[i];
    b.cells[size_t(y) * b.width + x] = {c, frame_attr};
  }
}

// The screen the page from m.topi should show over the backdrop, and how
// many entries that page holds.
backdrop picture(const backdrop& b, const model& m, int* on_page) {
  backdrop want = b;
  *on_page = m.page_length(m.topi);
  int inner = m.right - 2;
  std::u32string title = U"Zuvanto Folder Navigator v2.21";
  if (int(title.size()) + 2 > inner) title.resize(size_t(inner - 2));
  int before = (inner - int(title.size()) - 2) / 2, after = inner - before - int(title.size()) - 2;
  paint(want, top, join({U"┌", rule(before), U"┤", title, U"├", rule(after), U"┐"}));
  int y = top + 1;
  for (int i = 0; i < *on_page; ++i) {
    std::vector<std::u32string> lines = m.lines(m.paths[size_t(m.topi + i)], m.rows);
    for (size_t l = 0; l < lines.size() && y <= top + m.rows; ++l, ++y) {
      std::u32string digit(1, char32_t(U'1' + i)), pad(size_t(m.field) - lines[l].size(), U' ');
      paint(want, y, join({l ? U"│    " : join({U"│ ", digit, U". "}), lines[l], pad, U" │"}));
    }
  }
  paint(want, y, join({U"└", rule(inner), U"┘"}));
  // The arrows replace the right bar: down on the last line of the page's
  // last entry, up on its first.
  if (m.topi + *on_page < int(m.paths.size()) && m.right < want.width && y - 1 < want.height)
    want.cells[size_t(y - 1) * want.width + m.right].ch = U'↓';
  if (m.topi > 0 && m.right < want.width && top + 1 < want.height)
    want.cells[size_t(top + 1) * want.width + m.right].ch = U'↑';
  return want;
}

std::string name(const cell& c) {
  return say("U+", int(c.ch), " in ", int(c.attr));
}

// Checks the screen while the chooser waits for a key, and sets *on_page to
// how many entries its page holds.
std::string check_page(const mem_shot& s, const backdrop& b, const model& m, int* on_page) {
  if (s.width != b.width || s.height != b.height)
    return say("the screen is ", s.width, "x", s.height, ", not ", b.width, "x", b.height);
  if (s.visible) return "the cursor shows while the chooser waits";
  if (std::string e = check_pairs(s); !e.empty()) return e;
  backdrop want = picture(b, m, on_page);
  if (s.cells == want.cells) return "";
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (!(s.at(x, y) == want.at(x, y)))
        return say("the cell at ", x, ",", y, " shows ", name(s.at(x, y)), ", not ",
                   name(want.at(x, y)), b.at(x, y) == want.at(x, y) ? " (outside the frame)" : "");
  return "";
}

// The candidates handed out as a lookup hands them: each stretch asked for
// in a copy of its own, gone at the next call, so that a read past it is
// caught; asking for more than was counted is a fault, and so is counting
// more than a page and one candidate past the furthest stretch asked for.
constexpr int page_and_one = page + 1;
class handed_pages : public candidate_pages {
 public:
  explicit handed_pages(const std::vector<wgtpth>& wp) : wp_(wp) {}
  int count_upto(int most) override {
    if (most > furthest_ + page_and_one && fault_.empty())
      fault_ = say("counted up to ", most, " with ", furthest_, " asked for");
    counted_ = std::min<int>(most, int(wp_.size()));
    return counted_;
  }
  const wgtpth* page(int first, int n) override {
    copy_.reset();
    if ((n < 1 || first + n > counted_) && fault_.empty())
      fault_ = say("asked for ", n, " from ", first, " with ", counted_, " counted");
    if (!fault_.empty()) return nullptr;
    furthest_ = std::max(furthest_, first + n);
    copy_ = std::make_unique<wgtpth[]>(size_t(n));
    std::copy(wp_.begin() + first, wp_.begin() + first + n, copy_.get());
    return copy_.get();
  }
  const std::string& fault() const { return fault_; }

 private:
  const std::vector<wgtpth>& wp_;
  int counted_ = 0, furthest_ = 0;
  std::string fault_;
  std::unique_ptr<wgtpth[]> copy_;
};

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
  handed_pages pages(wp);
  choice how = choose(pages, path, &why);
  if (!pages.fault().empty()) return pages.fault();
  if (how == choice::unavailable) return say("the chooser was unavailable: ", why ? why : "?");

  // Replays the keys on a model of the pages against what each read saw.
  const std::vector<mem_shot>& reads = mem_reads();
  model m{paths, bool(flags & 1)};
  m.size(width, height);
  std::optional<std::string> want;  // the path to deliver
  bool cancel = false;
  int on_page = 0, shown = 0;
  bool moved = true;  // the screen may have changed since the last key
  for (size_t r = 0; r < reads.size(); ++r) {
    const mem_shot& s = reads[r];
    // After a key that changed nothing the screen is the one checked last.
    if (moved) {
      if (std::string e = check_page(s, b, m, &on_page); !e.empty())
        return say("at key ", r, " (the page from entry ", m.topi, "): ", e);
      shown = m.shown(on_page);
    }
    int k = r < script.size() ? script[r].key : key_esc;
    moved = true;
    if (k == v_redraw) {
      // The page still begins with the same entry.
      b.resize(reads.size() > r + 1 ? reads[r + 1].width : mem_now().width,
               reads.size() > r + 1 ? reads[r + 1].height : mem_now().height);
      m.size(b.width, b.height);
    } else if ((k == key_up || k == key_pgup) && m.topi > 0) {
      m.topi = m.page_before(m.topi);
    } else if ((k == key_down || k == key_pgdn) && m.topi + on_page < int(paths.size())) {
      m.topi += on_page;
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

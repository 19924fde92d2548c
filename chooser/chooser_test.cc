// The chooser on the in-memory screen: what each page shows, cell by cell,
// what every key does, and that the screen is as before when it ends.
#include "chooser/chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chooser/console/console.h"
#include "chooser/console/mem_face.h"

namespace {

// Candidates in the order given (weight 1).
struct ranked {
  // The entries of wp point into these strings, so this must not grow or change once wp is filled:
  // a short string may keep its characters inside the object, and a reallocation would move them.
  std::vector<std::string> paths;
  // One entry per path at the same index, so r.paths[i] is what picking candidate i must deliver.
  std::vector<wgtpth> wp;

  // Runs over the member, not over p, which has been moved from. Moving a ranked keeps the
  // pointers good, as the vector hands over its buffer, but the wp of a copy would still point
  // into the original's strings.
  explicit ranked(std::vector<std::string> p) : paths(std::move(p)) {
    for (const std::string& s : paths) wp.push_back({s.c_str(), 1});
  }
};

// The candidates handed out as a lookup hands them: each stretch asked for
// in a copy of its own, gone at the next call, so that reading past it is
// caught; the most candidates ever counted are kept, and from the
// `fail_at`-th call of page() on, none can be had.
class handed_pages : public candidate_pages {
 public:
  explicit handed_pages(const ranked& r, int fail_at = 0) : r_(r), fail_at_(fail_at) {}
  int count_upto(int most) override {
    counted = std::max(counted, most);
    return std::min<int>(most, r_.wp.size());
  }
  const wgtpth* page(int first, int n) override {
    copy_.reset();
    EXPECT_LE(first + n, int(r_.wp.size()));
    if (++calls_ == fail_at_) return nullptr;
    copy_.reset(new wgtpth[n]);
    std::copy(r_.wp.begin() + first, r_.wp.begin() + first + n, copy_.get());
    return copy_.get();
  }
  int counted = 0;

 private:
  const ranked& r_;
  int fail_at_;
  int calls_ = 0;
  std::unique_ptr<wgtpth[]> copy_;
};

// r.paths[0] ends in dir101 and r.paths[9] in dir110. Adding 100 keeps the numbers at three
// digits, and so the paths at one length, up to n = 899.
ranked numbered(int n) {
  std::vector<std::string> p;
  for (int i = 1; i <= n; ++i) p.push_back("\\srv\\src\\dir" + std::to_string(100 + i));
  return ranked(p);
}

// A path as the screen shows it: every backslash a slash.
std::string shown(std::string path) {
  // Changes its own copy only; the tests compare a picked path with the original string,
  // backslashes and all.
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Takes a string rather than a char because a box-drawing character is several bytes in UTF-8. A
// count of zero or less gives an empty string.
std::string rep(const char* s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// The frame spans columns 1 to 77: a corner, 21 of rule, a tee, the 30 characters of the title, a
// tee, 22 of rule and a corner make 77.
const std::string top =
    "┌" + rep("─", 21) + "┤Zuvanto Folder Navigator v2.21├" + rep("─", 22) + "┐";
const std::string bottom = "└" + rep("─", 75) + "┘";

// An entry's line as drawn: number n (0 for a continuation line), the text,
// blanks to the field's end (ASCII text unless cols says how many columns it
// takes), and the right bar or an arrow.
std::string line(int n, const std::string& text, const char* bar = "│", int cols = -1,
                 int field = 70) {
  std::string head = n ? "│ " + std::to_string(n) + ". " : "│    ";
  return head + text + rep(" ", field - (cols < 0 ? int(text.size()) : cols)) + " " + bar;
}

// A screen full of letters in all sorts of attributes, the cursor at (33, 17)
// in the shape 2-5: the chooser must leave all of it as it found it.
void scenery(int width, int height, bool utf8 = false) {
  mem_setup(width, height, utf8);
  std::vector<cell> cells(size_t(width) * height);
  // The letters repeat after 26 cells, the attributes after 256 and the pair only after 3328, so
  // no two cells of an 80 by 25 screen are alike and a restore that is shifted shows up.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = {char32_t(U'a' + i % 26), uint8_t(i * 7)};
  v_putline(cells.data(), 0, 0, width * height);
  // Clamped for the small screens: with 3 columns the cursor goes to (2, 17).
  v_gotoxy(std::min(33, width - 1), std::min(17, height - 1));
  v_ctype(2, 5);
}

struct outcome {
  choice how;
  std::string path;
  // Valid only until the next console call, so it has to be compared right after the run.
  const char* why;
};

outcome run(candidate_pages& pages, std::vector<mem_event> keys) {
  mem_keys(std::move(keys));
  char path[max_path + 1] = "junk";
  const char* why = nullptr;
  choice how = choose(pages, path, &why);
  return {how, path, why};
}

outcome run(const ranked& r, std::vector<mem_event> keys) {
  handed_pages pages(r);
  return run(pages, std::move(keys));
}

// Needs a shot taken between scenery() and the run. The screen must have been given back with
// exactly one close. It does not suit a run whose resizes cut off part of the screen.
void expect_as_before(const mem_shot& before, const char* label = "") {
  mem_shot after = mem_now();
  EXPECT_TRUE(after.cells == before.cells) << label;
  EXPECT_EQ(after.x, before.x) << label;
  EXPECT_EQ(after.y, before.y) << label;
  EXPECT_EQ(after.cstart, before.cstart) << label;
  EXPECT_EQ(after.cend, before.cend) << label;
  EXPECT_TRUE(after.visible) << label;
  EXPECT_FALSE(mem_taken()) << label;
  EXPECT_EQ(mem_closes(), 1) << label;
}

// The first shot is the screen as the chooser waits for its first key. The borders are on rows 2
// and 12 with the nine entries between them, and the ninth line ends in an arrow because three
// more candidates follow.
TEST(chooser, draws_the_frame_over_the_screen) {
  scenery(80, 25);
  mem_shot before = mem_now();
  ranked r = numbered(12);
  run(r, {key_esc});
  const mem_shot& s = mem_reads().at(0);
  EXPECT_EQ(s.text(2, 1, 77), top);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(s.text(3 + i, 1, 77), line(i + 1, shown(r.paths[i]), i == 8 ? "↓" : "│")) << i;
  EXPECT_EQ(s.text(12, 1, 77), bottom);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      // Blanks inside the frame must have its attribute too; outside, both character and attribute
      // must still be those of scenery().
      bool frame = y >= 2 && y <= 12 && x >= 1 && x <= 77;
      if (frame)
        EXPECT_EQ(s.at(x, y).attr, 0x1E) << x << "," << y;
      else
        EXPECT_EQ(s.at(x, y), before.at(x, y)) << x << "," << y;
    }
  EXPECT_FALSE(s.visible);
  expect_as_before(before);
}

// reads[k] is the screen after k keys. The page's first index goes 0, 9, 9, 0, 9, 0: the second
// Down does nothing, as 9 + 9 is not below 12.
TEST(chooser, pages_by_nine_with_an_arrow_where_more_are) {
  scenery(80, 25);
  mem_shot before = mem_now();
  ranked r = numbered(12);
  run(r, {key_down, key_down, key_pgup, key_pgdn, key_up, key_esc});
  const auto& reads = mem_reads();
  ASSERT_EQ(reads.size(), 6u);
  const mem_shot& two = reads[1];
  EXPECT_EQ(two.text(2, 1, 77), top);
  // Numbers start at 1 again on each page, so the tenth path has number 1 here. No candidate
  // follows the twelfth, hence no arrow down.
  EXPECT_EQ(two.text(3, 1, 77), line(1, shown(r.paths[9]), "↑"));
  EXPECT_EQ(two.text(4, 1, 77), line(2, shown(r.paths[10])));
  EXPECT_EQ(two.text(5, 1, 77), line(3, shown(r.paths[11])));
  EXPECT_EQ(two.text(6, 1, 77), bottom);
  // Below the shorter page the screen shows what it held, not the last page.
  for (int y = 7; y < 25; ++y) EXPECT_EQ(two.text(y), before.text(y)) << y;
  EXPECT_EQ(reads[2], two) << "Down on the last page";
  EXPECT_EQ(reads[3], reads[0]) << "PgUp";
  EXPECT_EQ(reads[4], two) << "PgDn";
  EXPECT_EQ(reads[5], reads[0]) << "Up";
  expect_as_before(before);
}

// The boundary of paging: 0 + 9 < 9 is false, so no second page exists and both keys must leave
// the screen alone.
TEST(chooser, nine_candidates_make_one_page_without_arrows) {
  scenery(80, 25);
  ranked r = numbered(9);
  run(r, {key_down, key_pgdn, key_esc});
  const auto& reads = mem_reads();
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(reads[0].text(3 + i, 1, 77), line(i + 1, shown(r.paths[i]))) << i;
  EXPECT_EQ(reads[0].text(12, 1, 77), bottom);
  EXPECT_EQ(reads[1], reads[0]);
  EXPECT_EQ(reads[2], reads[0]);
}

// Keys that must do nothing are followed by one that ends the run, so the outcome shows that they
// neither picked nor cancelled. The scan codes 72, 80 and 81 work out as the digits 24, 32 and 33,
// beyond the nine on the screen.
TEST(chooser, keys_pick_cancel_or_change_nothing) {
  const struct {
    const char* label;
    int candidates;
    std::vector<mem_event> keys;
    choice how;
    int picked;  // index of the path delivered
    bool still;  // no key changed the page
  } cases[] = {
      {"Enter picks the page's first", 12, {key_enter}, choice::picked, 0, true},
      {"Enter on page two picks the tenth", 12, {key_down, key_enter}, choice::picked, 9, false},
      {"a digit picks its entry", 12, {'3'}, choice::picked, 2, true},
      {"9 picks the ninth", 12, {'9'}, choice::picked, 8, true},
      {"a digit on page two", 12, {key_pgdn, '2'}, choice::picked, 10, false},
      {"Esc cancels", 12, {key_esc}, choice::cancelled, -1, true},
      {"0 cancels", 12, {'0'}, choice::cancelled, -1, true},
      {"Ctrl-C cancels", 12, {key_ctrl_c}, choice::cancelled, -1, true},
      {"digits without an entry do nothing",
       3,
       {'4', '5', '6', '7', '8', '9', '3'},
       choice::picked,
       2,
       true},
      {"digits past page two's entries do nothing",
       12,
       {key_down, '4', '9', key_esc},
       choice::cancelled,
       -1,
       false},
      {"other keys do nothing",
       12,
       {key_f1, 'a', key_left, key_home, ' ', key_end, '\n', key_f12, key_ctrl_at, key_ctrl_z,
        key_ins, key_del, 0, '1'},
       choice::picked,
       0,
       true},
      {"a scan code alone is no page key", 12, {72, 80, 81, '1'}, choice::picked, 0, true},
      {"Up and PgUp on the first page do nothing",
       12,
       {key_up, key_pgup, '1'},
       choice::picked,
       0,
       true},
  };
  for (const auto& c : cases) {
    scenery(80, 25);
    mem_shot before = mem_now();
    ranked r = numbered(c.candidates);
    outcome o = run(r, c.keys);
    EXPECT_EQ(o.how, c.how) << c.label;
    // A negative index stands for a cancel, which must leave the buffer empty.
    EXPECT_EQ(o.path, c.picked < 0 ? "" : r.paths[c.picked]) << c.label;
    EXPECT_FALSE(mem_overrun()) << c.label;
    if (c.still) {
      // Compares each shot with the first, so a page that turned and came back would fail as well.
      for (const mem_shot& s : mem_reads()) EXPECT_EQ(s, mem_reads()[0]) << c.label;
    }
    expect_as_before(before, c.label);
  }
}

// With 70 columns a line, 70 characters take one line, 71 take two and 141 take three. The nine
// entries fill 1 + 2 + 3 + 5 + 2 = 13 rows, 3 to 15, and the border falls on row 16. Picking 3
// must deliver the whole path, not one line of it.
TEST(chooser, long_paths_continue_on_further_lines) {
  scenery(80, 25);
  std::string p70 = "\\" + std::string(69, 'a'), p71 = "\\" + std::string(70, 'b'),
              p141 = "\\" + std::string(140, 'c'), last71 = "\\" + std::string(70, 'd');
  ranked r({p70, p71, p141, "\\s4", "\\s5", "\\s6", "\\s7", "\\s8", last71, "\\s10"});
  outcome o = run(r, {'3'});
  const mem_shot& s = mem_reads().at(0);
  const std::string rows[] = {
      line(1, shown(p70)),
      line(2, shown(p71.substr(0, 70))),
      line(0, "b"),
      line(3, shown(p141.substr(0, 70))),
      line(0, p141.substr(70, 70)),
      line(0, "c"),
      line(4, "/s4"),
      line(5, "/s5"),
      line(6, "/s6"),
      line(7, "/s7"),
      line(8, "/s8"),
      line(9, shown(last71.substr(0, 70))),
      line(0, "d", "↓"),  // the arrow goes on the entry's last line
      bottom,
  };
  for (int i = 0; i < 14; ++i) EXPECT_EQ(s.text(3 + i, 1, 77), rows[i]) << "row " << 3 + i;
  EXPECT_EQ(o.path, p141);
}

// In the third case 1 + 68 + 1 characters fill the line, so the second of two adjacent backslashes
// opens the next one. A lone 0xC3 must become a glyph of its own without swallowing the backslash
// after it.
TEST(chooser, every_backslash_shows_as_a_slash_and_the_bytes_picked_stay) {
  const struct {
    const char* label;
    std::string path;
    bool utf8;
    std::vector<std::pair<std::string, int>> lines;  // text shown, and its columns
  } cases[] = {
      {"components", "\\home\\ann\\src", true, {{"/home/ann/src", 13}}},
      {"nothing but separators", "\\\\\\", true, {{"///", 3}}},
      {"a separator in the 70th column and the 71st",
       "\\" + std::string(68, 'a') + "\\\\b",
       true,
       {{"/" + std::string(68, 'a') + "/", 70}, {"/b", 2}}},
      {"after a UTF-8 character", "\\Caf\xc3\xa9\\x", true, {{"/Café/x", 7}}},
      {"after a byte that is no UTF-8", "\\a\xc3\\b", true, {{"/a├/b", 5}}},
      {"every byte a glyph", "\\Caf\xc3\xa9\\", false, {{"/Caf├⌐/", 7}}},
      {"slashes stay slashes", "/mnt/c\\x", true, {{"/mnt/c/x", 8}}},
  };
  for (const auto& c : cases) {
    scenery(80, 25, c.utf8);
    ranked r({c.path, "\\other"});
    outcome o = run(r, {'1'});
    const mem_shot& s = mem_reads().at(0);
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(s.text(3 + int(i), 1, 77),
                line(i ? 0 : 1, c.lines[i].first, "│", c.lines[i].second))
          << c.label << ", line " << i;
    // The second entry must follow at once, which shows that the first took no more lines than
    // listed.
    EXPECT_EQ(s.text(3 + int(c.lines.size()), 1, 77), line(2, "/other")) << c.label;
    EXPECT_EQ(o.path, c.path) << c.label;
  }
}

// Columns decide the layout, not bytes: cafe takes 8 + 2 x 2 = 12. In odd each stray byte and the
// escape byte become one glyph, which makes 3 + 1 + 1 + 4 + 1 = 10, and the colour sequence is
// drawn instead of obeyed.
TEST(chooser, names_in_utf8_keep_the_frame_aligned) {
  scenery(80, 25, true);
  std::string cafe = "C:\\Caf\xc3\xa9\\\xe6\x97\xa5\xe6\x9c\xac", wide = "W:\\" + rep("日", 34),
              odd = "X:\\\xfe\x1b[31m\xc3";
  ranked r({cafe, wide, odd});
  outcome o = run(r, {'3'});
  const mem_shot& s = mem_reads().at(0);
  EXPECT_EQ(s.text(3, 1, 77), line(1, shown(cafe), "│", 12));
  // 3 + 33 x 2 columns; the 34th wide character takes the next line.
  EXPECT_EQ(s.text(4, 1, 77), line(2, "W:/" + rep("日", 33), "│", 69));
  EXPECT_EQ(s.text(5, 1, 77), line(0, "日", "│", 2));
  EXPECT_EQ(s.text(6, 1, 77), line(3, "X:/■←[31m├", "│", 10));
  // Looks at the border cell by itself, which a wrongly counted width would move away from column
  // 77.
  for (int y = 3; y <= 6; ++y) EXPECT_EQ(s.at(77, y).ch, U'│') << y;
  EXPECT_EQ(o.path, odd) << "the exact bytes of the index";
}

// The two bytes of é count as a column each, which makes 6, and the tab is a single glyph that
// jumps to no tab stop, which makes 9.
TEST(chooser, without_utf8_every_byte_of_a_name_is_a_glyph) {
  scenery(80, 25, false);
  ranked r({"\\Caf\xc3\xa9", "\\Tab\there"});
  run(r, {key_esc});
  const mem_shot& s = mem_reads().at(0);
  EXPECT_EQ(s.text(3, 1, 77), line(1, "/Caf├⌐", "│", 6));
  EXPECT_EQ(s.text(4, 1, 77), line(2, "/Tab○here", "│", 9));
}

TEST(chooser, a_narrow_screen_narrows_the_frame_and_shows_every_character) {
  const std::string path =
      "\\home\\ann\\projects\\data-pipeline\\vendor\\github.com\\platform\\gs\\cachetools\\src";
  const struct {
    int width;
    int right;  // the right border's column
    std::string top;
  } cases[] = {
      {100, 77, top},
      {78, 77, top},
      {77, 76, "┌" + rep("─", 21) + "┤Zuvanto Folder Navigator v2.21├" + rep("─", 21) + "┐"},
      {60, 59, "┌" + rep("─", 12) + "┤Zuvanto Folder Navigator v2.21├" + rep("─", 13) + "┐"},
      {40, 39, "┌──┤Zuvanto Folder Navigator v2.21├───┐"},
      {35, 34, "┌┤Zuvanto Folder Navigator v2.21├┐"},
      {34, 33, "┌┤Zuvanto Folder Navigator v2.2├┐"},
      {10, 9, "┌┤Zuvan├┐"},
  };
  const int height = 110;  // room for nine entries at every width
  for (const auto& c : cases) {
    scenery(c.width, height);
    mem_shot before = mem_now();
    ranked r = numbered(12);
    r.paths[0] = path;
    r.wp[0].path = r.paths[0].c_str();
    outcome o = run(r, {'1'});
    const mem_shot& s = mem_reads().at(0);
    size_t field = size_t(c.right) - 7;
    int y = 2, n = c.right;
    EXPECT_EQ(s.text(y++, 1, n), c.top) << c.width;
    for (int i = 1; i <= 9; ++i) {
      std::string text = shown(r.paths[i - 1]);
      for (size_t at = 0; at < text.size(); at += field) {
        std::string part = text.substr(at, field);
        bool last = at + field >= text.size();
        EXPECT_EQ(s.text(y++, 1, n),
                  line(at ? 0 : i, part, last && i == 9 ? "↓" : "│", int(part.size()), int(field)))
            << c.width << ", entry " << i << ", line " << at / field;
      }
    }
    EXPECT_EQ(s.text(y, 1, n), "└" + rep("─", c.right - 2) + "┘") << c.width;
    for (int row = 0; row < height; ++row) {
      bool framed = row >= 2 && row <= y;
      EXPECT_EQ(s.at(0, row), before.at(0, row)) << c.width << ", row " << row;
      // Beside the frame, and above and below it, the screen as it was.
      int from = framed ? c.right + 1 : 0;
      EXPECT_EQ(s.text(row, from), before.text(row, from)) << c.width << ", row " << row;
    }
    EXPECT_EQ(o.path, path) << c.width;
    expect_as_before(before, "narrow");
  }
}

// Pages of what fits whole: every entry of a page shows with its number,
// Down and Up go from page to page, and every candidate can be reached.
TEST(chooser, a_short_screen_pages_by_the_entries_that_fit) {
  scenery(80, 8);  // four rows for entries
  mem_shot before = mem_now();
  ranked r = numbered(12);
  outcome o = run(r, {key_down, '5', '9', key_down, key_down, key_up, key_up, key_pgdn, '4'});
  const auto& reads = mem_reads();
  ASSERT_EQ(reads.size(), 9u);
  const int firsts[] = {0, 4, 4, 4, 8, 8, 4, 0, 4};  // the page's first entry at each key
  for (size_t k = 0; k < reads.size(); ++k) {
    const mem_shot& s = reads[k];
    int f = firsts[k];
    EXPECT_EQ(s.text(2, 1, 77), top) << k;
    for (int i = 0; i < 4; ++i) {
      const char* bar = i == 0 && f > 0 ? "↑" : i == 3 && f < 8 ? "↓" : "│";
      EXPECT_EQ(s.text(3 + i, 1, 77), line(i + 1, shown(r.paths[f + i]), bar)) << k << ", " << i;
    }
    EXPECT_EQ(s.text(7, 1, 77), bottom) << k;
  }
  EXPECT_EQ(o.path, r.paths[7]);
  expect_as_before(before);

  // A path too long for the window is a page of its own, cut at the last
  // row; the entries before it make a page, and those after it another.
  scenery(40, 12);  // eight rows of 32 columns
  before = mem_now();
  std::string tall = "\\" + std::string(max_path - 1, 't');
  r = ranked({"\\a1", "\\a2", tall, "\\b1", "\\b2"});
  o = run(r, {'3', key_down, '2', key_down, key_up, key_up, key_down, key_enter});
  ASSERT_EQ(mem_reads().size(), 8u);
  const mem_shot& two = mem_reads()[2];
  EXPECT_EQ(two.text(3, 1, 39), line(1, shown(tall.substr(0, 32)), "↑", -1, 32));
  for (int y = 4; y <= 9; ++y) EXPECT_EQ(two.text(y, 1, 39), line(0, rep("t", 32), "│", -1, 32));
  EXPECT_EQ(two.text(10, 1, 39), line(0, rep("t", 32), "↓", -1, 32));
  EXPECT_EQ(two.text(11, 1, 39), "└" + rep("─", 37) + "┘");
  EXPECT_EQ(mem_reads()[0].text(4, 1, 39), line(2, "/a2", "↓", -1, 32));
  EXPECT_EQ(mem_reads()[0].text(5, 1, 39), "└" + rep("─", 37) + "┘") << "page one: two entries";
  EXPECT_EQ(mem_reads()[1], mem_reads()[0]) << "3: no third entry on the page";
  EXPECT_EQ(mem_reads()[3], two) << "2: no second entry on the page";
  EXPECT_EQ(mem_reads()[4].text(4, 1, 39), line(2, "/b2", "│", -1, 32));
  EXPECT_EQ(mem_reads()[5], two) << "Up from the page after it";
  EXPECT_EQ(mem_reads()[6], mem_reads()[0]) << "Up from it";
  EXPECT_EQ(o.path, tall);
  expect_as_before(before);

  // With no row for an entry no number shows, and nothing is picked.
  scenery(80, 3);
  before = mem_now();
  o = run(r, {'1', key_enter, key_down, '1', key_esc});
  EXPECT_EQ(mem_reads().at(0).text(2, 1, 77), top);
  EXPECT_EQ(o.how, choice::cancelled);
  expect_as_before(before);
}

TEST(chooser, a_screen_narrower_than_the_narrowest_frame_cuts_it) {
  scenery(5, 25);
  mem_shot before = mem_now();
  ranked r = numbered(12);
  outcome o = run(r, {'2'});
  const mem_shot& s = mem_reads().at(0);
  EXPECT_EQ(s.text(2), before.text(2, 0, 1) + "┌┤Zu");
  // Two columns of path text a line, eight lines an entry.
  EXPECT_EQ(s.text(4), before.text(4, 0, 1) + "│   ") << "nothing wrapped";
  EXPECT_EQ(s.text(11), before.text(11, 0, 1) + "│ 2.");
  EXPECT_EQ(o.path, r.paths[1]);
  expect_as_before(before);

  scenery(3, 25);
  before = mem_now();
  o = run(r, {'1', key_enter, key_esc});
  EXPECT_EQ(o.how, choice::cancelled) << "the numbers are off the screen";
  expect_as_before(before);
}

TEST(chooser, a_resize_draws_the_page_again_at_the_new_size) {
  scenery(80, 25);
  mem_shot before = mem_now();
  ranked r = numbered(12);
  outcome o = run(r, {key_down, mem_resize(50, 10), mem_resize(80, 25), key_enter});
  const auto& reads = mem_reads();
  ASSERT_EQ(reads.size(), 4u);
  const mem_shot& small = reads[2];
  EXPECT_EQ(small.width, 50);
  EXPECT_EQ(small.text(2, 1, 49),
            "┌" + rep("─", 7) + "┤Zuvanto Folder Navigator v2.21├" + rep("─", 8) + "┐");
  EXPECT_EQ(small.text(3, 1, 49), line(1, shown(r.paths[9]), "↑", -1, 42));
  EXPECT_EQ(small.text(6, 1, 49), "└" + rep("─", 47) + "┘");
  EXPECT_EQ(small.text(7), before.text(7, 0, 50)) << "the screen below the page";
  const mem_shot& big = reads[3];
  EXPECT_EQ(big.text(3, 1, 77), line(1, shown(r.paths[9]), "↑"));
  EXPECT_EQ(big.text(20), std::string(80, ' ')) << "lost while the screen was small";
  EXPECT_EQ(big.text(7), before.text(7, 0, 50) + std::string(30, ' '));
  EXPECT_EQ(o.path, r.paths[9]);
  mem_shot after = mem_now();
  EXPECT_EQ(after.text(7), big.text(7));
  EXPECT_EQ(after.x, 33);
  EXPECT_EQ(after.y, 17);
  EXPECT_TRUE(after.visible);

  // A page begins where it did: at a smaller size it holds fewer entries,
  // and the first is still the first.
  scenery(80, 25);
  r = numbered(20);
  o = run(r, {key_down, mem_resize(80, 7), key_down, mem_resize(80, 25), key_up, key_up, '1'});
  EXPECT_EQ(mem_reads()[2].text(3, 1, 77), line(1, shown(r.paths[9]), "↑"));
  EXPECT_EQ(mem_reads()[3].text(3, 1, 77), line(1, shown(r.paths[12]), "↑"));
  EXPECT_EQ(mem_reads()[4].text(3, 1, 77), line(1, shown(r.paths[12]), "↑"));
  EXPECT_EQ(mem_reads()[5].text(3, 1, 77), line(1, shown(r.paths[9]), "↑"))
      << "Up: the page before";
  EXPECT_EQ(o.path, r.paths[0]);
}

// choose() must return as soon as v_open() gives a reason: the buffer is emptied before that, no
// key is read, and there is no close because the open did not succeed.
TEST(chooser, without_a_terminal_says_why_and_leaves_the_screen_alone) {
  scenery(80, 25);
  mem_shot before = mem_now();
  mem_refuse("No terminal for the directory chooser: test");
  ranked r = numbered(12);
  outcome o = run(r, {'1'});
  EXPECT_EQ(o.how, choice::unavailable);
  EXPECT_STREQ(o.why, "No terminal for the directory chooser: test");
  EXPECT_EQ(o.path, "");
  EXPECT_TRUE(mem_reads().empty());
  EXPECT_EQ(mem_closes(), 0);
  EXPECT_EQ(mem_now(), before);
}

// Each page is asked for as it is drawn, with no more than the one candidate
// after it; a page that cannot be had ends the chooser as unavailable, the
// screen as it was.
TEST(chooser, asks_for_each_page_as_it_draws_it) {
  scenery(80, 25);
  mem_shot before = mem_now();
  ranked r = numbered(100);
  handed_pages pages(r);
  outcome o = run(pages, {key_down, key_down, key_up, '2'});
  EXPECT_EQ(o.path, r.paths[10]);
  EXPECT_EQ(pages.counted, 28) << "no more than the third page and one candidate";
  expect_as_before(before);

  for (const auto& keys : {std::vector<mem_event>{key_down, key_down, '1'},
                           std::vector<mem_event>{key_down, key_up, '1'}}) {
    scenery(80, 25);
    before = mem_now();
    handed_pages failing(r, 3);
    o = run(failing, keys);
    EXPECT_EQ(o.how, choice::unavailable);
    EXPECT_STREQ(o.why, "The index changed while the chooser was open: look it up again");
    EXPECT_EQ(o.path, "");
    expect_as_before(before);
  }
}

}  // namespace

// The screen model through the v_ operations, on the in-memory face.
#include "chooser/console/grid.h"

#include <gtest/gtest.h>

#include "chooser/console/mem_face.h"

namespace {

TEST(v_printf, draws_bytes_as_glyphs_in_the_attribute_and_moves_on) {
  // The screen is one global that the tests share, so a test that draws first sets up its own
  // size.
  mem_setup(20, 4);
  v_gotoxy(2, 1);
  v_attrib(0x1E);
  // The % ends the hex escape; a hex digit straight after \xDA would be read as part of it. Four
  // glyphs from column 2 leave the position at 6.
  v_printf("\xDA%d\x1b", 42);
  mem_shot s = mem_now();
  EXPECT_EQ(s.text(1, 2, 4), "┌42←");
  EXPECT_EQ(s.at(2, 1), (cell{U'\u250C', 0x1E}));
  EXPECT_EQ(s.at(6, 1), blank_cell);
  EXPECT_EQ(s.x, 6);
  EXPECT_EQ(s.y, 1);
}

TEST(v_printf, clips_at_the_right_edge_and_never_scrolls) {
  mem_setup(10, 3);
  v_gotoxy(7, 0);
  // Columns 7 to 9 take abc; for the rest the position stays at 10, one past the edge, and nothing
  // is drawn.
  v_printf("abcdef");
  v_putc('g');
  mem_shot s = mem_now();
  EXPECT_EQ(s.text(0), "       abc");
  EXPECT_EQ(s.text(1), "          ");
  v_gotoxy(0, 2);
  // Row 2 is the last: the first line feed moves the position to row 3, the second keeps it there,
  // and both y and z are dropped.
  v_printf("x\ny\nz");
  s = mem_now();
  EXPECT_EQ(s.text(0), "       abc");
  EXPECT_EQ(s.text(2), "x         ");
}

TEST(v_printf, line_feed_goes_to_the_start_of_the_next_row) {
  mem_setup(10, 3);
  v_gotoxy(4, 0);
  // The line feed also resets the column, so cd starts at 0 and not at 6, where ab ended.
  v_printf("ab\ncd");
  mem_shot s = mem_now();
  EXPECT_EQ(s.text(0), "    ab    ");
  EXPECT_EQ(s.text(1), "cd        ");
  EXPECT_EQ(s.x, 2);
  EXPECT_EQ(s.y, 1);
}

TEST(v_gotoxy, ignores_positions_off_the_screen) {
  mem_setup(10, 5);
  v_gotoxy(3, 2);
  // On a 10 x 5 screen, column 10 and row 5 are the first ones off it. Starting from (3, 2) shows
  // a move clamped to an edge as well as one carried out.
  const int off[][2] = {{-1, 0}, {10, 0}, {0, 5}, {0, -1}, {10, 5}};
  for (const auto& p : off) {
    v_gotoxy(p[0], p[1]);
    int x, y;
    v_getxy(&x, &y);
    EXPECT_EQ(x, 3) << p[0] << "," << p[1];
    EXPECT_EQ(y, 2) << p[0] << "," << p[1];
  }
}

TEST(v_getline, runs_on_row_by_row_and_reads_blank_past_the_end) {
  mem_setup(4, 2);
  const cell a{U'a', 1}, b{U'b', 2}, c{U'c', 3};
  const cell in[3] = {a, b, c};
  v_putline(in, 3, 0, 2);  // the end of row 0, then the start of row 1
  v_putline(in, 2, 1, 3);  // c has no place
  cell out[6];
  // The 4 x 2 grid has cells 0 to 7. The writes filled 3, 4, 6 and 7, so reading 3 to 8 finds cell
  // 5 untouched and cell 8 past the end.
  v_getline(out, 3, 0, 6);
  const cell want[6] = {a, b, blank_cell, a, b, blank_cell};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
  // Cells before the screen's start are dropped and read as blank too.
  v_putline(in, -2, 0, 3);
  // Starting two cells before the grid drops a and b and puts c in cell 0; reading from -1 then
  // gives a blank, c and the untouched cell 1.
  v_getline(out, -1, 0, 3);
  const cell before[3] = {blank_cell, c, blank_cell};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], before[i]) << "before the start, " << i;
  EXPECT_EQ(mem_now().at(1, 0), blank_cell);
}

TEST(v_ctype, sets_the_shape_and_shows_the_cursor) {
  mem_setup(10, 5);
  // None of them the shape the screen starts with.
  const int shapes[][2] = {{2, 5}, {0, 7}, {3, 3}, {1, 6}};
  for (const auto& shape : shapes) {
    // Hidden afresh for each shape, so that only v_ctype can have made the cursor visible again.
    v_hidecursor();
    EXPECT_FALSE(mem_now().visible);
    v_ctype(shape[0], shape[1]);
    int start, end;
    v_getctype(&start, &end);
    EXPECT_EQ(start, shape[0]);
    EXPECT_EQ(end, shape[1]);
    EXPECT_TRUE(mem_now().visible) << shape[0] << "-" << shape[1];
  }
  // What v_getctype read gives the same shape back after another.
  int start, end;
  // Reads 1 and 6, the last shape of the loop; setting 0, 0 in between proves that the second call
  // restores them.
  v_getctype(&start, &end);
  v_ctype(0, 0);
  v_ctype(start, end);
  EXPECT_EQ(mem_now().cstart, 1);
  EXPECT_EQ(mem_now().cend, 6);
}

TEST(v_textfit, counts_screen_columns_and_never_cuts_a_character) {
  // The third argument turns on UTF-8 path text; without it each byte would count as one column.
  mem_setup(80, 5, true);
  const struct {
    const char* label;
    const char* text;
    int cols, bytes;
  } cases[] = {
      {"ascii shorter", "abc", 5, 3},
      {"ascii longer", "abcdef", 4, 4},
      {"empty", "", 70, 0},
      {"accented", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, 4},
      {"wide fits", "\xe6\x97\xa5\xe6\x9c\xac", 4, 6},
      {"wide would straddle the end", "\xe6\x97\xa5\xe6\x9c\xac", 3, 3},
      {"invalid bytes take a column each", "\xff\xfe\xfd", 2, 2},
  };
  // In the straddling row the first character fills 2 of 3 columns and the second would make 4, so
  // the count stops at 3 bytes and leaves a column over.
  for (const auto& c : cases) EXPECT_EQ(v_textfit(c.text, c.cols), c.bytes) << c.label;
}

TEST(v_puttext, pads_to_the_columns_with_wide_characters_counted_twice) {
  mem_setup(12, 2, true);
  v_gotoxy(1, 0);
  // The 5 bytes are three characters taking 2 + 1 + 1 columns; two blanks fill up the 6, which
  // moves the position from 1 to 7.
  v_puttext("\xe6\x97\xa5x\x1b", 5, 6);
  mem_shot s = mem_now();
  EXPECT_EQ(s.at(1, 0).ch, U'\u65E5');
  EXPECT_EQ(s.at(2, 0).ch, 0u);
  EXPECT_EQ(s.text(0),
            " 日x←   "
            "    ");
  EXPECT_EQ(s.x, 7);
}

TEST(grid, overwriting_half_a_wide_character_blanks_the_other_half) {
  mem_setup(10, 1, true);
  v_puttext("\xe6\x97\xa5\xe6\x9c\xac", 6, 4);  // columns 0-1 and 2-3
  v_gotoxy(1, 0);
  // Column 1 holds the 0 of a wide character, so column 0 is blanked before a is written.
  v_putc('a');  // the right half of the first
  v_gotoxy(2, 0);
  // Here the 0 stands to the right, in column 3, and is the half that gets blanked.
  v_putc('b');  // the left half of the second
  EXPECT_EQ(mem_now().text(0), " ab       ");
}

TEST(grid, a_wide_character_in_the_last_column_leaves_it_blank) {
  mem_setup(5, 1, true);
  v_gotoxy(4, 0);
  v_attrib(0x1E);
  v_puttext("\xe6\x97\xa5", 3, 2);
  // The attribute tells a blank drawn in the current colours from a cell never written, which
  // would have 0x07.
  EXPECT_EQ(mem_now().at(4, 0), (cell{U' ', 0x1E}));
}

TEST(screen_resize, keeps_what_both_sizes_share) {
  mem_setup(6, 3, true);
  v_gotoxy(3, 1);
  v_puttext("ab\xe6\x97\xa5", 5, 4);  // no room for the wide character in column 5
  // Column 5 is gone at the new width, so the position must come back to column 4, while row 2
  // remains.
  v_gotoxy(5, 2);
  screen_resize(5, 4);
  mem_shot s = mem_now();
  EXPECT_EQ(s.width, 5);
  EXPECT_EQ(s.height, 4);
  EXPECT_EQ(s.text(1), "   ab");
  EXPECT_EQ(s.text(3), "     ");
  EXPECT_EQ(s.x, 4);
  EXPECT_EQ(s.y, 2);
}

TEST(screen_resize, a_wide_character_cut_by_the_new_edge_goes_whole) {
  mem_setup(6, 1, true);
  v_gotoxy(3, 0);
  v_puttext("\xe6\x97\xa5", 3, 2);  // columns 3-4
  // The new edge falls between the halves: column 3 would keep a character whose second cell is
  // lost, so it becomes a blank.
  screen_resize(4, 1);
  EXPECT_EQ(mem_now().text(0), "    ");
}

TEST(screen_reset, cuts_absurd_sizes) {
  // Each side is cut on its own: 100000 down to max_side, and 0 up to 1, so the grid has at least
  // one cell.
  screen_reset(100000, 0);
  int width, height;
  v_dimen(&width, &height);
  EXPECT_EQ(width, max_side);
  EXPECT_EQ(height, 1);
}

}  // namespace

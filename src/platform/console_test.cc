/*
 * Checks the text console model by writing into it and reading cells back in screen coordinates.
 * The cases cover the blank start, colours and clearing inside a window, wrapping and scrolling,
 * control codes as glyphs, the change counter and the code page 437 table. Each screen case starts
 * from a fresh model, so none depends on another.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace frl::platform {
namespace {

// Both ends are included: a row of a window with corners 3 and 6 is read as 3 to 6.
std::string row_text(const screen_model& m, int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += static_cast<char>(m.at(c, row).ch);
  return s;
}

TEST(screen_model, starts_blank_grey_on_black_with_the_whole_screen_as_window) {
  screen_model m;
  EXPECT_EQ(m.at(1, 1), (cell{' ', 7, 0}));
  EXPECT_EQ(m.at(80, 25), (cell{' ', 7, 0}));
  EXPECT_EQ(m.win_left(), 1);
  EXPECT_EQ(m.win_bottom(), 25);
  EXPECT_EQ(m.where_x(), 1);
  EXPECT_EQ(m.where_y(), 1);
}

TEST(screen_model, clears_only_the_window_in_the_current_colours_and_writes_relative_to_it) {
  screen_model m;
  m.window(20, 9, 60, 18);
  m.text_color(14);
  m.text_background(1);
  m.clear_window();
  EXPECT_EQ(m.at(20, 9), (cell{' ', 14, 1}));
  EXPECT_EQ(m.at(60, 18), (cell{' ', 14, 1}));
  EXPECT_EQ(m.at(19, 9), (cell{' ', 7, 0}));
  EXPECT_EQ(m.at(61, 18), (cell{' ', 7, 0}));
  EXPECT_EQ(m.at(20, 19), (cell{' ', 7, 0}));

  m.goto_xy(5, 2);
  m.text_color(15);
  m.put_text("Hi");
  // Window position (5, 2) is screen position (24, 10): 20 + 5 - 1 and 9 + 2 - 1.
  EXPECT_EQ(m.at(24, 10), (cell{'H', 15, 1}));
  EXPECT_EQ(m.at(25, 10), (cell{'i', 15, 1}));
  EXPECT_EQ(m.where_x(), 7);
  EXPECT_EQ(m.cursor_col(), 26);
  EXPECT_EQ(m.cursor_row(), 10);

  // Outside the window the cursor does not go.
  m.goto_xy(42, 1);
  // The window is 41 columns by 10 rows, so column 42 and row 11 are each one too far. The row
  // still being 2 below shows that the refused move to (42, 1) did not set its row either.
  EXPECT_EQ(m.where_x(), 7);
  m.goto_xy(1, 11);
  EXPECT_EQ(m.where_y(), 2);
}

TEST(screen_model, wraps_at_the_window_edge_and_scrolls_only_the_window) {
  screen_model m;
  m.goto_xy(1, 1);
  m.put_text("outside");
  m.window(3, 2, 6, 4);  // 4 columns, 3 rows
  m.text_background(3);
  m.clear_window();
  m.put_text("abcdefgh");  // fills rows 1 and 2 of the window exactly
  EXPECT_EQ(row_text(m, 2, 3, 6), "abcd");
  EXPECT_EQ(row_text(m, 3, 3, 6), "efgh");
  // The wrap comes with the write to the last column, not with the next character, so the cursor
  // is already on row 3.
  EXPECT_EQ(m.where_x(), 1);
  EXPECT_EQ(m.where_y(), 3);
  // Writing the bottom right cell scrolls at once, the cursor going to the new bottom line.
  m.put_text("ijkl");
  EXPECT_EQ(row_text(m, 2, 3, 6), "efgh");
  EXPECT_EQ(row_text(m, 3, 3, 6), "ijkl");
  EXPECT_EQ(row_text(m, 4, 3, 6), "    ");
  // The line scrolled in takes the current background, 3, not the default 0.
  EXPECT_EQ(m.at(3, 4).bg, 3);
  EXPECT_EQ(m.where_y(), 3);
  EXPECT_EQ(row_text(m, 1, 1, 7), "outside");
  EXPECT_EQ(m.at(2, 2).bg, 0);

  // "\r" returns to the line's start; "\n" on the bottom line scrolls.
  m.put_text("x\ry\nz");
  // The y overwrites the x after the carriage return; the newline then scrolls it from screen row
  // 4 up to row 3.
  EXPECT_EQ(row_text(m, 3, 3, 6), "y   ");
  EXPECT_EQ(row_text(m, 4, 3, 6), "z   ");
  EXPECT_EQ(m.where_y(), 3);
}

TEST(screen_model, newline_at_the_bottom_scrolls_and_glyphs_write_control_codes) {
  screen_model m;
  m.window(1, 24, 80, 25);
  m.put_text("one\ntwo\nthree");
  // The window holds two rows, so the second newline pushes the first line out.
  EXPECT_EQ(row_text(m, 24, 1, 3), "two");
  EXPECT_EQ(row_text(m, 25, 1, 5), "three");
  m.goto_xy(1, 1);
  m.put_glyph('\n');
  EXPECT_EQ(m.at(1, 24).ch, '\n');
  EXPECT_EQ(m.where_x(), 2);
}

TEST(screen_model, generation_moves_with_every_change) {
  screen_model m;
  auto g = m.generation();
  m.put_char('a');
  EXPECT_GT(m.generation(), g);
  g = m.generation();
  m.goto_xy(3, 3);
  // A cursor move counts as a change even though no cell is written.
  EXPECT_GT(m.generation(), g);
}

TEST(cp437, maps_to_unicode) {
  struct {
    std::uint8_t in;
    char32_t out;
  } cases[] = {{'A', U'A'},      {201, U'\u2554'}, {205, U'\u2550'}, {186, U'\u2551'},
               {188, U'\u255D'}, {1, U'\u263A'},   {127, U'\u2302'}, {0, U' '},
               {255, U'\u00A0'}, {225, U'\u00DF'}};
  // The byte is printed as an int, since a uint8_t would go to the stream as a character.
  for (auto& c : cases) EXPECT_EQ(cp437_to_unicode(c.in), c.out) << int(c.in);
}

}  // namespace
}  // namespace frl::platform

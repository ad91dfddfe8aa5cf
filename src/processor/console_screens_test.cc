#include <gtest/gtest.h>

#include <string>

#include "processor/processor_test_support.h"

namespace frl {
namespace {

using platform::cell;
using testing::processor_harness;

constexpr int black = 0, blue = 1, cyan = 3, yellow = 14, white = 15;

std::string row_text(const platform::screen_model& m, int row, int from, int to) {
  std::string s;
  for (int col = from; col <= to; ++col) s += static_cast<char>(m.at(col, row).ch);
  return s;
}

TEST(console_screens, opening_screen) {
  processor_harness h;
  h.p.opening_screen();
  const platform::screen_model& m = h.model;

  // The main frame: cyan on blue, one column narrower than its window.
  EXPECT_EQ(m.at(20, 9), (cell{201, cyan, blue}));
  EXPECT_EQ(m.at(59, 9), (cell{187, cyan, blue}));
  EXPECT_EQ(m.at(20, 18), (cell{200, cyan, blue}));
  EXPECT_EQ(m.at(59, 18), (cell{188, cyan, blue}));
  for (int col = 21; col <= 58; ++col) {
    EXPECT_EQ(m.at(col, 9), (cell{205, cyan, blue})) << col;
    EXPECT_EQ(m.at(col, 18), (cell{205, cyan, blue})) << col;
  }
  for (int row = 10; row <= 17; ++row) {
    EXPECT_EQ(m.at(20, row), (cell{186, cyan, blue})) << row;
    EXPECT_EQ(m.at(59, row), (cell{186, cyan, blue})) << row;
  }
  for (int row = 9; row <= 18; ++row) EXPECT_EQ(m.at(60, row), (cell{' ', white, blue})) << row;

  // The shadow shows only as cyan: right of the box and below it.
  for (int row = 10; row <= 18; ++row)
    for (int col : {61, 62}) {
      EXPECT_EQ(m.at(col, row).bg, cyan) << col << "," << row;
      EXPECT_EQ(m.at(col, row).fg == cyan || m.at(col, row).ch == ' ', true);
    }
  for (int col = 22; col <= 62; ++col) {
    EXPECT_EQ(m.at(col, 19).bg, cyan) << col;
    EXPECT_TRUE(m.at(col, 19).fg == cyan || m.at(col, 19).ch == ' ') << col;
  }
  // Around it the screen is black.
  for (auto [col, row] :
       {std::pair{21, 19}, {63, 10}, {63, 19}, {61, 9}, {22, 20}, {19, 9}, {1, 1}, {80, 25}})
    EXPECT_EQ(m.at(col, row), (cell{' ', white, black})) << col << "," << row;

  // The texts, in window coordinates of the main box (20, 9).
  EXPECT_EQ(row_text(m, 10, 24, 44), "       Ferrolith  2.6");
  EXPECT_EQ(m.at(31, 10), (cell{'F', white, blue}));
  EXPECT_EQ(row_text(m, 12, 21, 57), " All Purpose Compressed File Utility ");
  EXPECT_EQ(m.at(22, 12), (cell{'A', yellow, blue}));
  EXPECT_EQ(m.at(24, 14).fg, white);  // first credit line
  EXPECT_NE(m.at(24, 14).ch, ' ');
  EXPECT_EQ(m.at(22, 16).fg, yellow);  // second credit line
  EXPECT_NE(m.at(22, 16).ch, ' ');
  // Nothing written inside the box runs over its frame.
  for (int row = 10; row <= 17; ++row) EXPECT_EQ(m.at(59, row).ch, 186);

  // Left as the whole screen, yellow on blue, cursor at the start of the bottom row.
  EXPECT_EQ(m.win_left(), 1);
  EXPECT_EQ(m.win_top(), 1);
  EXPECT_EQ(m.win_right(), 80);
  EXPECT_EQ(m.win_bottom(), 25);
  EXPECT_EQ(m.cursor_col(), 1);
  EXPECT_EQ(m.cursor_row(), 25);
  EXPECT_EQ(m.fg(), yellow);
  EXPECT_EQ(m.bg(), blue);
}

TEST(console_screens, opening_screen_is_shown_only_on_a_terminal) {
  {
    processor_harness h;
    h.p.opening_screen();  // no terminal: drawn into the model, shown nowhere
    EXPECT_EQ(h.out.str(), "");
  }
  testing::recording_terminal screen;
  processor_harness h(1'000'000'000, &screen);
  h.p.opening_screen();
  EXPECT_EQ(screen.presents, 1);
  EXPECT_EQ(screen.last.at(20, 9).ch, 201);
  EXPECT_EQ(h.out.str(), "");
}

TEST(console_screens, border_of_a_small_window) {
  processor_harness h;
  h.p.left = 3;
  h.p.top = 2;
  h.p.right = 7;
  h.p.bottom = 4;
  h.p.fground = yellow;
  h.p.bground = blue;
  h.p.screen();
  h.p.border();
  // w = 4, h = 3: the frame takes columns 3..6 of the window's 3..7.
  EXPECT_EQ(row_text(h.model, 2, 3, 7), "\xc9\xcd\xcd\xbb ");
  EXPECT_EQ(row_text(h.model, 3, 3, 7), "\xba  \xba ");
  EXPECT_EQ(row_text(h.model, 4, 3, 7), "\xc8\xcd\xcd\xbc ");
  EXPECT_EQ(h.model.at(4, 3), (cell{' ', yellow, blue}));
  EXPECT_EQ(h.model.at(2, 2), (cell{}));  // outside the window nothing changed
  EXPECT_EQ(h.model.at(3, 5), (cell{}));
}

TEST(console_screens, close_it_closes_what_is_open_and_nothing_else) {
  testing::scratch_dir d;
  processor_harness h;
  h.p.close_it();  // nothing open yet
  ASSERT_TRUE(h.p.log.open((d / "frl.log").string(), "a"));
  ASSERT_TRUE(h.p.logo.open((d / "logo").string(), "w"));
  h.p.log.write("line\n");
  h.p.close_it();
  EXPECT_FALSE(h.p.log.is_open());
  EXPECT_FALSE(h.p.logo.is_open());
  EXPECT_EQ(testing::read_file(d / "frl.log"), "line\r\n");
  h.p.close_it();                         // twice in a row
  EXPECT_EQ(h.model.at(1, 1), (cell{}));  // the screen is left alone
}

}  // namespace
}  // namespace frl

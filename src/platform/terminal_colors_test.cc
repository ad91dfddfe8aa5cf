#include "platform/terminal_colors.h"

#include <gtest/gtest.h>

namespace frl::platform {
namespace {

// Whether a terminal with the given colours shows the two as one colour: with eight, a bold
// colour is its base colour made brighter, which on that same colour can hardly be read.
bool one_colour(const terminal_pair& tp, int colors) {
  return colors < 16 ? tp.fg == tp.bg : tp.fg == tp.bg && !tp.bold;
}

TEST(terminal_colors, shows_the_screens_pairs_by_the_terminals_colours) {
  struct {
    int fg, bg, colors;
    terminal_pair want;
  } cases[] = {
      // The fields, yellow on brown: the palette's brown, the ANSI yellow, and on eight colours
      // bold yellow on red.
      {14, 6, 256, {11, 130, false}},
      {14, 6, 16, {11, 3, false}},
      {14, 6, 8, {3, 1, true}},
      // The frame and the working window keep their colours everywhere.
      {14, 1, 8, {3, 4, true}},
      {14, 1, 256, {11, 4, false}},
      {15, 0, 8, {7, 0, true}},
      {15, 0, 16, {15, 0, false}},
      {7, 0, 8, {7, 0, false}},
      // Other bright colours over their own base: black or grey, whichever stands out.
      {15, 7, 8, {0, 7, false}},
      {9, 1, 8, {7, 4, false}},
      {8, 0, 8, {7, 0, false}},
      // One colour on purpose (frl's cyan shadow) stays one colour.
      {3, 3, 8, {6, 6, false}},
      {6, 6, 8, {3, 3, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(terminal_colors(c.fg, c.bg, c.colors), c.want)
        << c.fg << " on " << c.bg << " with " << c.colors;
}

TEST(terminal_colors, every_pair_of_two_colours_stays_two_colours) {
  for (int colors : {8, 16, 88, 256})
    for (int fg = 0; fg < 16; ++fg)
      for (int bg = 0; bg < 8; ++bg)
        if (fg != bg) {
          EXPECT_FALSE(one_colour(terminal_colors(fg, bg, colors), colors))
              << fg << " on " << bg << " with " << colors;
        }
}

TEST(terminal_colors, the_older_capabilities_count_in_the_pcs_order) {
  EXPECT_EQ(pc_order(1), 4);  // red
  EXPECT_EQ(pc_order(4), 1);  // blue
  EXPECT_EQ(pc_order(3), 6);  // yellow, the PC's brown
  EXPECT_EQ(pc_order(11), 14);
  EXPECT_EQ(pc_order(7), 7);
}

}  // namespace
}  // namespace frl::platform

#include "processor/pass_progress.h"

#include <gtest/gtest.h>

#include <string>

#include "processor/processor_test_support.h"

namespace frl {
namespace {

using platform::cell;
using testing::processor_harness;

constexpr std::uint8_t full = 219, light = 176;

std::string bar(int filled) {
  return "[" + std::string(static_cast<std::size_t>(filled), static_cast<char>(full)) +
         std::string(static_cast<std::size_t>(20 - filled), static_cast<char>(light)) + "]";
}

TEST(pass_progress, the_status_line_names_the_file_and_makes_way_for_messages) {
  testing::recording_terminal screen;
  processor_harness h(1'000'000'000, &screen);
  h.p.opening_screen();
  const platform::screen_model before = h.model;

  h.p.progress_begin(4);
  h.p.file_begins("B.ZIP", 2, "Processing B.ZIP (2 of 4)\n");
  EXPECT_EQ(h.out.str(), "");  // held back
  ASSERT_EQ(screen.rows_presented, 1);
  const std::string row = " 2 of 4  B.ZIP" + std::string(38, ' ') + bar(5) + "  25%";
  EXPECT_EQ(screen.last_row, row);
  EXPECT_EQ(h.model.at(54, 25), (cell{full, 11, 1}));
  EXPECT_EQ(h.model.at(59, 25), (cell{light, 3, 1}));
  EXPECT_EQ(h.model.at(80, 25), before.at(80, 25));  // the last column is never written
  // The window, cursor and colours the opening screen left stay as they were.
  EXPECT_EQ(h.model.fg(), 14);
  EXPECT_EQ(h.model.bg(), 1);
  EXPECT_EQ(h.model.win_top(), 1);
  EXPECT_EQ(h.model.cursor_row(), 25);
  EXPECT_EQ(h.model.cursor_col(), 1);

  // A message about the file: the line goes, the file's line comes first, then the line again.
  h.p.say("FILE NOT FOUND\n");
  h.p.say("twice\n");
  EXPECT_EQ(h.out.str(), "Processing B.ZIP (2 of 4)\nFILE NOT FOUND\ntwice\n");
  EXPECT_EQ(screen.rows_cleared, 2);
  EXPECT_EQ(screen.rows_presented, 3);
  // Output that leaves its line open is not drawn over.
  h.p.say("no line end");
  EXPECT_EQ(screen.rows_presented, 3);

  // A message between files names none.
  h.p.file_begins("C.ZIP", 3, "Processing C.ZIP (3 of 4)\n");
  h.p.progress_file_over();
  h.p.say("\nbetween\n");
  EXPECT_EQ(screen.rows_cleared, 4);
  h.p.progress_end();
  EXPECT_EQ(screen.rows_cleared, 5);
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(h.model.at(col, 25), before.at(col, 25)) << col;
  h.p.say("Pass over\n");  // after the pass nothing is held or drawn
  EXPECT_EQ(h.out.str(),
            "Processing B.ZIP (2 of 4)\nFILE NOT FOUND\ntwice\nno line end\nbetween\nPass over\n");
  EXPECT_EQ(screen.rows_presented, 5);
}

TEST(pass_progress, a_long_name_stops_short_of_the_bar) {
  testing::recording_terminal screen;
  processor_harness h(1'000'000'000, &screen);
  h.p.progress_begin(200);
  const std::string name = std::string(40, 'N') + "...";
  h.p.file_begins(name, 200, "");
  EXPECT_EQ(screen.last_row, " 200 of 200  " + name.substr(0, 38) + " " + bar(19) + "  99%");
}

TEST(pass_progress, without_a_terminal_the_file_line_is_said_at_once) {
  processor_harness h;
  const platform::screen_model before = h.model;
  h.p.progress_begin(3);
  h.p.file_begins("A.ZIP", 1, "Processing A.ZIP (1 of 3)\n");
  h.p.say("done\n");
  h.p.progress_end();
  EXPECT_EQ(h.out.str(), "Processing A.ZIP (1 of 3)\ndone\n");
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(h.model.at(col, 25), before.at(col, 25)) << col;
}

}  // namespace
}  // namespace frl

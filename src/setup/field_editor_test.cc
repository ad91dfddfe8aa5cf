#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setup_fixture.h"

namespace frl::setup {
namespace {

using namespace testing;

struct edit_case {
  const char* name;
  int cells;
  std::string before;  // the buffer as the screens leave it: clear_eline(cells - 1), then the text
  std::vector<key> in;
  std::string after;  // the buffer up to its first NUL
  key ended;
  int changed;
  int keyed_in;
};

TEST(field_editor, edits_by_overtyping_and_reports_the_ending_key) {
  const std::vector<edit_case> cases = {
      {"enter at once", 30, "D:\\NEW", {keys::enter}, "D:\\NEW", keys::enter, 0, 1},
      {"one character over", 30, "D:\\NEW", {ch('E'), keys::enter}, "E:\\NEW", keys::enter, 1, 2},
      {"typed past the text's end meets the spaces of clear_eline",
       8,
       "C:",
       {ch('C'), ch(':'), ch('\\'), ch('X'), keys::enter},
       "C:\\X  ",
       keys::enter,
       1,
       5},
      {"backspace on the second cell",
       30,
       "D:\\NEW",
       {ch('A'), keys::backspace, keys::enter},
       " :\\NEW",
       keys::enter,
       1,
       1},
      {"the last cell ends the field",
       4,
       "",
       {ch('a'), ch('b'), ch('c'), ch('d')},
       "abcd",
       ch('d'),
       1,
       4},
      {"semicolon is a character", 4, "", {ch(';'), keys::enter}, "; ", keys::enter, 1, 2},
      {"F1 ends the field", 30, "D:\\NEW", {keys::f1}, "D:\\NEW", keys::f1, 1, 0},
      {"ending keys leave the text", 30, "AB", {ch('x'), keys::pgdn}, "xB", keys::pgdn, 1, 1},
      {"right takes the text as typed, left goes back",
       30,
       "ABC",
       {keys::right, keys::right, ch('x'), keys::left, keys::left, ch('y'), keys::enter},
       "Ayx",
       keys::enter,
       1,
       2},
      {"right at the text's end does nothing",
       4,
       "",
       {keys::right, ch('z'), keys::enter},
       "z ",
       keys::enter,
       1,
       2},
      {"right over the last cell ends the field",
       2,
       "AB",
       {keys::right, keys::right},
       "AB",
       keys::right,
       1,
       0},
      {"backspace count stops at -1",
       30,
       "",
       {keys::backspace, keys::backspace, keys::enter},
       "",
       keys::enter,
       1,
       0},
      {"up and unknown extended keys do nothing",
       30,
       "AB",
       {keys::up, key{83, true}, key{68, true}, ch('Q'), keys::enter},
       "QB",
       keys::enter,
       1,
       2},
      {"control characters are stored",
       4,
       "",
       {ch('\x01'), ch('\xff'), keys::enter},
       "\x01\xff",
       keys::enter,
       1,
       3},
      {"a key at the first cell counts as a change only there",
       30,
       "AB",
       {keys::enter},
       "AB",
       keys::enter,
       0,
       1},
  };
  for (const auto& c : cases) {
    session s;
    auto& p = s.prog;
    p.entry_length = p.line_length = c.cells;
    p.pos_x = 5;
    p.pos_y = 4;
    p.changed = 0;
    p.clear_eline(c.cells - 1);
    // The text goes in as a string copy would put it: its characters and a NUL.
    for (std::size_t i = 0; i < c.before.size(); ++i) p.eline[i] = c.before[i];
    if (c.before.size() < static_cast<std::size_t>(c.cells - 1)) p.eline[c.before.size()] = '\0';
    press(s.keys, c.in);
    p.edit_entry();
    EXPECT_EQ(p.eline.str(), c.after) << c.name;
    EXPECT_EQ(p.key_type, c.ended) << c.name;
    EXPECT_EQ(p.changed, c.changed) << c.name;
    EXPECT_EQ(p.keyed_in, c.keyed_in) << c.name;
    EXPECT_EQ(s.keys.left(), 0u) << c.name;
  }
}

TEST(field_editor, shows_the_text_in_the_field_colours_and_types_over_it) {
  session s;
  auto& p = s.prog;
  p.left = 2, p.top = 2, p.right = 79, p.bottom = 23;
  p.fground = 15, p.bground = 0;
  p.screen();
  p.fground = 14, p.bground = 6;
  p.pos_x = 65, p.pos_y = 13;
  p.entry_length = p.line_length = 13;
  p.eline.assign("COMPRESS DATE");
  p.recall_entry();
  // A 13-cell field shows 12 characters; the 13th cell keeps the window's colours.
  EXPECT_EQ(s.work_text(65, 13, 13), "COMPRESS DAT ");
  EXPECT_EQ(s.work_cell(65, 13), (platform::cell{'C', 14, 6}));
  EXPECT_EQ(s.work_cell(77, 13), (platform::cell{' ', 15, 0}));
  // A shorter text leaves nothing of the one before: the rest of the field is blank, in the
  // field's colours, and an empty text still shows the field.
  p.eline.assign("TODAY");
  p.recall_entry();
  EXPECT_EQ(s.work_text(65, 13, 13), "TODAY        ");
  EXPECT_EQ(s.work_cell(76, 13), (platform::cell{' ', 14, 6}));
  p.eline.assign("");
  p.recall_entry();
  EXPECT_EQ(s.work_text(65, 13, 12), std::string(12, ' '));
  EXPECT_EQ(s.work_cell(65, 13), (platform::cell{' ', 14, 6}));
  EXPECT_EQ(s.work_cell(77, 13), (platform::cell{' ', 15, 0}));
  p.eline.assign("TODAY");
  p.recall_entry();
  // Typing writes in the colours in effect; backspace blanks the cell.
  s.keys.type("AB").press(keys::backspace).press(keys::enter);
  p.edit_entry();
  EXPECT_EQ(s.work_text(65, 13, 6), "A DAY ");
  EXPECT_EQ(s.work_cell(66, 13), (platform::cell{' ', 14, 6}));
  EXPECT_EQ(s.model.cursor_col(), 67);  // window column 66: the cursor is on the second cell
}

}  // namespace
}  // namespace frl::setup

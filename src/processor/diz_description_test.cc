/*
 * Checks the pure text functions behind the description placement, with no archive or list file
 * involved. Placeholder positions are byte offsets into the line. The table test chains two of the
 * functions as a caller would, handing what date_placeholder() finds to place_description().
 */
#include "processor/diz_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frl {
namespace {

// Stands for "no placeholder", both as an argument and as a result.
constexpr std::size_t none = std::string::npos;

TEST(diz_description, the_date_placeholder_is_the_first_plus_with_another_four_places_on) {
  EXPECT_EQ(date_placeholder("FOO.ZIP  +---+ text\n", 289), 9u);
  EXPECT_EQ(date_placeholder("FOO.ZIP  +--+ text\n", 289), none);
  // The "+" at 10 has a "-" four places on, at 14, and the search does not go on to the real
  // placeholder at 13.
  EXPECT_EQ(date_placeholder("FOO.ZIP  C++ +---+\n", 289), none);  // only the first "+" opens one
  EXPECT_EQ(date_placeholder("FOO.ZIP\n  +---+\n", 289), none);    // the first line only
  // The span keeps bytes 0 to 11, so the closing "+" at 13 is cut off.
  EXPECT_EQ(date_placeholder("FOO.ZIP  +---+\n", 12), none);       // beyond the span
}

TEST(diz_description, a_line_has_a_description_when_text_follows_its_name_or_placeholder) {
  EXPECT_FALSE(has_description("FOO.ZIP\n", none, ""));
  EXPECT_FALSE(has_description("FOO.ZIP   \t \n", none, ""));
  // The 9 is where the placeholder begins; its five bytes are skipped, and only blanks remain.
  EXPECT_FALSE(has_description("FOO.ZIP  +---+  \n", 9, ""));
  EXPECT_FALSE(has_description("FOO.ZIP\n", none, "   \n\t\n"));
  EXPECT_TRUE(has_description("FOO.ZIP  +---+ A tool\n", 9, ""));
  EXPECT_TRUE(has_description("FOO.ZIP  x\n", none, ""));
  EXPECT_TRUE(has_description("FOO.ZIP\n", none, "             more\n"));
}

TEST(diz_description, the_first_line_takes_the_description_column_the_others_are_indented_to_it) {
  // The empty third line must still give a continuation line, made of the indent alone, and the
  // bytes above 127 must pass through unchanged.
  const std::vector<std::string> diz = {"COOL TOOL v1.0", "Does things", "", "\xC9\xCD\xBB"};
  struct {
    const char* line;
    const char* placed;
    std::size_t placeholder;  // where it is afterwards
    // Counted in bytes, so a tab after the name is one column: "FOO.ZIP" and a tab give 8.
    std::size_t column;       // of the continuation lines
  } rows[] = {
      {"FOO.ZIP\n", "FOO.ZIP      COOL TOOL v1.0\n", none, 13},
      {"FOO.ZIP   \n", "FOO.ZIP      COOL TOOL v1.0\n", none, 13},
      {"LONGNAME.ZIP\n", "LONGNAME.ZIP COOL TOOL v1.0\n", none, 13},
      {"FOO.ZIP  An old text\n", "FOO.ZIP  COOL TOOL v1.0\n", none, 9},
      {"FOO.ZIP\tAn old text\n", "FOO.ZIP\tCOOL TOOL v1.0\n", none, 8},
      {"FOO.ZIP  +---+\n", "FOO.ZIP  +---+ COOL TOOL v1.0\n", 9, 15},
      {"FOO.ZIP  +---+   An old text\n", "FOO.ZIP  +---+   COOL TOOL v1.0\n", 9, 17},
      {"FOO.ZIP  +---+old\n", "FOO.ZIP  +---+ COOL TOOL v1.0\n", 9, 15},
      // Behind the text the placeholder keeps its column while the text leaves room.
      {"FOO.ZIP  An old text that is long +---+ tail\n",
       "FOO.ZIP  COOL TOOL v1.0           +---+\n", 34, 9},
      {"FOO.ZIP  Old +---+\n", "FOO.ZIP  COOL TOOL v1.0 +---+\n", 24, 9},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    // In the last two rows the new text ends at 9 + 14 = 23. A placeholder at 34 stays there, with
    // blanks filling the gap; one at 13 no longer fits and moves to 24, after a single blank.
    placed_description p = place_description(r.line, date_placeholder(r.line, 289), diz);
    EXPECT_EQ(p.line, r.placed);
    EXPECT_EQ(p.placeholder, r.placeholder);
    const std::string indent(r.column, ' ');
    EXPECT_EQ(p.more, indent + "Does things\n" + indent + "\n" + indent + "\xC9\xCD\xBB\n");
  }
}

// Continuation lines are made from the second DIZ line on, so here there are none to indent.
TEST(diz_description, a_one_line_diz_makes_no_continuation_lines) {
  placed_description p = place_description("FOO.ZIP\n", none, {"Only"});
  EXPECT_EQ(p.line, "FOO.ZIP      Only\n");
  EXPECT_EQ(p.more, "");
}

}  // namespace
}  // namespace frl

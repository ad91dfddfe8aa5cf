/*
 * Checks the first-word tests and the made lines against tables of cases. The second test runs the
 * whole path: each case's lines go into a fresh tally, and its layout and description lines are
 * given to made_line, whose line and continuation lines must match exactly.
 */
#include "processor/list_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frl {
namespace {

TEST(list_line, first_words_that_no_dos_name_can_be) {
  // Each path word here is a banner too, since the path characters are among those no DOS name can
  // hold.
  struct {
    std::string word;
    bool banner, path;
  } cases[] = {
      {"FOO.ZIP", false, false},
      {"foo_1-2.txt", false, false},
      {"\x80\xe9.TXT", false, false},
      {"=====", true, false},
      {"|", true, false},
      {"C++.ZIP", true, false},
      {"A,B", true, false},
      {"A;B", true, false},
      {"<NEW>", true, false},
      {"[FILES]", true, false},
      {"\"Q\"", true, false},
      {"P*.TXT", true, false},
      {"A?.TXT", true, false},
      {".", true, false},
      {"..", true, false},
      {"A\x1b[2J", true, false},
      {"A\x7f", true, false},
      {"..\\X.TXT", true, true},
      {"../X.TXT", true, true},
      {"D:X.TXT", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cannot_be_a_dos_name(c.word), c.banner) << c.word;
    EXPECT_EQ(holds_a_path(c.word), c.path) << c.word;
  }
}

}  // namespace
TEST(list_line, made_lines_take_the_layout_most_file_lines_have) {
  // In the date case the two lines tie, {10, 18} against {none, 7}, and the lower pair wins; the
  // made line gets "+---+" because dates are not counted as placeholder text.
  struct {
    const char* what;
    std::vector<std::string> lines;  // the list's file lines and continuation lines (blank first)
    std::vector<std::string> diz;
    std::string line, more;
  } cases[] = {
      {"no lines", {}, {}, "NEW.ZIP", ""},
      {"no lines, a description", {}, {"Top", "Next"}, "NEW.ZIP      Top", "             Next\n"},
      {"the placeholder first",
       {"A.ZIP  +---+ a", "B.ZIP  +===+ b", "C.ZIP  +===+ c", "   more"},
       {"Top", "Next"},
       "NEW.ZIP +===+ Top",
       "   Next\n"},
      {"a date that replaced it", {"A.ZIP     01/02   a", "B.ZIP  b"}, {}, "NEW.ZIP   +---+", ""},
      {"the placeholder after the description",
       {"A.ZIP   a tool           +---+"},
       {"Top"},
       "NEW.ZIP Top              +---+",
       ""},
      {"a name longer than the column", {"A  +---+ a"}, {"Top"}, "NEWNAME.ZIP +---+ Top", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    layout_tally t;
    for (const std::string& l : c.lines)
      continues_description(l) ? t.continuation_line(l) : t.file_line(l);
    std::string more;
    // The name depends on the case's title, so rewording "a name longer than the column" would
    // change what is tested.
    const std::string name = std::string(c.what).starts_with("a name") ? "NEWNAME.ZIP" : "NEW.ZIP";
    EXPECT_EQ(made_line(name, t.layout(), c.diz, &more), c.line);
    EXPECT_EQ(more, c.more);
  }
}

}  // namespace frl

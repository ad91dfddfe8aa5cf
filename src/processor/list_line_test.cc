/*
 * Runs both word tests over one table of names, banners and paths.
 */
#include "processor/list_line.h"

#include <gtest/gtest.h>

#include <string>

namespace frl {
namespace {

TEST(list_line, first_words_that_no_dos_name_can_be) {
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
  // A path character also rules out a DOS name, so the path cases expect true twice. ".." expects
  // no path, since it holds none of those characters; bytes such as 0x80 are allowed in names.
  for (const auto& c : cases) {
    EXPECT_EQ(cannot_be_a_dos_name(c.word), c.banner) << c.word;
    EXPECT_EQ(holds_a_path(c.word), c.path) << c.word;
  }
}

}  // namespace
}  // namespace frl

/*
 * Feeds raw description bytes to clean_description() and compares the lines returned, first for
 * what is kept or dropped, then for the limits on lines and width.
 */
#include "processor/file_id.h"

#include <gtest/gtest.h>

namespace frl {
namespace {

using lines = std::vector<std::string>;

TEST(clean_description, as_uploaders_write_them) {
  const std::string art = "\xDB\xDB\xB2\xB1\xB0 COOL \xB0\xB1\xB2\xDB\xDB";  // CP437 blocks
  // Some literals are split after a hex escape because the escape would take in a following hex
  // digit: \x07B is one escape, not a control character and a B.
  struct {
    const char* what;
    std::string raw;
    lines want;
  } cases[] = {
      {"CR LF", "Line one\r\nLine two\r\n", {"Line one", "Line two"}},
      {"LF and trailing blanks", "One   \nTwo\t\n", {"One", "Two"}},
      {"ANSI colours", "\x1b[1;33mYellow\x1b[0m text\x1b[K\r\n", {"Yellow text"}},
      {"CP437 art kept", art + "\r\n", {art}},
      {"Ctrl-Z ends it", "Text\r\n\x1a\x1a garbage", {"Text"}},
      {"empty lines around", "\r\n\r\n  \r\nA\r\n\r\nB\r\n\r\n\r\n", {"A", "", "B"}},
      {"other controls dropped",
       "A\x07"
       "B\x08"
       "C\x7f"
       "D",
       {"ABCD"}},
      {"lone ESC and ESC x",
       "A\x1b"
       "cB\x1b",
       {"AB"}},
      {"none at all", "", {}},
      {"only blanks", " \r\n\x1b[0m\r\n", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(clean_description(k.raw, 10, 45), k.want) << k.what;
}

// A limit of 0 means none, for lines and width alike. With a limit of 2, "A", "", "B" is cut to
// "A", "" and then loses the empty end.
TEST(clean_description, cuts_at_the_line_limit_and_width) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "Line " + std::to_string(i) + "\r\n";
  lines got = clean_description(twelve, 10, 45);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got.back(), "Line 10");
  EXPECT_EQ(clean_description(twelve, 0, 45).size(), 12u);

  // A cut that leaves an empty last line drops it too.
  EXPECT_EQ(clean_description("A\r\n\r\nB\r\n", 2, 45), (lines{"A"}));

  const std::string sixty(60, 'x');
  EXPECT_EQ(clean_description(sixty + "  \r\n", 10, 45), (lines{std::string(45, 'x')}));
  EXPECT_EQ(clean_description(sixty, 10, 0), (lines{sixty}));
}

}  // namespace
}  // namespace frl

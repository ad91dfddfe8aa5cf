/*
 * Checks read_command_line on literal argument lists: one test covers options, their values and
 * ignored words, the other a table of mistyped configuration file names.
 */
#include "processor/command_line.h"

#include <gtest/gtest.h>

namespace frl {
namespace {

TEST(command_line, reads_the_options_and_passes_over_the_rest) {
  command_line c = read_command_line(
      {"frl", "-cA.CFG", "--strict", "-v", "--report", "R.JSONL", "--unknown", "-x"});
  EXPECT_TRUE(c.strict);
  EXPECT_TRUE(c.verbose);
  EXPECT_EQ(c.report_file, "R.JSONL");
  // "R.JSONL" was consumed as the value of --report, and the unknown words begin with "-", so none
  // of them lands here.
  EXPECT_TRUE(c.bare_words.empty());
  EXPECT_FALSE(c.blank_after_c);
  EXPECT_FALSE(c.missing_value);

  EXPECT_EQ(read_command_line({"frl", "--report=/var/log/frl.jsonl"}).report_file,
            "/var/log/frl.jsonl");
  EXPECT_EQ(read_command_line({"frl", "--report"}).missing_value, "--report");
  EXPECT_EQ(read_command_line({"frl", "--report="}).missing_value, "--report");
}

TEST(command_line, finds_the_newcomers_mistakes) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> bare;
    std::optional<std::string> after_c;
  } cases[] = {
      {{"frl", "FRL.CFG"}, {"FRL.CFG"}, {}},
      {{"frl", "-c", "/bbs/FRL.CFG"}, {}, "/bbs/FRL.CFG"},
      {{"frl", "-C", "X.CFG", "Y"}, {"Y"}, "X.CFG"},
      {{"frl", "-c", "--strict"}, {}, {}},  // an empty name: fails to open, as it always has
      {{"frl", "--report", "R", "-cA"}, {}, {}},
  };
  // k.args[1] labels a failure, so a row needs at least one word after the program name.
  for (const auto& k : cases) {
    command_line c = read_command_line(k.args);
    // In the "-C X.CFG Y" row, Y stays bare because the word before it is X.CFG, not -C.
    EXPECT_EQ(c.bare_words, k.bare) << k.args[1];
    EXPECT_EQ(c.blank_after_c, k.after_c) << k.args[1];
  }
}

}  // namespace
}  // namespace frl

/*
 * Checks the argument reader by handing it literal word lists and comparing fields of the record
 * it returns. Each list starts with "frl" because reading begins at the second word. No file is
 * opened, so the names in the lists need not exist.
 */
#include "processor/command_line.h"

#include <gtest/gtest.h>

namespace frl {
namespace {

TEST(command_line, reads_the_options_and_passes_over_the_rest) {
  command_line c = read_command_line(
      {"frl", "-cA.CFG", "--strict", "-v", "--report", "R.JSONL", "-q", "--bad", "D:\\NEW"});
  EXPECT_TRUE(c.strict);
  EXPECT_TRUE(c.quiet);
  EXPECT_TRUE(c.bad);
  EXPECT_EQ(c.bad_area, "D:\\NEW");
  EXPECT_FALSE(c.unknown_option);
  // Only --bad counts as a request here; --strict, -v, --report and -q can accompany it without a
  // clash.
  EXPECT_FALSE(c.clashing_options);
  EXPECT_TRUE(c.verbose);
  EXPECT_EQ(c.report_file, "R.JSONL");
  EXPECT_TRUE(c.bare_words.empty());
  EXPECT_FALSE(c.blank_after_c);
  EXPECT_FALSE(c.missing_value);

  EXPECT_EQ(read_command_line({"frl", "--report=/var/log/frl.jsonl"}).report_file,
            "/var/log/frl.jsonl");
  EXPECT_EQ(read_command_line({"frl", "--report"}).missing_value, "--report");
  // This takes the prefix branch: nothing is left after the nine characters of "--report=", so the
  // value counts as missing.
  EXPECT_EQ(read_command_line({"frl", "--report="}).missing_value, "--report");
  EXPECT_EQ(read_command_line({"frl", "--retry"}).missing_value, "--retry");
  command_line r = read_command_line({"frl", "--retry", "FOO.ZIP", "/srv/up", "-n"});
  EXPECT_EQ(r.retry_name, "FOO.ZIP");
  EXPECT_EQ(r.retry_area, "/srv/up");
  // The leading "-" keeps -n from being read as a value, and a clash quotes options as typed, not
  // in their long form.
  EXPECT_EQ(r.clashing_options, "--retry and -n");
}

// Any word that begins with "-" and is no option is refused, with the option it was probably
// meant to be; "-cFILE" of any length stays the configuration file.
TEST(command_line, names_an_unknown_option_and_what_it_was_probably_meant_to_be) {
  // "--stirct" is one neighbour swap from "--strict"; "-x" gets no suggestion because only words
  // starting with "--" are compared.
  struct {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
    std::string meant;
  } cases[] = {
      {{"frl", "--stirct"}, "--stirct", "--strict"},
      {{"frl", "--dryrun", "-x"}, "--dryrun", "--dry-run"},
      {{"frl", "-x"}, "-x", ""},
      {{"frl", "--frobnicate"}, "--frobnicate", ""},
      {{"frl", "-"}, "-", ""},
      {{"frl", "-cX.CFG", "-CY.CFG", "-n", "--check"}, {}, ""},
  };
  for (const auto& k : cases) {
    command_line c = read_command_line(k.args);
    EXPECT_EQ(c.unknown_option, k.unknown) << k.args[1];
    EXPECT_EQ(c.meant_option, k.meant) << k.args[1];
  }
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
  for (const auto& k : cases) {
    command_line c = read_command_line(k.args);
    // For "-C X.CFG Y", X.CFG is dropped because "-C" precedes it, while Y stays a bare word.
    EXPECT_EQ(c.bare_words, k.bare) << k.args[1];
    EXPECT_EQ(c.blank_after_c, k.after_c) << k.args[1];
  }
}

}  // namespace
}  // namespace frl

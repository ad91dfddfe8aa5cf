// frlcfg as built: the default file name and the exit statuses.
#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace frl::testing {
namespace {

std::string frlcfg() {
  return (build_dir() / "frlcfg").string();
}

TEST(frlcfg_program, set_then_show_in_the_current_directory) {
  scratch_dir d;
  run_result set = run({frlcfg(), "set", "frl.cfg", "bbs_mode=1", "p[3][2]=/"}, d.path());
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(read_file(d / "frl.cfg").size(), 2824u);
  // "FRL.CFG", the default, names the same file.
  run_result show = run({frlcfg(), "show"}, d.path());
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("\np[3][2] = /\n"), std::string::npos);
  EXPECT_NE(show.out.find("\nbbs_mode = 1\n"), std::string::npos);

  run_result bad = run({frlcfg(), "set", "frl.cfg", "scan_mode=7"}, d.path());
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("scan_mode: 7 is out of range"), std::string::npos);
  EXPECT_EQ(run({frlcfg(), "--version"}, d.path()).out, "frlcfg 2.6.0\n");
}

}  // namespace
}  // namespace frl::testing

// frlcfg as built: the default file name and the exit statuses.
#include <gtest/gtest.h>

#include "shared/config_ext.h"
#include "testing/test_support.h"

namespace frl::testing {
namespace {

std::string frlcfg() {
  return (build_dir() / "frlcfg").string();
}

TEST(frlcfg_program, set_then_show_in_the_current_directory) {
  scratch_dir d;
  // No frl.cfg is there yet, so this one call has to create the file as well as apply the
  // assignments.
  run_result set =
      run({frlcfg(), "set", "frl.cfg", "bbs_mode=1", "p[3][2]=/", "cpu_limit=20",
           "write_paths=/var/log/clamav", "unlisted=1", "dupe_areas=/srv/cd;D:\\FILES"},
          d.path());
  ASSERT_EQ(set.status, 0) << set.err;
  // The record, then the extension block.
  std::string bytes = read_file(d / "frl.cfg");
  // An exact size: the 2824-byte record, 10 bytes, then the extension's fields, with nothing after
  // them. The mark FRLX opens the block at offset 2824.
  EXPECT_EQ(bytes.size(), 2824u + 10u + frl::config_ext_field_bytes);
  EXPECT_EQ(bytes.substr(2824, 4), "FRLX");
  // "FRL.CFG", the default, names the same file.
  run_result show = run({frlcfg(), "show"}, d.path());
  EXPECT_EQ(show.status, 0) << show.err;
  // The line ends on both sides make each search match a whole line, so "cpu_limit = 200" would
  // not pass for 20.
  EXPECT_NE(show.out.find("\np[3][2] = /\n"), std::string::npos);
  EXPECT_NE(show.out.find("\nbbs_mode = 1\n"), std::string::npos);
  EXPECT_NE(show.out.find("\ncpu_limit = 20\n"), std::string::npos);
  EXPECT_NE(show.out.find("\nwrite_paths = /var/log/clamav\n"), std::string::npos);
  EXPECT_NE(show.out.find("\nunlisted = 1\n"), std::string::npos);
  EXPECT_NE(show.out.find("\ndupe_areas = /srv/cd;D:\\FILES\n"), std::string::npos);

  run_result bad = run({frlcfg(), "set", "frl.cfg", "scan_mode=7"}, d.path());
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("scan_mode: 7 is out of range"), std::string::npos);
  // Compared whole, so this text has to change together with the program's version.
  EXPECT_EQ(run({frlcfg(), "--version"}, d.path()).out, "frlcfg 2.6.0\n");
}

}  // namespace
}  // namespace frl::testing

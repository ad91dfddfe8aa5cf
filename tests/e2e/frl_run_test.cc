// frl as built, run the way a scheduler runs it: no terminal, so no screen and no pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "testing/test_support.h"
#include "testing/tmux_session.h"

namespace frl::testing {
namespace {

namespace fs = std::filesystem;

std::string frl() {
  return (build_dir() / "frl").string();
}
std::string frlcfg() {
  return (build_dir() / "frlcfg").string();
}

// A configuration in dir: directory mode, files in place, everything under dir.
void make_config(const scratch_dir& d, const std::vector<std::string>& extra = {}) {
  fs::create_directories(d / "src");
  fs::create_directories(d / "work");
  fs::create_directories(d / "bad");
  std::vector<std::string> args = {frlcfg(),
                                   "set",
                                   "FRL.CFG",
                                   "convert_mode=10",
                                   "source_dir=" + (d / "src").string(),
                                   "destin_dir=",
                                   "bad_dir=" + (d / "bad").string(),
                                   "work_dir=" + (d / "work").string(),
                                   "log_dir=" + (d / "frl.log").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  run_result r = run(args, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(frl_program, missing_configuration_without_a_pause) {
  scratch_dir d;
  auto start = std::chrono::steady_clock::now();
  run_result r = run({frl()}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            " FRL Configuration file not found, run FRLSETUP....\n"
            "    Cause: no -c given, so FRL.CFG (" +
                (d / "FRL.CFG").string() + "): No such file or directory\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(frl_program, old_format_as_a_plain_line) {
  scratch_dir d;
  write_file(d / "FRL.CFG", std::string(384, '\0'));
  run_result r = run({frl(), "-cFRL.CFG"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Old FRL.CFG Found !!!  Use new FRL.CFG   !!!\n");
}

TEST(frl_program, normal_run_leaves_no_level_directories) {
  scratch_dir d;
  make_config(d);
  run_result r = run({frl()}, d.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // No terminal: no opening screen, only the pass's closing line.
  EXPECT_EQ(r.out.rfind("Pass over ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  // The level directories are gone; the re-upload database stays, a cache for the next run.
  EXPECT_EQ(list_dir(d / "work"), std::vector<std::string>{"FRLDUPES.DB"});
  EXPECT_TRUE(testing::exists(d / "frl.log"));
}

TEST(frl_program, unmapped_drive_names_the_variable) {
  scratch_dir d;
  make_config(d, {"work_dir=Q:\\WORK"});
  run_result r = run({frl()}, d.path(), {{"FRL_DRIVE_Q", ""}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("set FRL_DRIVE_Q"), std::string::npos) << r.out;
  EXPECT_FALSE(testing::exists(d / "frl.log"));
}

// A 0-byte FRL.CFG, or one whose work directory is the host's root, makes nothing anywhere: it is
// refused field by field with status 1.
TEST(frl_program, unsafe_configuration_is_refused_before_anything_is_made) {
  scratch_dir d;
  write_file(d / "FRL.CFG", "");
  run_result r = run({frl()}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" FRL Configuration refused: work_dir \"\" is empty"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" FRL Configuration refused: source_dir \"\" is empty"), std::string::npos)
      << r.out;
  EXPECT_EQ(list_dir(d.path()), std::vector<std::string>{"FRL.CFG"});

  make_config(d, {"work_dir=C:", "bbs_mode=1"});
  r = run({frl()}, d.path(), {{"FRL_DRIVE_C", "/"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("work_dir \"C:\" is the root of the host"), std::string::npos) << r.out;
  EXPECT_FALSE(testing::exists(d / "frl.log"));
}

// -c../FRL.CFG from a directory below reads the configuration of the directory above.
TEST(frl_program, a_relative_configuration_path_climbs_from_the_current_directory) {
  scratch_dir d;
  make_config(d, {"scan_mode=0"});
  fs::create_directories(d / "sub");
  write_file(d / "sub" / "FRL.CFG", "");  // what ../ as ./ would read
  run_result r = run({frl(), "-c../FRL.CFG"}, d / "sub");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(testing::exists(d / "frl.log"));
}

TEST(frl_program, opening_screen_on_a_terminal) {
  scratch_dir d;
  make_config(d);
  tmux_session t({frl()}, d.path());
  ASSERT_TRUE(t.started());
  ASSERT_EQ(t.wait_exit(), 0);
  std::vector<std::string> rows = t.screen();
  // The pass's console lines that follow may scroll the screen up: find the frame's top row.
  std::size_t top = 0;
  while (top < rows.size() && rows[top].find("\u2554") == std::string::npos) ++top;
  ASSERT_GE(rows.size(), top + 10);
  // Columns 1-19 are blank, so each frame row starts with 19 spaces.
  EXPECT_EQ(rows[top].substr(0, 22), std::string(19, ' ') + "\u2554") << rows[top];
  EXPECT_NE(rows[top].find("\u2557"), std::string::npos);
  EXPECT_NE(rows[top + 1].find("       Ferrolith  2.6"), std::string::npos) << rows[top + 1];
  EXPECT_NE(rows[top + 3].find(" All Purpose Compressed File Utility "), std::string::npos);
  EXPECT_EQ(rows[top + 9].substr(0, 22), std::string(19, ' ') + "\u255a") << rows[top + 9];
}

}  // namespace
}  // namespace frl::testing

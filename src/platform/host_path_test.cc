#include "platform/host_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace frl::platform {
namespace {

using frl::testing::scratch_dir;
using frl::testing::write_file;

// Maps D: to the scratch directory and makes sure Q: has no mapping, whatever the environment held
// before.
class host_path_test : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FRL_DRIVE_D", dir.str().c_str(), 1);
    unsetenv("FRL_DRIVE_Q");
  }
  void TearDown() override { unsetenv("FRL_DRIVE_D"); }
  scratch_dir dir;
};

TEST_F(host_path_test, maps_drive_letters_and_matches_existing_components_case_blind) {
  write_file(dir / "New/files.bbs", "x");
  // A longer name with the same beginning, to show that a component must match in full.
  write_file(dir / "New/FILES.BBS.old", "x");
  struct {
    std::string configured;
    std::string expected;
  } cases[] = {
      {"D:\\NEW\\FILES.BBS", dir.str() + "/New/files.bbs"},
      {"d:/new/Files.Bbs", dir.str() + "/New/files.bbs"},
      {"D:NEW\\FILES.BBS", dir.str() + "/New/files.bbs"},  // drive-relative: from the drive's root
      {"D:\\NEW\\NOTYET\\X.ZIP", dir.str() + "/New/NOTYET/X.ZIP"},  // kept as written
      {"D:\\New\\FILES.BBS", dir.str() + "/New/files.bbs"},         // only the last name differs
      {"D:\\New\\NEW.ZIP", dir.str() + "/New/NEW.ZIP"},             // not there yet
      {"D:\\", dir.str()},
      {"D:", dir.str()},
      {"D:\\..\\..\\etc", dir.str() + "/etc"},  // never above the drive's directory
      {dir.str() + "/new/FILES.BBS", dir.str() + "/New/files.bbs"},
  };
  for (auto& c : cases) EXPECT_EQ(resolve(c.configured).path, c.expected) << c.configured;
}

TEST_F(host_path_test, relative_paths_climb_from_the_current_directory_as_on_dos) {
  write_file(dir / "Area/Up/x", "x");
  write_file(dir / "Area/FRL.CFG", "x");
  // Saved so that later tests do not run from inside this scratch tree.
  std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir / "Area/Up");
  // In ..\NEW\..\UP the missing NEW is kept as written, the next .. takes it off again, and UP
  // then matches Up in Area.
  struct {
    std::string configured;
    std::string expected;
  } cases[] = {
      {"..\\FRL.CFG", dir.str() + "/Area/FRL.CFG"},
      {"../frl.cfg", dir.str() + "/Area/FRL.CFG"},
      {"..\\..\\AREA\\UP\\X", dir.str() + "/Area/Up/x"},
      {"..\\NEW\\..\\UP", dir.str() + "/Area/Up"},          // through a name not there
      {"D:\\AREA\\..\\..\\..\\AREA", dir.str() + "/Area"},  // a drive stops at its directory
  };
  for (auto& c : cases) EXPECT_EQ(resolve(c.configured).path, c.expected) << c.configured;
  // Above the host's root is the root, as above a drive's root is that root.
  std::string up;
  // Far more levels than the scratch path is expected to have, so the climb reaches the root and
  // must stay there.
  for (std::size_t i = 0; i < 64; ++i) up += "../";
  EXPECT_EQ(resolve(up + "etc").path, "/etc");
  std::filesystem::current_path(was);
}

TEST_F(host_path_test, exact_case_wins_then_first_in_byte_order) {
  write_file(dir / "a/Frl.cfg", "1");
  write_file(dir / "a/fRL.CFG", "2");
  // No exact match exists yet, so byte order decides; once FRL.CFG is written below, it wins
  // although the others remain.
  EXPECT_EQ(resolve("D:\\A\\FRL.CFG").path, dir.str() + "/a/Frl.cfg");  // "F" < "f"
  write_file(dir / "a/FRL.CFG", "3");
  EXPECT_EQ(resolve("D:\\A\\FRL.CFG").path, dir.str() + "/a/FRL.CFG");
}

TEST_F(host_path_test, a_directory_wins_where_a_directory_is_needed) {
  // A stray file WORK beside the directory work, and a file only beside nothing.
  std::filesystem::create_directories(dir / "work");
  write_file(dir / "work/L0W", "");
  write_file(dir / "WORK", "stray");
  write_file(dir / "spool", "a file");
  const std::string d = dir.str();
  EXPECT_EQ(resolve("D:\\WORK").path, d + "/WORK");  // a file may be meant
  EXPECT_EQ(resolve_directory("D:\\WORK").path, d + "/work");
  EXPECT_EQ(resolve("D:\\WORK\\L0W").path, d + "/work/L0W");  // only a directory has entries
  EXPECT_EQ(resolve(d + "/WORK/x").path, d + "/work/x");
  EXPECT_EQ(resolve_directory("D:\\SPOOL").path, d + "/spool");  // none: the file, to be refused
  EXPECT_EQ(entries_named("D:\\Work"),
            (std::vector<std::string>{d + "/WORK (a file)", d + "/work (a directory)"}));
  EXPECT_EQ(entries_named("D:\\NONE"), std::vector<std::string>{});
}

TEST_F(host_path_test, unmapped_drive_names_the_variable) {
  host_path hp = resolve("Q:\\NEW");
  EXPECT_FALSE(hp.ok());
  EXPECT_EQ(hp.unmapped_drive, "FRL_DRIVE_Q");
  EXPECT_FALSE(drive_mapped("q:\\x"));
  EXPECT_TRUE(drive_mapped("D:\\x"));
  EXPECT_TRUE(drive_mapped("/srv/bbs"));
  EXPECT_EQ(drive_letter("d:\\x"), 'D');
  // Only a colon in second place marks a drive; here it comes third.
  EXPECT_EQ(drive_letter("/d:"), 0);
}

TEST(last_component, after_the_last_separator_of_either_kind) {
  EXPECT_EQ(last_component("D:\\WORK\\L0W\\*.*"), "*.*");
  EXPECT_EQ(last_component("/srv/x/FILE.ZIP"), "FILE.ZIP");
  EXPECT_EQ(last_component("C:FRL.CFG"), "FRL.CFG");
  EXPECT_EQ(last_component("FRL.CFG"), "FRL.CFG");
}

}  // namespace
}  // namespace frl::platform

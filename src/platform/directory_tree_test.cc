/*
 * Checks the directory functions against real trees on disk that hold links leading outside, a
 * pipe and subdirectories without write permission. Each test builds such a tree next to a
 * directory OUT, passes host paths as text to the functions, and compares the result and what is
 * left on disk. OUT shows whether a link was followed: its one file must survive, or stay out of
 * the count.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_system.h"
#include "testing/test_support.h"

namespace frl::platform {
namespace {

using frl::testing::list_dir;
using frl::testing::read_file;
using frl::testing::scratch_dir;
using frl::testing::write_file;
namespace fs = std::filesystem;

// What an archive may leave in a level directory: hidden files, nested and read-only
// subdirectories, links to files and directories outside, a pipe.
void fill_with_oddities(const fs::path& dir, const fs::path& outside) {
  fs::create_directories(dir / "SUB" / "DEEP");
  write_file(dir / ".HIDDEN", "h");
  write_file(dir / "A.TXT", "a");
  write_file(dir / "SUB" / "DEEP" / "B.TXT", "b");
  fs::create_symlink(outside / "SECRET", dir / "LINK");
  fs::create_directory_symlink(outside, dir / "SUB" / "DIRLINK");
  ASSERT_EQ(mkfifo((dir / "SUB" / "PIPE").c_str(), 0600), 0);
  // The modes are cut last, because an ordinary user can create nothing in a directory without
  // write permission. For the same reason a function under test must get past these modes itself
  // before it can remove an entry there.
  chmod((dir / "SUB" / "DEEP").c_str(), 0500);
  chmod((dir / "SUB").c_str(), 0500);
}

TEST(directory_tree, empty_directory_removes_everything_and_follows_no_link) {
  scratch_dir d;
  fs::create_directories(d / "OUT");
  write_file(d / "OUT" / "SECRET", "keep");
  fill_with_oddities(d / "L0W", d / "OUT");
  EXPECT_TRUE(empty_directory((d / "L0W").string()));
  EXPECT_TRUE(list_dir(d / "L0W").empty());
  EXPECT_EQ(read_file(d / "OUT" / "SECRET"), "keep");
  EXPECT_EQ(list_dir(d / "OUT"), std::vector<std::string>{"SECRET"});
  // A link in the place of the directory is not emptied through.
  fs::create_directory_symlink(d / "OUT", d / "L1W");
  EXPECT_FALSE(empty_directory((d / "L1W").string()));
  EXPECT_EQ(read_file(d / "OUT" / "SECRET"), "keep");
}

TEST(directory_tree, remove_special_entries_keeps_files_and_directories) {
  scratch_dir d;
  fs::create_directories(d / "OUT");
  write_file(d / "OUT" / "SECRET", "keep");
  fill_with_oddities(d / "L0W", d / "OUT");
  // Members an archive gave no permissions get their owner's.
  fs::permissions(d / "L0W" / "A.TXT", fs::perms::none);
  // An ordinary owner cannot list DEEP without permissions, so B.TXT can be read further down only
  // because the call has restored them.
  fs::permissions(d / "L0W" / "SUB" / "DEEP", fs::perms::none);
  auto removed = remove_special_entries((d / "L0W").string());
  // Comparing vectors checks the order too; the names are relative to the directory given.
  EXPECT_EQ(removed, (std::vector<std::string>{"LINK", "SUB/DIRLINK", "SUB/PIPE"}));
  EXPECT_EQ(fs::status(d / "L0W" / "A.TXT").permissions(), fs::perms::owner_read);
  EXPECT_EQ(fs::status(d / "L0W" / "SUB" / "DEEP").permissions(), fs::perms::owner_all);
  EXPECT_EQ(list_dir(d / "L0W"), (std::vector<std::string>{".HIDDEN", "A.TXT", "SUB"}));
  EXPECT_EQ(list_dir(d / "L0W" / "SUB"), std::vector<std::string>{"DEEP"});
  EXPECT_EQ(read_file(d / "L0W" / "SUB" / "DEEP" / "B.TXT"), "b");
  EXPECT_EQ(read_file(d / "OUT" / "SECRET"), "keep");
  EXPECT_TRUE(remove_special_entries((d / "NONE").string()).empty());
}

TEST(directory_tree, regular_files_are_found_at_any_depth_and_no_link_is_followed) {
  scratch_dir d;
  fs::create_directories(d / "OUT");
  // At 1000 bytes, a followed link would show up in the total below.
  write_file(d / "OUT" / "SECRET", std::string(1000, 's'));
  fill_with_oddities(d / "L0W", d / "OUT");
  write_file(d / "L0W" / "SUB" / "C.BIN", std::string(70000, 'c'));
  auto files = regular_files((d / "L0W").string());
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const tree_file& f : files) got.emplace_back(f.name, f.size);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{
                     {".HIDDEN", 1}, {"A.TXT", 1}, {"SUB/C.BIN", 70000}, {"SUB/DEEP/B.TXT", 1}}));
  // The sum is 1 + 1 + 70000 + 1, from the four files listed above.
  EXPECT_EQ(regular_bytes((d / "L0W").string()), 70003u);
  // A directory that is not there counts as 0 bytes.
  EXPECT_EQ(regular_bytes((d / "NONE").string()), 0u);
}

}  // namespace
}  // namespace frl::platform

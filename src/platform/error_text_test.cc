/*
 * Checks the texts that explain a refusal: errno values, signal names, and why a path cannot be
 * opened or a directory made. The path cases work in a scratch directory and compare whole
 * strings, with an empty string meaning no refusal.
 */
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "testing/test_support.h"

namespace frl::platform {
namespace {

using frl::testing::scratch_dir;
using frl::testing::write_file;

TEST(error_text, names_the_reason_and_the_signal) {
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(error_text(EACCES), "Permission denied");
  EXPECT_EQ(signal_name(SIGKILL), "SIGKILL");
  EXPECT_EQ(signal_name(SIGTERM), "SIGTERM");
  // No signal has the number 200, so the name falls back to the number itself.
  EXPECT_EQ(signal_name(200), "signal 200");
}

TEST(error_text, open_refusal_says_why_a_path_cannot_be_opened_and_changes_nothing) {
  scratch_dir d;
  write_file(d / "A.TXT", "a");
  ::unsetenv("FRL_DRIVE_Q");
  const std::string dir = d.str();
  // A missing file is fine for writing as long as its directory can be written and entered. When
  // that directory is the obstacle, as with GONE, the reason is prefixed with the directory's
  // path.
  struct {
    std::string path, mode, why;
  } cases[] = {
      {dir + "/A.TXT", "r", ""},
      {dir + "/a.txt", "r", ""},  // names are matched as DOS matches them
      {dir + "/NONE.TXT", "r", "No such file or directory"},
      {dir, "r", "it is a directory"},
      {dir + "/NEW.TXT", "w", ""},  // it may be made: the directory is writable
      {dir + "/A.TXT", "a", ""},
      {dir + "/GONE/NEW.TXT", "w", dir + "/GONE: No such file or directory"},
      {"Q:\\X.TXT", "r", "drive Q: maps to no directory (set FRL_DRIVE_Q)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.mode);
    EXPECT_EQ(open_refusal(c.path, c.mode), c.why);
  }
  // NEW.TXT was judged by its directory's permissions alone, so it must not exist now.
  EXPECT_EQ(frl::testing::list_dir(d.path()), std::vector<std::string>{"A.TXT"});
}

TEST(error_text, directory_refusal_makes_the_directory_or_says_why_not) {
  scratch_dir d;
  write_file(d / "FILE", "x");
  EXPECT_EQ(directory_refusal(d.str()), "");
  EXPECT_EQ(directory_refusal((d / "NEW").string()), "");
  EXPECT_TRUE(std::filesystem::is_directory(d / "NEW"));
  EXPECT_EQ(directory_refusal((d / "FILE").string()),
            "something that is not a directory stands there");
  // Only the last component is made: with GONE missing, making SUB fails.
  EXPECT_EQ(directory_refusal((d / "GONE" / "SUB").string()), "No such file or directory");
}

}  // namespace
}  // namespace frl::platform

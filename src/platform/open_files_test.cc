/*
 * Checks the test for writers and the age of a file on real scratch files. The test process itself
 * opens the file in each mode, so its own descriptor is the one to be found.
 */
#include "platform/open_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/test_support.h"

namespace frl::platform {
namespace {

using testing::scratch_dir;
using testing::write_file;

TEST(open_files, a_file_open_for_writing_is_held_and_one_open_for_reading_is_not) {
  scratch_dir d;
  const std::string path = (d / "UP.ZIP").string();
  write_file(path, "arriving");
  struct {
    const char* what;
    int flags;  // -1: not open at all
    bool held;
  } cases[] = {
      {"not open", -1, false},
      {"open for reading", O_RDONLY, false},
      {"open for writing", O_WRONLY | O_APPEND, true},
      {"open for reading and writing", O_RDWR, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    int fd = k.flags < 0 ? -1 : ::open(path.c_str(), k.flags | O_CLOEXEC);
    if (k.flags >= 0) {
      ASSERT_GE(fd, 0);
    }
    // With only readers the lease is granted, giving false; a writer makes it fail with EAGAIN,
    // giving true.
    EXPECT_EQ(held_for_writing(path), k.held);
    // The look through /proc, where no lease may be taken, answers the same.
    EXPECT_EQ(detail::held_for_writing_by_any_process(path), k.held);
    if (fd >= 0) ::close(fd);
  }
  // The file cannot be opened, so the answer is false, not an error.
  EXPECT_FALSE(held_for_writing((d / "GONE.ZIP").string()));
}

TEST(open_files, seconds_since_modified) {
  scratch_dir d;
  write_file(d / "NEW.ZIP", "new");
  write_file(d / "OLD.ZIP", "old");
  testing::set_mtime(d / "OLD.ZIP", 2020, 1, 2, 3, 4, 6);
  std::optional<std::int64_t> fresh = seconds_since_modified((d / "NEW.ZIP").string());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_LE(*fresh, 5);
  // A missing value becomes 0 and fails the check, which asks for more than a day.
  EXPECT_GT(seconds_since_modified((d / "OLD.ZIP").string()).value_or(0), 86400);
  EXPECT_FALSE(seconds_since_modified((d / "GONE.ZIP").string()).has_value());
}

}  // namespace
}  // namespace frl::platform

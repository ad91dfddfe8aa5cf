/*
 * Checks that an open stream's identity holds through looking and reading, and differs after a
 * same-size rewrite or a rename over the path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "testing/test_support.h"

namespace frl::platform {
namespace {

using frl::testing::scratch_dir;
using frl::testing::write_file;

TEST(file_identity, changes_with_every_write_and_replacement_only) {
  scratch_dir d;
  write_file(d / "I.DIL", "abcdef");
  binary_file f;
  ASSERT_TRUE(f.open((d / "I.DIL").string(), "r+"));
  auto first = f.identity();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 6u);
  EXPECT_EQ(f.identity(), first);  // looking changes nothing

  // Reading may move the access time, which file_identity leaves out.
  char c;
  f.read(&c, 1);
  EXPECT_EQ(f.identity(), first);  // nor does reading

  write_file(d / "I.DIL", "ABCDEF");  // same size, written by someone else
  auto rewritten = f.identity();
  // Size stays 6 and the stream is still on its inode, so only the times can differ.
  EXPECT_NE(rewritten, first);
  f.close();

  // Made while I.DIL still exists, so the two cannot share an inode number.
  write_file(d / "NEW", "abcdef");
  std::filesystem::rename(d / "NEW", d / "I.DIL");
  ASSERT_TRUE(f.open((d / "I.DIL").string(), "r"));
  auto replaced = f.identity();
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->inode, rewritten->inode);
}

}  // namespace
}  // namespace frl::platform

/*
 * Checks the host's program_users against the real password database and real files. The tests
 * that change owners or act as another user need root and skip themselves without it. Owners are
 * read back with lstat, so a link shows its own owner and not that of its target.
 */
#include "platform/program_users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/test_support.h"

namespace frl::platform {
namespace {

namespace fs = std::filesystem;
using frl::testing::scratch_dir;
using frl::testing::write_file;

struct owner {
  unsigned uid, gid;
  bool operator==(const owner&) const = default;
};

owner owner_of(const fs::path& p) {
  struct stat st {};
  // EXPECT, since ASSERT works only in functions that return nothing. After a failure the zeroed
  // st would read as root's.
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return {st.st_uid, st.st_gid};
}

TEST(program_users, finds_users_by_name) {
  auto users = make_host_program_users();
  ASSERT_TRUE(users->find("root"));
  EXPECT_EQ(users->find("root")->uid, 0u);
  EXPECT_FALSE(users->find("no-such-user-of-frl"));
  EXPECT_FALSE(users->find(""));
  EXPECT_EQ(users->own().uid, getuid());
  EXPECT_EQ(users->can_switch(), geteuid() == 0);
}

// A tree is handed over whole and back, links as themselves: what they point to outside keeps its
// owner, and a set-user-ID program made there is no longer one.
TEST(program_users, hands_a_tree_over_and_back_without_following_links) {
  if (geteuid() != 0) GTEST_SKIP() << "only root hands files to another user";
  auto users = make_host_program_users();
  scratch_dir d;
  write_file(d / "outside.txt", "root's");
  write_file(d / "tree" / "sub" / "deep.txt", "deep");
  write_file(d / "tree" / "prog", "#!/bin/sh\n");
  // Set while root still owns the file, so it is the change of owner that has to clear the bit.
  fs::permissions(d / "tree" / "prog", fs::perms::owner_all | fs::perms::set_uid);
  fs::create_symlink(d / "outside.txt", d / "tree" / "link");
  const program_user nobody{65534, 65534};
  EXPECT_EQ(users->hand_over((d / "tree").string(), nobody), 0);
  // The empty name stands for the top of the tree itself.
  for (const char* p : {"", "sub", "sub/deep.txt", "prog", "link"})
    EXPECT_EQ(owner_of(d / "tree" / p), (owner{65534, 65534})) << p;
  // The link's target lies outside the tree and must still be root's after the link was handed
  // over.
  EXPECT_EQ(owner_of(d / "outside.txt"), (owner{0, 0}));
  EXPECT_EQ(fs::status(d / "tree" / "prog").permissions() & fs::perms::set_uid, fs::perms::none);
  EXPECT_EQ(users->hand_over((d / "tree").string(), users->own()), 0);
  for (const char* p : {"", "sub", "sub/deep.txt", "prog", "link"})
    EXPECT_EQ(owner_of(d / "tree" / p), (owner{0, 0})) << p;
  EXPECT_EQ(users->hand_over((d / "gone").string(), nobody), 0);  // nothing there: nothing to do
}

TEST(program_users, tells_the_first_directory_a_user_cannot_enter) {
  if (geteuid() != 0) GTEST_SKIP() << "only root tries a directory as another user";
  auto users = make_host_program_users();
  scratch_dir d;  // of mode 0700, root's
  // Entering a directory takes search permission on each directory above it too, so this one is
  // out of reach through its parent, whatever its own mode.
  fs::create_directories(d / "open");
  const program_user nobody{65534, 65534};
  // The first directory can be entered, so the answer has to name the second.
  auto why = users->unreachable(nobody, {"/tmp", (d / "open").string()});
  ASSERT_TRUE(why);
  EXPECT_EQ(why->first, (d / "open").string());
  EXPECT_EQ(why->second, EACCES);
  // Added to the 0700 that is there, which gives 0701: others may pass through the directory but
  // not list it, and that is enough to reach what lies beneath.
  fs::permissions(d.path(), fs::perms::others_exec, fs::perm_options::add);
  EXPECT_FALSE(users->unreachable(nobody, {"/tmp", (d / "open").string()}));
}

}  // namespace
}  // namespace frl::platform

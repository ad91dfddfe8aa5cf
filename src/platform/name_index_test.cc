#include "platform/name_index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/change_notices_double.h"
#include "testing/test_support.h"

namespace frl::platform {
namespace {

namespace fs = std::filesystem;
using frl::testing::scratch_dir;
using frl::testing::write_file;

TEST(name_index, answers_as_a_fresh_listing_while_others_change_the_directory) {
  scratch_dir tmp;
  const fs::path d = tmp / "AREA";
  fs::create_directory(d);
  for (const char* n : {"Foo.TXT", "FOO.TXT", "bar.zip"}) write_file(d / n, "x");
  auto notices = make_kernel_change_notices();
  ASSERT_NE(notices, nullptr);
  name_index index(notices.get());
  const std::string dir = d.string();

  // Both spellings share the key FOO.TXT; capital O sorts before small o, so FOO.TXT comes first.
  EXPECT_EQ(index.find_blind(dir, "foo.txt"), "FOO.TXT");  // first in byte order
  EXPECT_EQ(index.find_blind(dir, "Foo.TXT"), "Foo.TXT");  // the exact spelling wins
  EXPECT_EQ(index.find_blind(dir, "BAR.ZIP"), "bar.zip");
  EXPECT_EQ(index.find_blind(dir, "none"), "");
  EXPECT_EQ(index.find_blind(dir, ".."), "");

  // Changes made behind its back, each seen at the next lookup.
  write_file(d / "New.Arj", "x");
  EXPECT_EQ(index.find_blind(dir, "NEW.ARJ"), "New.Arj");
  fs::rename(d / "New.Arj", d / "moved.arj");
  EXPECT_EQ(index.find_blind(dir, "new.arj"), "");
  EXPECT_EQ(index.find_blind(dir, "MOVED.ARJ"), "moved.arj");
  fs::remove(d / "FOO.TXT");
  EXPECT_EQ(index.find_blind(dir, "foo.txt"), "Foo.TXT");
  fs::create_directory(d / "SUB");
  auto all = index.entries(dir);
  ASSERT_TRUE(all);
  // Left are Foo.TXT, bar.zip, moved.arj and SUB.
  EXPECT_EQ(all->size(), 4u);
  // A file learned from a notice has type unknown, not regular, so the check only separates
  // directories from the rest.
  for (const indexed_name& n : *all)
    EXPECT_EQ(n.is == indexed_name::type::other, n.name == "SUB") << n.name;
  auto foo = index.same_blind(dir, "FOO.txt");
  ASSERT_TRUE(foo);
  ASSERT_EQ(foo->size(), 1u);
  EXPECT_EQ(foo->front().name, "Foo.TXT");
  // Foo.TXT still has the type read in the first listing; no notice has replaced its entry.
  EXPECT_EQ(foo->front().is, indexed_name::type::regular);
  EXPECT_EQ(index.listings(), 1u);

  // The path now leads to another directory: that one is listed.
  fs::rename(d, tmp / "OLD");
  fs::create_directory(d);
  write_file(d / "other.lzh", "x");
  // The old listing is dropped because the path's inode no longer matches the one recorded with
  // it.
  EXPECT_EQ(index.find_blind(dir, "foo.txt"), "");
  EXPECT_EQ(index.find_blind(dir, "OTHER.LZH"), "other.lzh");
  EXPECT_EQ(index.listings(), 2u);
  fs::remove_all(d);
  // stat fails before the listing counter is raised, so nothing is listed here.
  EXPECT_EQ(index.find_blind(dir, "other.lzh"), std::nullopt);
}

TEST(name_index, answers_for_a_directory_moved_into_a_watched_path) {
  scratch_dir tmp;
  fs::create_directories(tmp / "X" / "AREA");
  write_file(tmp / "X" / "AREA" / "OLD.ZIP", "x");
  fs::create_directories(tmp / "Y" / "AREA");
  write_file(tmp / "Y" / "AREA" / "NEW.ZIP", "x");
  auto notices = make_kernel_change_notices();
  ASSERT_NE(notices, nullptr);
  name_index index(notices.get());
  const std::string dir = (tmp / "X" / "AREA").string();
  EXPECT_EQ(index.find_blind(dir, "old.zip"), "OLD.ZIP");

  // The directory above is moved away and another moved in under its name: the watched
  // directory itself hears of nothing, but the path leads to the other one now.
  fs::rename(tmp / "X", tmp / "GONE");
  fs::rename(tmp / "Y", tmp / "X");
  EXPECT_EQ(index.find_blind(dir, "old.zip"), "");
  EXPECT_EQ(index.find_blind(dir, "new.zip"), "NEW.ZIP");

  // The watched directory itself is moved away and another moved in at its path.
  fs::create_directories(tmp / "Z");
  write_file(tmp / "Z" / "Z.ZIP", "x");
  fs::rename(tmp / "X" / "AREA", tmp / "X" / "WAS");
  fs::rename(tmp / "Z", tmp / "X" / "AREA");
  EXPECT_EQ(index.find_blind(dir, "new.zip"), "");
  EXPECT_EQ(index.find_blind(dir, "z.zip"), "Z.ZIP");

  // A directory moved into the watched one is one of its entries, and no regular file.
  fs::create_directories(tmp / "SUB");
  fs::rename(tmp / "SUB", tmp / "X" / "AREA" / "Sub");
  auto sub = index.same_blind(dir, "SUB");
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->size(), 1u);
  EXPECT_EQ(sub->front().name, "Sub");
  EXPECT_EQ(sub->front().is, indexed_name::type::other);
  EXPECT_EQ(index.listings(), 3u);
}

TEST(name_index, lists_afresh_where_notices_are_refused_or_lost) {
  scratch_dir tmp;
  write_file(tmp / "A.ZIP", "x");
  const std::string dir = tmp.str();
  scripted_change_notices notices;
  name_index index(&notices);

  notices.refuse_watches = true;
  EXPECT_EQ(index.find_blind(dir, "a.zip"), "A.ZIP");
  EXPECT_EQ(index.find_blind(dir, "a.zip"), "A.ZIP");
  EXPECT_EQ(index.listings(), 2u);

  notices.refuse_watches = false;
  // The third listing, and the first to be kept, since the watch is now granted.
  EXPECT_EQ(index.find_blind(dir, "a.zip"), "A.ZIP");
  write_file(tmp / "B.ZIP", "x");  // its notice lost: the double queues none
  // The outdated answer is expected: without a notice, the kept listing is trusted as it stands.
  EXPECT_EQ(index.find_blind(dir, "b.zip"), "");
  change_notice lost;
  lost.what = change_notice::kind::overflow;
  notices.queued.push_back(lost);
  EXPECT_EQ(index.find_blind(dir, "b.zip"), "B.ZIP");
  // Two unwatched lookups, one watched listing and one after the overflow make four.
  EXPECT_EQ(index.listings(), 4u);
  EXPECT_EQ(notices.watching.size(), 1u);  // the old watch was given back
}

TEST(name_index, keeps_one_listing_of_a_big_directory) {
  scratch_dir tmp;
  for (int i = 0; i < 5000; ++i) write_file(tmp / ("F" + std::to_string(i) + ".ZIP"), "");
  auto notices = make_kernel_change_notices();
  name_index index(notices.get());
  for (int i = 0; i < 5000; i += 7)
    ASSERT_EQ(index.find_blind(tmp.str(), "f" + std::to_string(i) + ".zip"),
              "F" + std::to_string(i) + ".ZIP");
  // The loop makes 715 lookups, which would each count here if the listing were not kept.
  EXPECT_EQ(index.listings(), 1u);
}

}  // namespace
}  // namespace frl::platform

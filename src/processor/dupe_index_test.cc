#include "processor/dupe_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/path_identity.h"
#include "shared/sha256.h"
#include "testing/test_support.h"

namespace frl {
namespace {

using testing::scratch_dir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(dupe_index, members_print_ignores_order_case_and_separator_but_not_content) {
  const std::string a = members_print({{"README.TXT", 4, "aa"}, {"sub\\b.txt", 2, "bb"}});
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(members_print({{"SUB/B.TXT", 2, "bb"}, {"readme.txt", 4, "aa"}}), a);
  // Once names are folded, each of these three differs from the first list in a single field:
  // hash, size, then name.
  EXPECT_NE(members_print({{"README.TXT", 4, "ab"}, {"SUB/B.TXT", 2, "bb"}}), a);
  EXPECT_NE(members_print({{"README.TXT", 5, "aa"}, {"SUB/B.TXT", 2, "bb"}}), a);
  EXPECT_NE(members_print({{"READ.TXT", 4, "aa"}, {"SUB/B.TXT", 2, "bb"}}), a);
  EXPECT_EQ(members_print({}), "");
}

// The order of members matters: area is built from d, and index is destroyed before d. The
// database lies beside AREA, not in it, so a sync never lists it. The lambda captures this, so a
// rig must stay where it was made.
struct area_rig {
  scratch_dir d;
  std::string area = (d / "AREA").string();
  dupe_index index;
  int unpacked = 0;
  // Members are "the file's first line": enough to tell two archives by their members.
  dupe_index::member_source members = [this](const std::string& path) {
    ++unpacked;
    std::string text = testing::read_file(path);
    // Text without a newline is taken whole, as find then gives npos.
    return text.substr(0, text.find('\n'));
  };
  area_rig() {
    fs::create_directories(d / "AREA");
    EXPECT_TRUE(index.open((d / "DUPES.DB").string())) << index.error();
  }
  std::optional<dupe_index::sync_counts> sync() {
    return index.sync_area(area, members, [](std::string_view n) { return n == "FILES.BBS"; });
  }
  std::optional<dupe_match> find(const std::string& bytes, const std::string& members_of,
                                 bool may_write) {
    // No upload identity and no pending test are passed, so neither rule hides a match here.
    return index.find(bytes, members_of, {area}, std::nullopt, nullptr, may_write, members);
  }
};

std::string hash_of(const std::string& text) {
  sha256 h;
  h.update(text);
  return h.hex_digest();
}

TEST(dupe_index, an_area_is_synced_added_kept_renewed_and_dropped) {
  area_rig r;
  write_file(r.d / "AREA" / "A.ZIP", "m1\nbytes a");
  write_file(r.d / "AREA" / "B.ZIP", "m2\nbytes b");
  write_file(r.d / "AREA" / "FILES.BBS", "A.ZIP\n");
  auto n = r.sync();
  ASSERT_TRUE(n);
  // Three files were written, but the rig's skip rule passes over FILES.BBS.
  EXPECT_EQ(n->added, 2);
  EXPECT_EQ(r.index.rows(), 2);
  n = r.sync();  // nothing changed: nothing is read again
  EXPECT_EQ(n->kept, 2);
  // Still 2 after the second sync: kept files never reach the member source.
  EXPECT_EQ(r.unpacked, 2);
  // The size grows from 10 to 19 bytes, so the change shows even if the modification time does not
  // move.
  write_file(r.d / "AREA" / "A.ZIP", "m3\nbytes a, changed");
  fs::remove(r.d / "AREA" / "B.ZIP");
  n = r.sync();
  EXPECT_EQ(n->renewed, 1);
  EXPECT_EQ(n->dropped, 1);
  EXPECT_FALSE(r.find(hash_of("m1\nbytes a"), "", false));
  EXPECT_TRUE(r.find(hash_of("m3\nbytes a, changed"), "", false));
}

TEST(dupe_index, a_fingerprint_that_could_not_be_made_is_made_at_the_next_sync) {
  area_rig r;
  write_file(r.d / "AREA" / "A.ZIP", "m1\nbytes a");
  auto source = r.members;
  r.members = [](const std::string&) { return std::string(members_unmade); };
  auto n = r.sync();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->unmade, 1);
  EXPECT_TRUE(r.find(hash_of("m1\nbytes a"), "", false));  // its bytes count meanwhile
  EXPECT_FALSE(r.find("", std::string(members_unmade), false));
  r.members = source;  // mended: the unchanged file is fingerprinted again, and only then kept
  n = r.sync();
  EXPECT_EQ(n->renewed, 1);
  EXPECT_EQ(n->unmade, 0);
  EXPECT_TRUE(r.find("", "m1", false));
  EXPECT_EQ(r.sync()->kept, 1);
}

TEST(dupe_index, find_matches_bytes_or_members_and_renews_a_stale_row_only_when_it_may_write) {
  area_rig r;
  write_file(r.d / "AREA" / "A.ZIP", "m1\nbytes a");
  ASSERT_TRUE(r.sync());
  std::optional<dupe_match> m = r.find(hash_of("m1\nbytes a"), "", false);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->by_bytes);
  EXPECT_EQ(m->file.name, "A.ZIP");
  // The bytes match no row, so only the members can give this result.
  m = r.find("no such bytes", "m1", false);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->by_bytes);

  // Changed after the sync: a reader passes the row over; a writer renews it first.
  write_file(r.d / "AREA" / "A.ZIP", "m2\nother bytes");
  EXPECT_FALSE(r.find("x", "m2", false));
  // The old hashes still find the stale row; it is renewed to "m2", no longer matches, and nothing
  // is returned. The next lookup depends on that write.
  EXPECT_FALSE(r.find(hash_of("m1\nbytes a"), "m1", true));
  EXPECT_TRUE(r.find("x", "m2", false));  // renewed by the writer
  // Gone: never matched, and the writer drops it.
  fs::remove(r.d / "AREA" / "A.ZIP");
  EXPECT_FALSE(r.find("x", "m2", true));
  EXPECT_EQ(r.index.rows(), 0);
}

TEST(dupe_index, the_upload_itself_and_pending_files_never_match) {
  area_rig r;
  write_file(r.d / "AREA" / "A.ZIP", "m1\nbytes");
  write_file(r.d / "AREA" / "B.ZIP", "m1\nbytes");
  ASSERT_TRUE(r.sync());
  auto self = platform::identity_of((r.d / "AREA" / "A.ZIP").string());
  // Both files have the same bytes and A.ZIP sorts first, so getting B.ZIP proves that the upload
  // was passed over.
  auto m = r.index.find(hash_of("m1\nbytes"), "", {r.area}, self, nullptr, false, r.members);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->file.name, "B.ZIP");
  auto pending = [](const dupe_print& p) { return p.name == "B.ZIP"; };
  EXPECT_FALSE(r.index.find(hash_of("m1\nbytes"), "", {r.area}, self, pending, false, r.members));
  // Nor does a file of another area.
  EXPECT_FALSE(
      r.index.find(hash_of("m1\nbytes"), "", {r.area + "X"}, {}, nullptr, false, r.members));
}

// Fingerprints recorded in a batch are found at once by the connection that records them, reach
// another connection with the batch's one commit, and replace the row of the file they are of.
TEST(dupe_index, a_batch_is_found_before_it_is_written_and_written_in_one_commit) {
  area_rig r;
  write_file(r.d / "AREA" / "A.ZIP", "m1\nbytes a");
  ASSERT_TRUE(r.sync());
  auto print_of = [&](const std::string& name, const std::string& text) {
    write_file(r.d / "AREA" / name, text);
    auto p = fingerprint(r.area, name, r.members);
    EXPECT_TRUE(p);
    return *p;
  };
  ASSERT_TRUE(r.index.record_in_batch(print_of("A.ZIP", "m2\nbytes a, delivered again")));
  ASSERT_TRUE(r.index.record_in_batch(print_of("B.ZIP", "m3\nbytes b")));
  dupe_index reader;
  ASSERT_TRUE(reader.open_read_only((r.d / "DUPES.DB").string()));
  EXPECT_EQ(reader.rows(), 1);  // the area's file as synced, nothing of the batch
  EXPECT_TRUE(r.find(hash_of("m3\nbytes b"), "", false));
  EXPECT_TRUE(r.find("x", "m2", false));
  EXPECT_FALSE(r.find(hash_of("m1\nbytes a"), "m1", false));  // the batch's row stands for A.ZIP
  ASSERT_TRUE(r.index.flush());
  EXPECT_EQ(reader.rows(), 2);
  EXPECT_TRUE(reader.find("x", "m2", {r.area}, std::nullopt, nullptr, false, r.members));
  EXPECT_EQ(r.unpacked, 3);  // each file fingerprinted once
}

TEST(dupe_index, only_a_database_of_its_own_is_used_and_one_of_an_older_layout_is_emptied) {
  scratch_dir d;
  auto make = [&](const std::string& name, const std::string& sql) {
    const std::string db = (d / name).string();
    platform::sqlite_db raw;
    EXPECT_TRUE(raw.open(db));
    EXPECT_TRUE(raw.exec(sql)) << raw.error();
    return db;
  };
  const std::string columns =
      "CREATE TABLE files(dir TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, mtime "
      "INTEGER NOT NULL, inode INTEGER NOT NULL, device INTEGER NOT NULL, bytes TEXT NOT NULL, "
      "members TEXT NOT NULL, PRIMARY KEY(dir, name));";
  // Another program's, by its tables or its mark: refused, and left byte for byte.
  for (const std::string& db :
       {make("OTHER.DB", "CREATE TABLE files(x); INSERT INTO files VALUES(1)"),
        make("MARKED.DB", columns + "PRAGMA application_id=1234; PRAGMA user_version=1"),
        make("MORE.DB", columns + "CREATE TABLE notes(y); PRAGMA user_version=1")}) {
    SCOPED_TRACE(db);
    const std::string before = testing::read_file(db);
    dupe_index index;
    EXPECT_FALSE(index.open(db));
    EXPECT_NE(index.error().find("left as it is"), std::string::npos) << index.error();
    EXPECT_EQ(testing::read_file(db), before);
  }
  // Its own: a new one, one of the layout made before the mark, and a marked one of an older
  // layout (emptied); a second connection reads it.
  for (const std::string& db :
       {(d / "NEW.DB").string(), make("PLAIN.DB", columns + "PRAGMA user_version=1"),
        make("OLDER.DB", "CREATE TABLE files(x); PRAGMA application_id=" +
                             std::to_string(0x46524C44) + "; PRAGMA user_version=0")}) {
    SCOPED_TRACE(db);
    dupe_index writer;
    ASSERT_TRUE(writer.open(db)) << writer.error();
    dupe_print p{"/area", "A.ZIP", {}, "bytes", "members"};
    ASSERT_TRUE(writer.record(p));
    dupe_index reader;
    ASSERT_TRUE(reader.open_read_only(db));
    EXPECT_EQ(reader.rows(), 1);
  }
}

}  // namespace
}  // namespace frl

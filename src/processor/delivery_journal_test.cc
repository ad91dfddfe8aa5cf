/*
 * Writes a journal in a scratch directory, parses its bytes back and follows the file until it is
 * emptied and removed. Further cases feed hand-written bytes straight to parse_journal(), for a
 * journal without upload identities and for input that must yield no delivery.
 */
#include "processor/delivery_journal.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace frl {
namespace {

using testing::read_file;
using testing::scratch_dir;

TEST(delivery_journal, records_read_back_as_written_and_a_cut_last_line_is_none) {
  scratch_dir d;
  delivery_journal j;
  j.open(d.str());
  EXPECT_FALSE(testing::exists(d / ".FRL-JOURNAL"));  // made by the first delivery only
  // Tab, percent, CR and LF in one text: unescaped, the tab would split the field and the LF would
  // end the record early.
  const std::string line = "FOO.ZIP\t100%\r+---+ odd bytes\n";
  // The length is given because the text holds NULs: 3 + 6 + 3 = 12 bytes.
  const std::string record("FOO\0\0\0\0\0\0Ada", 12);
  const platform::file_identity upload{3, 9, 1234, 1700000000123456789, 0};
  long one = j.place("D:\\NEW\\FOO.LZH", "D:\\DEST\\FOO.ZIP", 7, 42, upload);
  long two = j.place("D:\\NEW\\E.TXT", "", 0, 0, std::nullopt);
  ASSERT_NE(one, 0);
  EXPECT_TRUE(j.line(one, "D:\\DEST\\FILES.BBS", 120, line, true));
  EXPECT_TRUE(j.index(one, "D:\\NEW\\FILES.DIL", 51, "D:\\DEST\\FILES.DIL", 102, record));
  EXPECT_TRUE(j.done(two));
  EXPECT_EQ(j.open_count(), 1u);
  EXPECT_FALSE(j.clear_if_idle());  // one delivery still open
  EXPECT_TRUE(j.sync());

  std::string bytes = read_file(d / ".FRL-JOURNAL");
  ASSERT_EQ(bytes.rfind("FRL-JOURNAL 1\n", 0), 0u);
  // The added "D\t1" has no line end; were it taken as a record, the first delivery would read as
  // done and the check on f.done below would fail.
  std::vector<journal_delivery> all = parse_journal(bytes + "D\t1");  // cut while written
  ASSERT_EQ(all.size(), 2u);
  const journal_delivery& f = all[0];
  EXPECT_EQ(f.upload, "D:\\NEW\\FOO.LZH");
  EXPECT_EQ(f.result, "D:\\DEST\\FOO.ZIP");
  EXPECT_EQ(f.device, 7u);
  EXPECT_EQ(f.inode, 42u);
  ASSERT_TRUE(f.upload_id);
  EXPECT_EQ(*f.upload_id, upload);
  EXPECT_FALSE(all[1].upload_id);
  EXPECT_TRUE(f.listed && f.with_index && f.indexed);
  EXPECT_EQ(f.list_from, 120);
  EXPECT_EQ(f.line, line);
  EXPECT_EQ(f.source_at, 51);
  EXPECT_EQ(f.destin_from, 102);
  EXPECT_EQ(f.record, record);
  EXPECT_FALSE(f.done);
  EXPECT_TRUE(all[1].done);
  EXPECT_TRUE(all[1].result.empty());

  EXPECT_TRUE(j.done(one));
  EXPECT_TRUE(j.clear_if_idle());
  // Clearing empties the file but leaves it in place; remove_if_idle() is what deletes it.
  EXPECT_EQ(read_file(d / ".FRL-JOURNAL"), "");
  j.remove_if_idle();
  EXPECT_FALSE(testing::exists(d / ".FRL-JOURNAL"));
}

TEST(delivery_journal, a_journal_of_an_older_run_without_the_upload_record_is_read) {
  std::vector<journal_delivery> all = parse_journal(
      "FRL-JOURNAL 1\nP\t1\tD:\\NEW\\A.ZIP\tD:\\DEST\\A.ZIP\t1\t2\n"
      "L\t1\tD:\\DEST\\FILES.BBS\t0\tA.ZIP x%0A\t1\n");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].upload, "D:\\NEW\\A.ZIP");
  EXPECT_FALSE(all[0].upload_id);
  EXPECT_TRUE(all[0].listed);
}

// In turn: no bytes, another header, an L record with no P before it, a delivery number that is no
// number, and a device that is none. The last shows that a P record with a bad field is withdrawn
// whole.
TEST(delivery_journal, what_is_not_a_journal_holds_no_delivery) {
  for (const char* bytes :
       {"", "FRL-JOURNAL 2\nP\t1\ta\tb\t0\t0\n", "FRL-JOURNAL 1\nL\t1\tlist\t0\tline\t0\n",
        "FRL-JOURNAL 1\nP\tx\ta\tb\t0\t0\n", "FRL-JOURNAL 1\nP\t1\ta\tb\tdev\t0\n"})
    EXPECT_TRUE(parse_journal(bytes).empty()) << bytes;
  EXPECT_EQ(journal_unescape(journal_escape(std::string("%\t\n\r\0x", 6))),
            std::string("%\t\n\r\0x", 6));
}

}  // namespace
}  // namespace frl

/*
 * Takes a fingerprint of a two-line list, rewrites the file and compares, once for each kind of
 * change. A file that does not exist must give no fingerprint.
 */
#include "processor/list_fingerprint.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace frl {
namespace {

using frl::testing::scratch_dir;
using frl::testing::write_file;

TEST(list_fingerprint, tells_a_list_unchanged_grown_or_changed) {
  scratch_dir d;
  const std::string list = (d / "FILES.BBS").string();
  const std::string before = "A.ZIP  one\r\nB.ZIP  two\r\n";
  struct {
    const char* what;
    std::string now;
    list_change::kind want;
    std::string added;
  } cases[] = {
      {"as it was", before, list_change::kind::unchanged, ""},
      {"a line added", before + "C.ZIP  three\r\n", list_change::kind::grown, "C.ZIP  three\r\n"},
      {"cut short", before.substr(0, 12), list_change::kind::changed, ""},
      {"edited, same size", "A.ZIP  One\r\nB.ZIP  two\r\n", list_change::kind::changed, ""},
      {"edited and grown", "A.ZIP  One\r\nB.ZIP  two\r\nC\r\n", list_change::kind::changed, ""},
      {"emptied", "", list_change::kind::changed, ""},
  };
  // The original is 24 bytes. The cut at 12 falls exactly after the first line, so whole lines
  // alone do not make a list unchanged. The edited and grown case has 27 bytes: its size looks
  // like growth, and only the digest of the first 24 tells it apart.
  for (const auto& k : cases) {
    // Written anew for each case, so that no case starts from the one before.
    write_file(list, before);
    std::optional<list_fingerprint> was = fingerprint_of_list(list);
    ASSERT_TRUE(was);
    EXPECT_EQ(was->size, before.size());
    write_file(list, k.now);
    std::optional<list_change> c = compare_list(list, *was);
    ASSERT_TRUE(c) << k.what;
    EXPECT_EQ(c->what, k.want) << k.what;
    EXPECT_EQ(c->added, k.added) << k.what;
  }
  EXPECT_FALSE(fingerprint_of_list((d / "NONE").string()));
}

}  // namespace
}  // namespace frl

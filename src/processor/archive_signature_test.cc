/*
 * Checks archive_format against archives made on the spot by real archivers, against short byte
 * strings, and against ARJ headers around the size limit. format_of_extension is checked beside
 * it, as both must name a format alike. The first test needs zip, arj, lha, 7z and arc to run; the
 * others use literals alone.
 */
#include "processor/archive_signature.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace frl {
namespace {

using frl::testing::read_file;
using frl::testing::run;
using frl::testing::scratch_dir;
using frl::testing::write_file;

// Each archiver makes an archive of one text file; its first bytes show its format.
TEST(archive_format, of_archives_the_real_archivers_made) {
  scratch_dir dir;
  write_file(dir / "A.TXT", "some text for the archive\r\n");
  struct {
    std::vector<std::string> argv;
    const char* archive;
    std::string_view format;
  } cases[] = {
      {{"zip", "-q", "OUT.ZIP", "A.TXT"}, "OUT.ZIP", "ZIP"},
      {{"arj", "a", "-y", "OUT.ARJ", "A.TXT"}, "OUT.ARJ", "ARJ"},
      {{"lha", "aq", "OUT.LZH", "A.TXT"}, "OUT.LZH", "LZH"},
      {{"7z", "a", "-bd", "OUT.7Z", "A.TXT"}, "OUT.7Z", "7Z"},
      {{"arc", "a", "OUT.ARC", "A.TXT"}, "OUT.ARC", "ARC"},
  };
  for (const auto& k : cases) {
    // ASSERT, not EXPECT: without an archive the checks below have nothing to read, so the first
    // archiver that fails ends the test.
    ASSERT_EQ(run(k.argv, dir.path()).status, 0) << k.argv[0];
    std::string head = read_file(dir / k.archive).substr(0, signature_bytes);
    EXPECT_EQ(archive_format(head), k.format) << k.argv[0];
    // Skips the four characters of "OUT.", so "OUT.7Z" gives "7Z"; an archive name here must keep
    // that prefix.
    EXPECT_EQ(format_of_extension(k.archive + 4), k.format) << k.argv[0];
  }
}

TEST(archive_format, of_files_that_are_no_archive) {
  using namespace std::string_view_literals;
  for (std::string_view head : {
           ""sv,
           "PK"sv,                          // cut short
           "plain text, no archive\r\n"sv,  //
           "\x1a\x00rest"sv,                // an ARC end marker alone
           "\x1a\x02NAME WITH BLANK"sv,     // no DOS name after the marker
           "\x60\xea\x00\x00"sv,            // an ARJ id with an empty header
           "\x60\xea\xff\xff"sv,            // ... or one too long
           "\x21\x00-lh\x00"sv,             // no LHA method
       })
    EXPECT_EQ(archive_format(head), "") << head;
  // Two literals, as \x08 followed by A would be read as one longer hex escape.
  EXPECT_EQ(archive_format("\x1a\x08"
                           "A.TXT\0"sv),
            "ARC");
  EXPECT_EQ(format_of_extension("lha"), "LZH");
  EXPECT_EQ(format_of_extension("PAK"), "ARC");
  EXPECT_EQ(format_of_extension("EXE"), "");
}

TEST(archive_format, an_arj_basic_header_is_at_most_2600_bytes) {
  using namespace std::string_view_literals;
  // The size is stored low byte first: 0x28 0x0a is 0x0a28, 2600.
  struct {
    const char* size;
    std::string_view head;
    std::string_view format;
  } cases[] = {
      {"1", "\x60\xea\x01\x00"sv, "ARJ"},
      {"2600", "\x60\xea\x28\x0a"sv, "ARJ"},
      {"2601", "\x60\xea\x29\x0a"sv, ""},
      {"256, the high byte counting", "\x60\xea\x00\x01"sv, "ARJ"},
      {"cut short", "\x60\xea\x28"sv, ""},
  };
  for (const auto& k : cases) EXPECT_EQ(archive_format(k.head), k.format) << k.size;
}

}  // namespace
}  // namespace frl

/*
 * Runs comment_zip on archives built by the zip program and checks that the logo file becomes the
 * archive's comment, or that the archive stays as it was. The rig's directory stands for drive D:,
 * so a file written there is named by a D: path in the configuration. The archive, the logo path
 * and compress_file must be in place before comment_zip is called. Results are compared with the
 * expected bytes and log text, and unzip gives a second opinion, so both tools must be installed.
 */
#include <gtest/gtest.h>

#include <string>

#include "processor/finishing_test_support.h"
#include "shared/config_rec.h"

namespace frl {
namespace {

using testing::finishing_rig;
using testing::read_file;
using testing::run;
using testing::write_file;

// Low byte first, as ZIP stores its numbers: 300 gives 0x2c 0x01. Higher bits are dropped, so n
// must not exceed 65535.
std::string le16(std::size_t n) {
  return {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff)};
}

// A real ZIP made by zip, without a comment: its end record is its last 22 bytes.
std::string make_zip(finishing_rig& rig) {
  write_file(rig.dir / "src" / "README.TXT", "read me\r\n");
  write_file(rig.dir / "src" / "PROG.EXE", std::string(300, 'x'));
  // Running inside src stores bare file names and puts BASE.ZIP one level up, in the rig's own
  // directory.
  auto made = run({"zip", "-q", "-X", "../BASE.ZIP", "README.TXT", "PROG.EXE"}, rig.dir / "src");
  EXPECT_EQ(made.status, 0) << made.err;
  return read_file(rig.dir / "BASE.ZIP");
}

// The same archive carrying comment.
std::string with_comment(const std::string& base, const std::string& comment) {
  // The last two bytes of an end record without a comment are its comment length, zero. They give
  // way to the new length, so base must have no comment of its own: for 40 bytes, 00 00 becomes 28
  // 00.
  return base.substr(0, base.size() - 2) + le16(comment.size()) + comment;
}

void set_logo(finishing_rig& rig, const std::string& bytes) {
  write_file(rig.dir / "LOGO.TXT", bytes);
  set_field_text(rig.p.config.logo_dir, "D:\\LOGO.TXT");
}

TEST(comment_zip, writes_the_logo_as_the_comment_whatever_comment_the_archive_had) {
  const std::string text_logo = "Uploaded to The Forge BBS\r\n+1 555 0100\r\n";
  struct {
    const char* what;
    // The false record here is 22 bytes long and gives a comment length of zero, yet three bytes
    // follow it, so unlike the real one it does not reach the end of the file. The 65535-byte
    // comment puts the real record 65557 bytes before the end.
    std::string old_comment;
    std::string logo;
  } cases[] = {
      {"no comment, 300-byte logo", "", std::string(300, 'L')},
      {"10-byte comment, 40-byte logo", "0123456789", std::string(40, 'L')},
      {"comment longer than the logo is cut away", std::string(200, 'c'), text_logo},
      {"empty logo", "old comment", ""},
      {"logo with CR, LF and Ctrl-Z", "",
       "line1\r\nline2\n\x1a"
       "end"},
      {"comment holding 0x06 bytes and a false end record",
       std::string("\x06\x06 PK\x05\x06") + std::string(18, '\0') + "\x05\x06\x06", text_logo},
      {"comment of 65535 bytes", std::string(65535, 'c'), text_logo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finishing_rig rig;
    rig.open_log();
    std::string base = make_zip(rig);
    write_file(rig.dir / "PROG.ZIP", with_comment(base, c.old_comment));
    set_logo(rig, c.logo);
    rig.p.compress_file.assign("D:\\PROG.ZIP");

    rig.p.comment_zip();

    // Built from the bare archive, so any byte left over from the old comment fails the
    // comparison.
    std::string expected = with_comment(base, c.logo);
    EXPECT_EQ(read_file(rig.dir / "PROG.ZIP"), expected);
    auto tested = run({"unzip", "-t", "PROG.ZIP"}, rig.dir.path());
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_EQ(rig.log_lines(), "");
  }
}

TEST(comment_zip, a_zip_reader_shows_the_logo) {
  finishing_rig rig;
  std::string base = make_zip(rig);
  write_file(rig.dir / "PROG.ZIP", base);
  set_logo(rig, "Uploaded to The Forge BBS\r\nCall 555-0100\r\n");
  rig.p.compress_file.assign("D:\\PROG.ZIP");
  rig.p.comment_zip();
  auto shown = run({"unzip", "-z", "PROG.ZIP"}, rig.dir.path());
  EXPECT_EQ(shown.status, 0);
  // unzip prints the logo's CR LF line ends as plain LF.
  EXPECT_EQ(shown.out, "Archive:  PROG.ZIP\nUploaded to The Forge BBS\nCall 555-0100\n");
}

TEST(comment_zip, leaves_the_archive_unchanged_and_logs_when_it_cannot_write_the_logo) {
  const std::string no_record =
      "** Ferrolith says - PROG.ZIP Logo not added, no ZIP end record found **\r\n";
  struct {
    const char* what;
    // The damaged archives disagree with their own length field: "junk" adds 4 bytes after a
    // length of 0, and the cut one announces 6 bytes but keeps 3.
    std::string (*archive)(const std::string& zip);  // nullptr: no archive file at all
    std::string logo;
    std::string log;
  } cases[] = {
      {"not a ZIP file", [](const std::string&) { return std::string("plain text\r\n"); }, "logo",
       no_record},
      {"bytes after the end record", [](const std::string& zip) { return zip + "junk"; }, "logo",
       no_record},
      {"comment length reaching past the end",
       [](const std::string& zip) { return with_comment(zip, "abcdef").substr(0, zip.size() + 3); },
       "logo", no_record},
      {"logo longer than 65535 bytes", [](const std::string& zip) { return zip; },
       std::string(65536, 'L'),
       "** Ferrolith says - PROG.ZIP Logo not added, logo longer than 65535 bytes **\r\n"},
      {"archive that cannot be opened", nullptr, "logo",
       "** Ferrolith says - PROG.ZIP Logo not added, archive cannot be opened for update **\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finishing_rig rig;
    rig.open_log();
    std::string zip = make_zip(rig);
    std::string archive = c.archive ? c.archive(zip) : "";
    if (c.archive) write_file(rig.dir / "PROG.ZIP", archive);
    set_logo(rig, c.logo);
    rig.p.compress_file.assign("D:\\PROG.ZIP");

    rig.p.comment_zip();

    // A failed open must not leave a new archive behind.
    if (c.archive)
      EXPECT_EQ(read_file(rig.dir / "PROG.ZIP"), archive);
    else
      EXPECT_FALSE(testing::exists(rig.dir / "PROG.ZIP"));
    EXPECT_EQ(rig.log_lines(), c.log);
  }
}

// A missing logo is not the same as an empty one, which removes the old comment.
TEST(comment_zip, a_missing_logo_changes_nothing_and_says_nothing) {
  finishing_rig rig;
  rig.open_log();
  std::string base = make_zip(rig);
  write_file(rig.dir / "PROG.ZIP", base);
  set_field_text(rig.p.config.logo_dir, "D:\\NOLOGO.TXT");
  rig.p.compress_file.assign("D:\\PROG.ZIP");
  rig.p.comment_zip();
  EXPECT_EQ(read_file(rig.dir / "PROG.ZIP"), base);
  EXPECT_EQ(rig.log_lines(), "");
}

}  // namespace
}  // namespace frl

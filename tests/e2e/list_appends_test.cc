// Whole frl runs that append lines to description lists as a BBS and a sysop leave them: a last
// line without its line end, a Ctrl-Z end mark, an append whose sync the disk refuses (injected
// at that very call with strace), and two uploads whose names differ only in case.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

const std::string delivered_line = "A.TXT  the new upload\r\n";
const std::string bad_line = "EMPTY.TXT  nothing in it\r\n";

// A.TXT, delivered to DEST, and EMPTY.TXT, sent to BAD, moving and with no archive involved.
void two_uploads(file_area& a) {
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0",
               "dupe_check=0"});
  write_file(a / "NEW" / "A.TXT", "a\r\n");
  write_file(a / "NEW" / "EMPTY.TXT", "");
  write_file(a / "NEW" / "FILES.BBS", "a.txt  the new upload\r\nempty.txt  nothing in it\r\n");
}

TEST(list_appends, end_the_last_line_and_go_before_a_ctrl_z) {
  struct row {
    const char* what;
    std::string before, kept;  // the list before the run, and what stands of it after
  } rows[] = {
      {"a last line without its line end", "OLD.ZIP  an older file", "OLD.ZIP  an older file\r\n"},
      {"a Ctrl-Z end mark", "OLD.ZIP  an older file\r\n\x1a", "OLD.ZIP  an older file\r\n"},
      {"a Ctrl-Z right after the last line", "OLD.ZIP  an older file\x1a\x1a",
       "OLD.ZIP  an older file\r\n"},
      {"a last line ended by a CR alone", "OLD.ZIP  an older file\r", "OLD.ZIP  an older file\r\n"},
      {"lines ended by LF alone", "OLD.ZIP  an older file\n", "OLD.ZIP  an older file\n"},
      {"a Ctrl-Z with lines after it", "X.ZIP  x\r\n\x1aOLD.ZIP  old\r\n",
       "X.ZIP  x\r\n\x1aOLD.ZIP  old\r\n"},
      {"an empty list", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    file_area a;
    two_uploads(a);
    write_file(a / "DEST" / "FILES.BBS", r.before);
    write_file(a / "BAD" / "FILES.BBS", r.before);
    run_result run = a.frl();
    ASSERT_EQ(run.status, 0) << run.out << run.err << a.log();
    EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), r.kept + delivered_line);
    EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), r.kept + bad_line);
    EXPECT_EQ(read_file(a / "DEST" / "A.TXT"), "a\r\n");
    EXPECT_TRUE(fs::exists(a / "BAD" / "EMPTY.TXT"));
  }
}

TEST(list_appends, a_bad_files_line_whose_sync_fails_is_taken_back_and_made_once_later) {
  if (run({"strace", "-V"}, "/").status != 0) GTEST_SKIP() << "strace is not installed";
  file_area a;
  two_uploads(a);
  write_file(a / "DEST" / "FILES.BBS", "");
  write_file(a / "BAD" / "FILES.BBS", "");
  const fs::path list = a / "BAD" / "FILES.BBS";
  // Only the calls on that list count: its first sync fails.
  std::map<std::string, std::string> env = a.env;
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot work under strace
  run_result first =
      run({"strace", "-f", "-qq", "-o", "/dev/null", "-P", list.string(), "-e", "trace=fsync", "-e",
           "inject=fsync:error=EIO:when=1", (build_dir() / "frl").string()},
          a.dir.path(), env);
  ASSERT_EQ(first.status, 0) << first.out << first.err << a.log();
  // Taken back: the list holds none of it, and the upload stays with its line.
  EXPECT_EQ(read_file(list), "") << a.log();
  EXPECT_NE(a.log().find("EMPTY.TXT - Description line could not be written, left in place"),
            std::string::npos)
      << a.log();
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), bad_line);
  EXPECT_TRUE(fs::exists(a / "NEW" / "EMPTY.TXT"));

  run_result second = a.frl();
  ASSERT_EQ(second.status, 0) << second.out << second.err << a.log();
  EXPECT_EQ(read_file(list), bad_line);
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "");
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EMPTY.TXT", "FILES.BBS"}));
}

// A FILES.DIL record: the base name, the uploader, point 1.
std::string dil(const std::string& name, const std::string& uploader) {
  std::string r(51, '\0');
  r.replace(0, name.size(), name);
  r.replace(9, uploader.size(), uploader);
  r[49] = 1;
  return r;
}

TEST(list_appends, uploads_named_alike_but_for_case_keep_their_own_lines) {
  // Two callers' uploads on a disk that tells case: each line names the file of its own
  // spelling, so each file goes with its own caller's line and index record. Delivered, both
  // would bear one name: the second goes to the bad files, with its own line and its own bytes.
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0",
               "dupe_check=0"});
  write_file(a / "NEW" / "foo.txt", "the lower one's bytes\r\n");
  write_file(a / "NEW" / "FOO.TXT", "the upper one's bytes\r\n");
  write_file(a / "NEW" / "FILES.BBS", "foo.txt  the lower one\r\nFOO.TXT  the upper one\r\n");
  write_file(a / "NEW" / "FILES.DIL", dil("FOO", "Upper Caller") + dil("foo", "Lower Caller"));
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "FOO.TXT  the lower one\r\n");
  EXPECT_EQ(read_file(a / "DEST" / "FOO.TXT"), "the lower one's bytes\r\n");
  EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), "FOO.TXT  the upper one\r\n");
  EXPECT_EQ(read_file(a / "BAD" / "FOO.TXT"), "the upper one's bytes\r\n");
  EXPECT_EQ(read_file(a / "DEST" / "FILES.DIL"), dil("foo", "Lower Caller"));
  EXPECT_EQ(read_file(a / "NEW" / "FILES.DIL"), dil("FOO", "Upper Caller"));
  EXPECT_EQ(list_dir(a / "NEW"),
            (std::vector<std::string>{"DIL.BAK", "FILES.BAK", "FILES.BBS", "FILES.DIL"}));

  // Archives, converted in place: the lower one's members become FOO.ARJ.
  file_area z;
  z.configure({"bbs_mode=1", "move_mode=0", "destin_dir=", "convert_mode=1", "scan_mode=0",
               "logo_mode=0", "dupe_check=0"});
  z.stage("lower/LOWER.TXT", "lower\r\n");
  z.pack({"zip", "-q", (z / "NEW" / "foo.zip").string(), "LOWER.TXT"}, "lower");
  z.stage("upper/UPPER.TXT", "upper\r\n");
  z.pack({"zip", "-q", (z / "NEW" / "FOO.ZIP").string(), "UPPER.TXT"}, "upper");
  const std::string upper_zip = read_file(z / "NEW" / "FOO.ZIP");
  write_file(z / "NEW" / "FILES.BBS", "foo.zip  the lower one\r\nFOO.ZIP  the upper one\r\n");
  r = z.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err << z.log();
  EXPECT_EQ(read_file(z / "NEW" / "FILES.BBS"), "FOO.ARJ  the lower one\r\n");
  const std::string members = run({"arj", "l", (z / "NEW" / "FOO.ARJ").string()}, "/").out;
  EXPECT_NE(members.find("LOWER.TXT"), std::string::npos) << members;
  EXPECT_EQ(read_file(z / "BAD" / "FILES.BBS"), "FOO.ZIP  the upper one\r\n");
  EXPECT_EQ(read_file(z / "BAD" / "FOO.ZIP"), upper_zip);
}

}  // namespace
}  // namespace frl::testing

// Files of the source directory that FILES.BBS does not name: untouched by default; with
// unlisted=1 taken up after the listed ones, each with a line from its DIZ or an empty one, in
// both modes, and never twice or with a line while they stay.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// B.ZIP's line, laid out as the listed line "A.TXT  listed" is.
const std::string tool_lines = "B.ZIP  TOOL 2.0\r\n       A second line\r\n";

// NEW holds the listed A.TXT, and B.ZIP (with a DIZ), C.TXT and d.txt that FILES.BBS does not
// name, a name no DOS name can be, and FILES.BBS.
void area(file_area& a, const std::vector<std::string>& settings, const std::string& list) {
  std::vector<std::string> s = {"bbs_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0"};
  s.insert(s.end(), settings.begin(), settings.end());
  a.configure(s);
  a.stage("b/FILE_ID.DIZ", "\x1b[1mTOOL 2.0\x1b[0m\r\nA second line\r\n");
  a.stage("b/B.TXT", "b\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "B.ZIP").string(), "FILE_ID.DIZ", "B.TXT"}, "b");
  write_file(a / "NEW" / "A.TXT", "a\r\n");
  write_file(a / "NEW" / "C.TXT", "c\r\n");
  write_file(a / "NEW" / "d.txt", "d\r\n");
  write_file(a / "NEW" / "LONGFILENAME.TEXT", "long\r\n");
  write_file(a / "NEW" / "FILES.BBS", list);
}

TEST(unlisted_files, are_left_alone_by_default) {
  file_area a;
  area(a, {"move_mode=1"}, "a.txt  listed\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "A.TXT  listed\r\n");
  EXPECT_EQ(list_dir(a / "NEW"),
            (std::vector<std::string>{"B.ZIP", "C.TXT", "FILES.BAK", "FILES.BBS",
                                      "LONGFILENAME.TEXT", "d.txt"}));
  EXPECT_EQ(a.log().find("Not listed"), std::string::npos) << a.log();
}

TEST(unlisted_files, are_taken_up_after_the_listed_ones_moving) {
  file_area a;
  area(a, {"move_mode=1", "unlisted=1"}, "a.txt  listed\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"),
            "A.TXT  listed\r\n" + tool_lines + "C.TXT\r\nD.TXT\r\n");
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "");
  EXPECT_EQ(list_dir(a / "NEW"),
            (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "LONGFILENAME.TEXT"}));
  EXPECT_NE(a.log().find("** Ferrolith says - LONGFILENAME.TEXT - Not listed, and no DOS name; "
                         "passed over **"),
            std::string::npos)
      << a.log();
}

TEST(unlisted_files, get_their_lines_at_the_end_of_the_list_in_place_once) {
  file_area a;
  area(a, {"move_mode=0", "destin_dir=", "unlisted=1"}, "> Header\r\nA.TXT  listed\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  const std::string after = "> Header\r\nA.TXT  listed\r\n" + tool_lines + "C.TXT\r\nD.TXT\r\n";
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), after);
  // Listed now: the next run finds nothing unlisted.
  ASSERT_EQ(a.frl().status, 0) << a.log();
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), after);
}

TEST(unlisted_files, get_lines_laid_out_as_the_listed_ones) {
  // The area's lines: the name, a date placeholder in column 14 (or the date that replaced it),
  // the description in column 21, continuation lines indented by a tab and two blanks.
  file_area a;
  area(a, {"move_mode=1", "unlisted=1"},
       "A.TXT         +---+  listed\r\n\t  with a second line\r\n"
       "OLD.TXT       12/99  processed before\r\nGONE.TXT      +---+  never arrived\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  // B.ZIP's date is its members', made just now.
  char date[8];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%m/%y", std::localtime(&now));
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"),
            "A.TXT                listed\r\n\t  with a second line\r\n"
            "B.ZIP         " +
                std::string(date) +
                "  TOOL 2.0\r\n\t  A second line\r\n"
                "C.TXT\r\nD.TXT\r\n");
}

TEST(unlisted_files, that_stay_get_no_line) {
  // Modified within the settle time: every file is left for a later run.
  file_area a;
  area(a, {"move_mode=0", "destin_dir=", "unlisted=1", "settle_time=3600"}, "A.TXT  listed\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "A.TXT  listed\r\n");
  EXPECT_NE(a.log().find("C.TXT - Modified"), std::string::npos) << a.log();
}

TEST(unlisted_files, one_the_bbs_lists_during_the_pass_is_left_to_its_line) {
  file_area a;
  // The BBS that appends to the list stands outside frl's confinement: shimhost plays it, when
  // the stand-in asks.
  area(a, {"move_mode=1", "unlisted=1"}, "B.ZIP  listed\r\n");
  const std::string action =
      "printf 'C.TXT  from the BBS\\r\\n' >> " + (a / "NEW" / "FILES.BBS").string();
  run_result r = a.frl({{"FRL_SHIM_BEFORE", action}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "B.ZIP  listed\r\nA.TXT\r\nD.TXT\r\n");
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "C.TXT  from the BBS\r\n");
  EXPECT_EQ(read_file(a / "NEW" / "C.TXT"), "c\r\n");
}

TEST(unlisted_files, are_taken_up_to_a_dos_names_limits_and_a_listed_one_in_any_case_never) {
  // In place, so that the listed file stays where a second taking up would find it.
  file_area a;
  a.configure({"bbs_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0", "move_mode=0",
               "destin_dir=", "unlisted=1"});
  for (const char* name :
       {"listed.txt", "ABCDEFGH.TXT", "ABCDEFGH", "A.ZYX", "ABCDEFGHI.TXT", "ABCDEFGHI", "A.ZYXW"})
    write_file(a / "NEW" / name, std::string(name) + "\r\n");
  write_file(a / "NEW" / "FILES.BBS", "listed.txt  listed in lower case\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  // A base of 8 and an extension of 3 are a DOS name; one more of either is none.
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"),
            "LISTED.TXT  listed in lower case\r\nA.ZYX\r\nABCDEFGH\r\nABCDEFGH.TXT\r\n");
  for (const char* name : {"ABCDEFGHI.TXT", "ABCDEFGHI", "A.ZYXW"})
    EXPECT_NE(a.log().find(std::string("** Ferrolith says - ") + name +
                           " - Not listed, and no DOS name; passed over **"),
              std::string::npos)
        << name << "\n"
        << a.log();
  EXPECT_EQ(a.log().find("LISTED.TXT - Not listed"), std::string::npos) << a.log();
}

}  // namespace
}  // namespace frl::testing

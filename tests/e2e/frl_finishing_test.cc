// frl as built, over a file area: what a finished upload carries (the marker time and the date of
// the date mode, the logo as its ZIP comment) and how FILES.DIL follows the uploads.
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

struct stamp {
  int year, month, day;
  unsigned time_word;  // the DOS time word: hour << 11 | minute << 5 | seconds / 2
};

stamp stamp_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
          static_cast<unsigned>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2)};
}

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string date_text(const stamp& s) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", s.year, s.month, s.day);
  return buf;
}

// PROG.ARJ, uploaded 1991-03-07, holding PROG.EXE of 1993-05-20 and README.TXT of 1999-01-02.
void upload_prog_arj(file_area& area) {
  area.stage("prog/PROG.EXE", std::string(500, 'x'));
  area.stage("prog/README.TXT", "read me\r\n");
  set_mtime(area / "STAGE/prog/PROG.EXE", 1993, 5, 20, 10, 0, 0);
  set_mtime(area / "STAGE/prog/README.TXT", 1999, 1, 2, 10, 0, 0);
  area.pack({"arj", "a", "-y", (area / "NEW/PROG.ARJ").string(), "PROG.EXE", "README.TXT"}, "prog");
  set_mtime(area / "NEW/PROG.ARJ", 1991, 3, 7, 15, 30, 0);
}

TEST(frl_finishing, a_converted_archive_carries_the_marker_time_and_the_date_of_its_date_mode) {
  struct {
    int date_mode;
    std::string date;  // empty: the day it was repacked
  } cases[] = {{0, ""}, {1, "1993-05-20"}, {2, "1991-03-07"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("date mode " + std::to_string(c.date_mode));
    file_area area;
    upload_prog_arj(area);
    write_file(area / "NEW/FILES.BBS", "PROG.ARJ  +---+ A program\r\n");
    area.configure({"bbs_mode=1", "move_mode=1", "convert_mode=0", "logo_mode=0",
                    "date_mode=" + std::to_string(c.date_mode)});
    std::string before = today();
    run_result r = area.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    stamp s = stamp_of(area / "DEST/PROG.ZIP");
    EXPECT_EQ(s.time_word, 0x0821u);  // 01:01:02, the default marker time
    if (c.date.empty())
      EXPECT_TRUE(date_text(s) == before || date_text(s) == today()) << date_text(s);
    else
      EXPECT_EQ(date_text(s), c.date);
    // The line takes the program date, found before the archive is stamped.
    EXPECT_EQ(read_file(area / "DEST/FILES.BBS"), "PROG.ZIP  05/93 A program\r\n");
    EXPECT_EQ(run({"unzip", "-t", "-qq", "PROG.ZIP"}, area / "DEST").status, 0);
  }
}

TEST(frl_finishing, the_logo_becomes_the_comment_of_the_delivered_zip) {
  file_area area;
  area.stage("hello/HELLO.TXT", "Hello from the sysop.\r\n");
  area.pack({"zip", "-q", (area / "NEW/HELLO.ZIP").string(), "HELLO.TXT"}, "hello");
  write_file(area / "NEW/FILES.BBS", "HELLO.ZIP  A greeting\r\n");
  const std::string logo = "Ferrolith Forge BBS\r\nCall +1 555 0100\r\n\x1a";
  write_file(area / "LOGO.TXT", logo);
  area.configure({"bbs_mode=1", "move_mode=1", "convert_mode=0", "logo_mode=1"});
  run_result r = area.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  std::string zip = read_file(area / "DEST/HELLO.ZIP");
  ASSERT_GT(zip.size(), 22 + logo.size());
  std::string record = zip.substr(zip.size() - logo.size() - 22);
  EXPECT_EQ(record.substr(0, 4), "PK\x05\x06");
  EXPECT_EQ(record.substr(20, 2),
            std::string(1, static_cast<char>(logo.size())) + std::string(1, 0));
  EXPECT_EQ(record.substr(22), logo);
  EXPECT_EQ(run({"unzip", "-t", "-qq", "HELLO.ZIP"}, area / "DEST").status, 0);
  run_result shown = run({"unzip", "-z", "HELLO.ZIP"}, area / "DEST");
  EXPECT_NE(shown.out.find("Ferrolith Forge BBS\nCall +1 555 0100\n"), std::string::npos)
      << shown.out;
  EXPECT_EQ(stamp_of(area / "DEST/HELLO.ZIP").time_word, 0x0821u);
  EXPECT_EQ(area.log(), "");
}

// One 51-byte FILES.DIL record.
std::string rec(const std::string& name, const std::string& uploader, int point) {
  std::string r(51, '\0');
  r.replace(0, name.size(), name);
  r.replace(9, uploader.size(), uploader);
  r[49] = static_cast<char>(point);
  return r;
}
std::string blanked(std::string r) {
  r[0] = '\0';
  return r;
}

TEST(frl_finishing, files_dil_follows_the_moved_uploads_and_is_compacted_at_the_end) {
  const std::string other = rec("OTHER", "Ann Smith", 5);
  const std::string prog = rec("prog", "Bob Jones", 3);  // stored in lower case
  const std::string prog_too = rec("PROG", "Carol Lee", 7);
  file_area area;
  upload_prog_arj(area);
  write_file(area / "NEW/NOTES.TXT", "notes\r\n");
  write_file(area / "NEW/FILES.BBS", "PROG.ARJ  A program\r\nNOTES.TXT  Some notes\r\n");
  write_file(area / "NEW/FILES.DIL", other + prog + prog_too);
  area.configure({"bbs_mode=1", "move_mode=1", "convert_mode=0", "logo_mode=0"});
  run_result r = area.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  EXPECT_EQ(list_dir(area / "DEST"),
            (std::vector<std::string>{"FILES.BBS", "FILES.DIL", "NOTES.TXT", "PROG.ZIP"}));
  // The first record of the name moves unchanged, point 3 included; NOTES gets a new one.
  EXPECT_EQ(read_file(area / "DEST/FILES.DIL"), prog + rec("NOTES", "", 1));
  // Blanked at its source, then dropped; DIL.BAK keeps the index as it was before compaction.
  EXPECT_EQ(read_file(area / "NEW/FILES.DIL"), other + prog_too);
  EXPECT_EQ(read_file(area / "NEW/DIL.BAK"), other + blanked(prog) + prog_too);
  EXPECT_EQ(area.log(), "");
}

TEST(frl_finishing, a_new_record_for_prog_zip) {
  const std::string other = rec("OTHER", "Ann Smith", 5);
  file_area area;
  area.stage("p/A.TXT", "a\r\n");
  area.pack({"zip", "-q", (area / "NEW/prog.zip").string(), "A.TXT"}, "p");
  write_file(area / "NEW/FILES.BBS", "prog.zip  Listed in lower case\r\n");
  write_file(area / "NEW/FILES.DIL", other);
  area.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "logo_mode=0"});
  run_result r = area.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  std::string added = read_file(area / "DEST/FILES.DIL");
  ASSERT_EQ(added.size(), 51u);
  EXPECT_EQ(added.substr(0, 5), std::string("\x50\x52\x4F\x47\x00", 5));
  EXPECT_EQ(added[9], '\0');
  EXPECT_EQ(added.substr(49), std::string("\x01\x00", 2));
  // The source index is unchanged, and DIL.BAK is an exact copy of it.
  EXPECT_EQ(read_file(area / "NEW/FILES.DIL"), other);
  EXPECT_EQ(read_file(area / "NEW/DIL.BAK"), other);
}

TEST(frl_finishing, in_place_a_matching_record_stays_where_it_is) {
  const std::string other = rec("OTHER", "Ann Smith", 5);
  const std::string prog = rec("PROG", "Bob Jones", 3);
  file_area area;
  upload_prog_arj(area);
  write_file(area / "NEW/FILES.BBS", "PROG.ARJ  A program\r\n");
  write_file(area / "NEW/FILES.DIL", other + prog);
  area.configure({"bbs_mode=1", "move_mode=0", "destin_dir=", "convert_mode=0", "logo_mode=0"});
  run_result r = area.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  EXPECT_TRUE(testing::exists(area / "NEW/PROG.ZIP"));
  EXPECT_EQ(read_file(area / "NEW/FILES.DIL"), other + prog);
  EXPECT_EQ(read_file(area / "NEW/DIL.BAK"), other + prog);
  EXPECT_EQ(list_dir(area / "DEST"), std::vector<std::string>{});
}

TEST(frl_finishing, a_partial_last_record_loses_no_record_added_after_it) {
  const std::string other = rec("OTHER", "Ann Smith", 5);
  const std::string fragment = rec("HALF", "Dan Cut", 2).substr(0, 30);  // a crashed writer's
  file_area area;
  area.stage("p/A.TXT", "a\r\n");
  area.pack({"zip", "-q", (area / "NEW/NEW.ZIP").string(), "A.TXT"}, "p");
  write_file(area / "NEW/FILES.BBS", "NEW.ZIP  A new upload\r\n");
  write_file(area / "NEW/FILES.DIL", other + fragment);
  area.configure({"bbs_mode=1", "move_mode=0", "destin_dir=", "convert_mode=10", "logo_mode=0"});
  run_result r = area.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The fragment is filled out to a record of its own; the new record follows it, and the
  // compaction at the end keeps both.
  const std::string index = other + fragment + std::string(21, '\0') + rec("NEW", "", 1);
  EXPECT_EQ(read_file(area / "NEW/FILES.DIL"), index);
  EXPECT_EQ(read_file(area / "NEW/DIL.BAK"), index);
  EXPECT_NE(area.log().find("FILES.DIL ended in a partial record of 30 bytes"), std::string::npos)
      << area.log();
}

}  // namespace
}  // namespace frl::testing

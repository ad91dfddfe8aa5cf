// frl as built over a BBS file area, with the real archivers: where files and lines end up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace frl::testing {
namespace {

namespace fs = std::filesystem;

// A file area under drive D: (SRC, DEST, BAD, WORK) with the shipped archiver templates
// (ZIP 0, ARJ 1, LZH 2, 7Z 3, ARC 4) and a type 5, extension TST, whose programs are missing.
struct area {
  scratch_dir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order. D:\SRC in a configuration then means dir / "SRC" on disk.
  std::map<std::string, std::string> env{{"FRL_DRIVE_D", dir.str()}};

  area() {
    for (const char* d : {"SRC", "DEST", "BAD", "WORK"}) fs::create_directories(dir / d);
  }
  fs::path src(const std::string& n = "") const {
    return n.empty() ? dir / "SRC" : dir / "SRC" / n;
  }
  fs::path dest(const std::string& n = "") const {
    return n.empty() ? dir / "DEST" : dir / "DEST" / n;
  }

  // Call this before frl(), which reads the FRL.CFG written here. The ASSERT at the end returns
  // from this function only: a failed set marks the test as failed, but the test's body goes on.
  void configure(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {(build_dir() / "frlcfg").string(),
                                     "set",
                                     "FRL.CFG",
                                     "bbs_mode=1",
                                     "convert_mode=10",
                                     "scan_mode=0",
                                     "logo_mode=0",
                                     "skip_mode=0",
                                     "source_dir=D:\\SRC",
                                     "destin_dir=D:\\DEST",
                                     "bad_dir=D:\\BAD",
                                     "work_dir=D:\\WORK",
                                     "log_dir=D:\\FRL.LOG",
                                     "id[5]=TST",
                                     "p[5][0]=no-such-archiver a %2 %1",
                                     "p[5][1]=no-such-archiver x %2 %1"};
    std::ifstream sets(source_dir() / "tests" / "fixtures" / "archivers.cfgset");
    for (std::string line; std::getline(sets, line);)
      if (!line.empty() && line[0] != '#') args.push_back(line);
    // The test's own settings go last so that they win over the ones above: convert_mode=1 in
    // extra replaces convert_mode=10, and FOO.ZIP becomes FOO.ARJ.
    args.insert(args.end(), extra.begin(), extra.end());
    run_result r = run(args, dir.path(), env);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Runs in dir, where configure() left FRL.CFG. The status is left to the caller, since a fatal
  // exit with 2 is the expected result of one test.
  run_result frl() { return run({(build_dir() / "frl").string(), "-cFRL.CFG"}, dir.path(), env); }

  // A ZIP archive made by zip from the given files.
  void zip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& files) {
    scratch_dir tmp;
    // zip runs inside tmp and gets bare names, so the entries carry no directory part. The
    // archive's path must therefore hold from a current directory other than the caller's.
    std::vector<std::string> args = {"zip", "-q", archive.string()};
    for (const auto& [name, text] : files) {
      write_file(tmp / name, text);
      args.push_back(name);
    }
    ASSERT_EQ(run(args, tmp.path()).status, 0);
  }
};

// Text before the first file entry. It is kept when the list is rewritten in place, but after a
// move pass the tests expect it in neither list.
const std::string header = ">Uploads of the week\r\n\r\n";
// Indented lines belong to the entry above them and must stay right behind it when that entry is
// skipped or rewritten.
const std::string continuation = "  continued\r\n  and again\r\n";

TEST(frl_pass, in_place_conversion_rewrites_the_line_in_its_place) {
  area a;
  a.configure({"move_mode=0", "convert_mode=1"});
  a.zip(a.src("FOO.ZIP"), {{"README.TXT", "read me\r\n"}});
  // The list says foo.zip while the disk holds FOO.ZIP: the entry must still be matched, and its
  // new name comes out in upper case.
  write_file(a.src("FILES.BBS"), header + "foo.zip  Tools\r\n" + continuation);
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(a.src("FILES.BBS")), header + "FOO.ARJ  Tools\r\n" + continuation);
  EXPECT_EQ(list_dir(a.src()), (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "FOO.ARJ"}));
  // Listing the result with the real arj shows that the contents were repacked, not that the file
  // was merely renamed.
  run_result l = run({"arj", "l", a.src("FOO.ARJ").string()}, a.dir.path());
  EXPECT_NE(l.out.find("README.TXT"), std::string::npos) << l.out;
  EXPECT_NE(r.out.find("Processing FOO.ZIP (1 of 1)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 processed, 1 converted, 0 failed, 0 missing, 0 skipped"),
            std::string::npos);
}

TEST(frl_pass, marker_time_upload_keeps_its_line_unchanged) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    area a;
    a.configure({"move_mode=" + std::to_string(move), "convert_mode=1", "skip_mode=1",
                 "skip_hour=1", "skip_min=1", "skip_sec=1"});
    a.zip(a.src("DONE.ZIP"), {{"A.TXT", "a"}});
    a.zip(a.src("NEW.ZIP"), {{"B.TXT", "b"}});
    set_mtime(a.src("DONE.ZIP"), 2020, 5, 6, 1, 1, 2);  // 01:01, two-second count 1
    write_file(a.src("FILES.BBS"),
               header + "done.zip  Seen +---+\r\n" + continuation + "NEW.ZIP  Fresh\r\n");
    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(testing::exists(a.src("DONE.ZIP")));
    if (move) {
      // The skipped entry stays behind with its continuation lines and its lower-case name, while
      // the converted one is found in the destination's list only.
      EXPECT_EQ(read_file(a.src("FILES.BBS")), "done.zip  Seen +---+\r\n" + continuation);
      EXPECT_EQ(read_file(a.dest("FILES.BBS")), "NEW.ARJ  Fresh\r\n");
    } else {
      EXPECT_EQ(read_file(a.src("FILES.BBS")),
                header + "done.zip  Seen +---+\r\n" + continuation + "NEW.ARJ  Fresh\r\n");
    }
    // A skipped file is not counted as processed: two uploads give 1 processed and 1 skipped.
    EXPECT_NE(r.out.find("1 processed, 1 converted, 0 failed, 0 missing, 1 skipped"),
              std::string::npos)
        << r.out;
  }
}

TEST(frl_pass, the_marker_time_is_recognised_on_the_day_the_clock_jumps_over_it) {
  area a;
  // Clocks go from 01:00 to 02:00 on the last Sunday of March: 01:01:02 does not exist that day.
  a.env["TZ"] = "GMT0BST,M3.5.0/1,M10.5.0";
  a.configure({"move_mode=0", "convert_mode=1", "skip_mode=1", "skip_hour=1", "skip_min=1",
               "skip_sec=1", "date_mode=2"});
  a.zip(a.src("NEW.ZIP"), {{"A.TXT", "a"}});
  // 29 March 2020 is the last Sunday of that month, and noon is well clear of the missing hour.
  set_mtime(a.src("NEW.ZIP"), 2020, 3, 29, 12, 0, 0);
  write_file(a.src("FILES.BBS"), "NEW.ZIP  Fresh\r\n");
  run_result first = a.frl();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // Without a conversion here there would be no stamped archive, and the second pass would prove
  // nothing.
  ASSERT_NE(first.out.find("1 processed, 1 converted"), std::string::npos) << first.out;
  // The whole archive is kept, not just its time, so a second repacking that changes a byte shows
  // up below.
  const std::string stamped = read_file(a.src("NEW.ARJ"));
  run_result second = a.frl();
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("0 processed, 0 converted, 0 failed, 0 missing, 1 skipped"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(read_file(a.src("NEW.ARJ")), stamped);
  EXPECT_EQ(read_file(a.src("FILES.BBS")), "NEW.ARJ  Fresh\r\n");
}

TEST(frl_pass, fatal_exit_mid_pass_leaves_a_whole_list) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    area a;
    // convert_mode stays 10, so A.TXT passes through unconverted; the pass then stops at B.TST,
    // whose type 5 programs do not exist, and never gets to C.TXT.
    a.configure({"move_mode=" + std::to_string(move)});
    write_file(a.src("A.TXT"), "a");
    write_file(a.src("B.TST"), "b");
    write_file(a.src("C.TXT"), "c");
    const std::string rest = "b.tst  second\r\n" + continuation + "C.TXT  third\r\n";
    write_file(a.src("FILES.BBS"), header + "A.TXT  first\r\n" + rest);
    run_result r = a.frl();
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    if (move) {
      // Each entry is in exactly one list: A.TXT was delivered before the stop, while b.tst, with
      // its continuation lines, and C.TXT still wait in the source.
      EXPECT_EQ(read_file(a.src("FILES.BBS")), rest);
      EXPECT_EQ(read_file(a.dest("FILES.BBS")), "A.TXT  first\r\n");
      EXPECT_EQ(list_dir(a.src()),
                (std::vector<std::string>{"B.TST", "C.TXT", "FILES.BAK", "FILES.BBS"}));
    } else {
      // In place, nothing has changed its name yet, so the list must equal the one written above,
      // header included.
      EXPECT_EQ(read_file(a.src("FILES.BBS")), header + "A.TXT  first\r\n" + rest);
      EXPECT_EQ(list_dir(a.src()),
                (std::vector<std::string>{"A.TXT", "B.TST", "C.TXT", "FILES.BAK", "FILES.BBS"}));
    }
    // log_dir names a file, not a directory: D:\FRL.LOG is FRL.LOG directly under dir.
    std::string log = read_file(a.dir / "FRL.LOG");
    EXPECT_NE(log.find("COMPRESS or UNCOMPRESS PROGRAM NOT FOUND"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace frl::testing

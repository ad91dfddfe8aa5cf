// The virus scan through whole frl runs with the real SCAN adapter and ClamAV, and the file
// area's test signature: a find fails only the file that holds it, and a scanner that cannot
// scan (no database yet, no SCAN at all) is no find: the uploads stay with their lines and the
// run ends with status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "file_area.h"
#include "testing/test_clamd.h"

namespace frl::testing {
namespace {

const std::string hello_line = "HELLO.ZIP  A greeting\r\n";
const std::string readme_line = "README.TXT  Read me\r\n";

// A directory holding the real programs of these names, as the test's PATH finds them, and
// nothing else: a PATH of it alone finds no SCAN, whatever the host has installed.
fs::path programs_without_scan(const file_area& a, const std::vector<std::string>& names) {
  const fs::path dir = a / "NOSCAN";
  fs::create_directories(dir);
  const std::string path = a.env.at("PATH");
  for (const std::string& name : names) {
    for (std::size_t at = 0; at <= path.size();) {
      std::size_t end = std::min(path.find(':', at), path.size());
      const fs::path candidate = fs::path(path.substr(at, end - at)) / name;
      at = end + 1;
      if (candidate.parent_path() == a.shims || !fs::is_regular_file(candidate)) continue;
      fs::create_symlink(fs::canonical(candidate), dir / name);
      break;
    }
    EXPECT_TRUE(fs::exists(dir / name)) << name << " is not on PATH";
  }
  return dir;
}

// HELLO.ZIP (clean) and README.TXT, listed in that order.
void upload_two(file_area& a) {
  a.stage("hello/HELLO.TXT", "hello\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "HELLO.ZIP").string(), "HELLO.TXT"}, "hello");
  write_file(a / "NEW" / "README.TXT", "read me\r\n");
  write_file(a / "NEW" / "FILES.BBS", hello_line + readme_line);
}

// An infected file that is no archive goes to the bad files with its line in both modes, as an
// archive does, and in directory mode too; the next run finds nothing of it left to scan, and
// --strict ends such a run with status 4.
TEST(frl_scan, a_find_in_a_file_of_no_archive_type_takes_it_out_of_reach) {
  struct {
    const char* what;
    int move, bbs;
  } cases[] = {{"in place", 0, 1}, {"move mode", 1, 1}, {"directory mode", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_area a;
    a.configure({"bbs_mode=" + std::to_string(c.bbs), "move_mode=" + std::to_string(c.move),
                 "convert_mode=10", "scan_mode=1", "logo_mode=0", "skip_mode=0"});
    upload_two(a);
    write_file(a / "NEW" / "EVIL.TXT", evil_bytes);  // infected, and listed after the others
    const std::string evil_line = "EVIL.TXT  Not what it seems\r\n";
    write_file(a / "NEW" / "FILES.BBS", hello_line + readme_line + evil_line);
    run_result r = a.frl({});
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    // Scanned alone: the find fails it only.
    EXPECT_EQ(a.log(),
              "** Ferrolith says - EVIL.TXT Triggered VIRUS Detector WARNING!!!!! **\r\n"
              "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.TXT\r\n");
    EXPECT_EQ(read_file(a / "BAD" / "EVIL.TXT"), evil_bytes);
    EXPECT_FALSE(fs::exists(a / "NEW" / "EVIL.TXT"));
    if (c.bbs == 1) {
      EXPECT_NE(r.out.find("2 processed, 0 converted, 1 failed"), std::string::npos) << r.out;
      EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), evil_line);
      const fs::path delivered = c.move ? a / "DEST" : a / "NEW";
      EXPECT_TRUE(fs::exists(delivered / "README.TXT"));
      EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), c.move ? "" : hello_line + readme_line);
    }
    EXPECT_TRUE(a.level_directories_empty());

    // Nothing of it is left to find: the next run, --strict, finds nothing and ends with 0.
    write_file(a / "FRL.LOG", "");
    r = run({(build_dir() / "frl").string(), "--strict"}, a.dir.path(), a.env);
    EXPECT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(a.log().find("VIRUS"), std::string::npos) << a.log();

    // Uploaded again, --strict says so.
    write_file(a / "NEW" / "EVIL.TXT", evil_bytes);
    if (c.bbs == 1) write_file(a / "NEW" / "FILES.BBS", evil_line);
    r = run({(build_dir() / "frl").string(), "--strict"}, a.dir.path(), a.env);
    EXPECT_EQ(r.status, 4) << r.out << r.err << a.log();
    EXPECT_EQ(read_file(a / "BAD" / "EVIL.T01"), evil_bytes);
  }
}

TEST(frl_scan, a_scanner_that_cannot_scan_leaves_every_upload_and_ends_with_status_2) {
  struct {
    const char* what;
    bool archive_first;  // HELLO.ZIP is scanned after its unpack; README.TXT as it is
    bool no_scan;        // no SCAN on PATH at all, else ClamAV without a database
    const char* logged;
    std::string cause;  // for no SCAN, the PATH follows
  } cases[] = {
      {"no database, an archive first", true, false, "failed with status 2", "    Cause: SCAN ("},
      {"no database, a text file first", false, false, "failed with status 2", "    Cause: SCAN ("},
      {"no SCAN", true, true, "could not be started", "    Cause: SCAN was not found on PATH ("},
  };
  const std::string not_found =
      "** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \r\n";
  for (const auto& c : cases) {
    for (int move : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (move ? ", move mode" : ", in place"));
      file_area a;
      a.configure({"bbs_mode=1", "move_mode=" + std::to_string(move), "convert_mode=1",
                   "scan_mode=1", "logo_mode=0", "skip_mode=0"});
      upload_two(a);
      const std::string list =
          c.archive_first ? hello_line + readme_line : readme_line + hello_line;
      write_file(a / "NEW" / "FILES.BBS", list);
      std::map<std::string, std::string> env;
      std::string cause = c.cause;
      if (c.no_scan) {
        env["PATH"] = programs_without_scan(a, {"unzip", "arj"}).string();
        cause += env["PATH"] + ")";
      } else {
        fs::create_directories(a / "NODB");  // as a fresh ClamAV install: no database files
        env["FRL_SCAN_DB"] = (a / "NODB").string();
      }
      const auto before = list_dir(a / "NEW");
      run_result r = a.frl(env);
      EXPECT_EQ(r.status, 2) << r.out << r.err << a.log();
      const std::string first = c.archive_first ? "HELLO.ZIP" : "README.TXT";
      const std::string log = a.log();
      EXPECT_TRUE(log.starts_with((c.no_scan ? not_found : "") + "** Ferrolith says - " + first +
                                  " - Virus scanner SCAN " + c.logged +
                                  ", nothing scanned; left for a later run **\r\n" + cause))
          << log;
      EXPECT_NE(r.out.find(cause), std::string::npos) << r.out;  // the run stops on it
      EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), list);
      std::vector<std::string> kept = before;
      if (std::find(kept.begin(), kept.end(), "FILES.BAK") == kept.end()) {
        kept.push_back("FILES.BAK");
        std::sort(kept.begin(), kept.end());
      }
      EXPECT_EQ(list_dir(a / "NEW"), kept);
      EXPECT_EQ(list_dir(a / "BAD"), std::vector<std::string>{});
      if (move) {
        EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "");
      }
    }
  }
}

// Scanning through ClamAV's daemon in whole runs: a daemon of the test's own (as the user clamav
// where the test runs as root, so that it can read nothing of the area) finds the test signature
// in a nested archive and in a file of no archive type, each file passed to it by descriptor;
// once it is gone the same area is scanned by clamscan.
TEST(frl_scan, the_daemon_scans_every_level_while_it_answers_and_clamscan_after) {
  for (const char* workers : {"1", "0"}) {
    SCOPED_TRACE(std::string("workers=") + workers);
    file_area a;
    test_clamd daemon(read_file(a / "TEST.HDB"));
    if (!daemon.why_not().empty()) GTEST_SKIP() << daemon.why_not();
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=1", "logo_mode=0",
                 "skip_mode=0", std::string("workers=") + workers,
                 "scan_socket=" + daemon.socket().string()});
    upload_two(a);
    a.stage("inner/EVIL.BIN", evil_bytes);
    fs::create_directories(a / "STAGE" / "outer");
    // ClamAV looks into a ZIP itself, but not into an ARC: the find is frl's level 1.
    a.pack({"arc", "a", "../outer/INNER.ARC", "EVIL.BIN"}, "inner");
    a.pack({"zip", "-q", (a / "NEW" / "EVIL.ZIP").string(), "INNER.ARC"}, "outer");
    write_file(a / "NEW" / "EVIL.TXT", evil_bytes);
    const std::string list =
        hello_line + "EVIL.ZIP  Nested\r\n" + readme_line + "EVIL.TXT  Not what it seems\r\n";
    write_file(a / "NEW" / "FILES.BBS", list);
    const std::string by_daemon_log =
        "** Ferrolith says - EVIL.ZIP (deep error, program lost)  Triggered VIRUS Detector "
        "WARNING!!!!! **\r\n"
        "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.BIN\r\n"
        "** Ferrolith says - EVIL.TXT Triggered VIRUS Detector WARNING!!!!! **\r\n"
        "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.TXT\r\n";

    // FRL_SCAN_DB unset: the adapter goes to the daemon, and clamscan would find nothing here.
    run_result r = a.frl({{"FRL_SCAN_DB", ""}});
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(a.log(), by_daemon_log);
    EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EVIL.TXT", "EVIL.ZIP", "FILES.BBS"}));
    EXPECT_EQ(list_dir(a / "DEST"),
              (std::vector<std::string>{"FILES.BBS", "HELLO.ZIP", "README.TXT"}));
    const std::string daemon_log = daemon.log();
    EXPECT_NE(daemon_log.find("/EVIL.BIN: evil.bin.UNOFFICIAL FOUND"), std::string::npos)
        << daemon_log;
    EXPECT_NE(daemon_log.find("/EVIL.TXT: evil.bin.UNOFFICIAL FOUND"), std::string::npos);
    EXPECT_TRUE(a.level_directories_empty());

    // The daemon gone, the next uploads are scanned by clamscan with the area's database.
    daemon.stop();
    fs::remove(a / "FRL.LOG");
    write_file(a / "NEW" / "FILES.BBS", "MORE.ZIP  More\r\nAGAIN.TXT  Evil again\r\n");
    a.stage("more/MORE.TXT", "more\r\n");
    a.pack({"zip", "-q", (a / "NEW" / "MORE.ZIP").string(), "MORE.TXT"}, "more");
    write_file(a / "NEW" / "AGAIN.TXT", evil_bytes);
    r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(a.log(),
              "** Ferrolith says - AGAIN.TXT Triggered VIRUS Detector WARNING!!!!! **\r\n"
              "    Cause: SCAN found evil.bin.UNOFFICIAL in AGAIN.TXT\r\n");
    EXPECT_TRUE(fs::exists(a / "BAD" / "AGAIN.TXT"));
    EXPECT_TRUE(fs::exists(a / "DEST" / "MORE.ZIP"));
    EXPECT_TRUE(a.level_directories_empty());
  }
}

// The bad-files directory takes every upload sent there: a name it holds already gives the next
// free DOS name of the same base, and the line goes with that name. The destination still sends
// an upload whose name it holds to the bad files.
TEST(frl_scan, the_bad_files_take_an_upload_whose_name_they_hold) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=" + std::to_string(move), "convert_mode=10",
                 "scan_mode=1", "logo_mode=0", "skip_mode=0", "dupe_check=0"});
    // Earlier finds of the same names, and their lines.
    write_file(a / "BAD" / "GIFT.ZIP", "an earlier gift");
    write_file(a / "BAD" / "GIFT.Z01", "another earlier gift");
    write_file(a / "BAD" / "EVIL.TXT", "an earlier evil");
    write_file(a / "BAD" / "NOTE.TXT", "an earlier note");
    const std::string bad_list = "GIFT.ZIP  First\r\nGIFT.Z01  Second\r\nEVIL.TXT  Third\r\n";
    write_file(a / "BAD" / "FILES.BBS", bad_list);
    a.stage("gift/EVIL.BIN", evil_bytes);
    a.pack({"zip", "-q", (a / "NEW" / "GIFT.ZIP").string(), "EVIL.BIN"}, "gift");
    const std::string gift = read_file(a / "NEW" / "GIFT.ZIP");
    write_file(a / "NEW" / "EVIL.TXT", evil_bytes);
    std::string list = "gift.zip    Again +---+\r\nEVIL.TXT  Once more\r\n";
    if (move) {
      write_file(a / "NEW" / "NOTE.TXT", "a clean note\r\n");
      // The destination holds another NOTE.TXT: this one goes to the bad files, which hold one too.
      write_file(a / "DEST" / "NOTE.TXT", "the note already there");
      list += "NOTE.TXT  A note\r\n";
    }
    write_file(a / "NEW" / "FILES.BBS", list);
    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    const std::string log = a.log();
    for (const std::string said :
         {"** Ferrolith says - GIFT.ZIP - GIFT.ZIP is taken in D:\\BAD, sent there as GIFT.Z02 **",
          "** Ferrolith says - EVIL.TXT - EVIL.TXT is taken in D:\\BAD, sent there as EVIL.T01 **"})
      EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    EXPECT_EQ(read_file(a / "BAD" / "GIFT.Z02"), gift);
    EXPECT_EQ(read_file(a / "BAD" / "EVIL.T01"), evil_bytes);
    EXPECT_EQ(read_file(a / "BAD" / "GIFT.ZIP"), "an earlier gift");
    EXPECT_EQ(read_file(a / "BAD" / "GIFT.Z01"), "another earlier gift");
    EXPECT_EQ(read_file(a / "BAD" / "EVIL.TXT"), "an earlier evil");
    std::string bad_after = bad_list + "GIFT.Z02    Again +---+\r\nEVIL.T01  Once more\r\n";
    if (move) {
      EXPECT_NE(log.find("** Ferrolith says - NOTE.TXT - NOTE.TXT is taken in D:\\DEST, sent to "
                         "the bad files **"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("NOTE.TXT is taken in D:\\BAD, sent there as NOTE.T01"), std::string::npos)
          << log;
      EXPECT_EQ(read_file(a / "BAD" / "NOTE.T01"), "a clean note\r\n");
      EXPECT_EQ(read_file(a / "DEST" / "NOTE.TXT"), "the note already there");
      bad_after += "NOTE.T01  A note\r\n";
    }
    EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), bad_after);
    EXPECT_EQ(list_dir(a / "NEW"), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
    EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "");
    EXPECT_TRUE(a.level_directories_empty());
  }
}

}  // namespace
}  // namespace frl::testing

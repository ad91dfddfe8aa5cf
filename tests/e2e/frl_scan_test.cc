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

// HELLO.ZIP (clean) and README.TXT, listed in that order.
void upload_two(file_area& a) {
  a.stage("hello/HELLO.TXT", "hello\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "HELLO.ZIP").string(), "HELLO.TXT"}, "hello");
  write_file(a / "NEW" / "README.TXT", "read me\r\n");
  write_file(a / "NEW" / "FILES.BBS", hello_line + readme_line);
}

TEST(frl_scan, a_file_of_no_archive_type_is_scanned_alone) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=" + std::to_string(move), "convert_mode=10",
                 "scan_mode=1", "logo_mode=0", "skip_mode=0"});
    upload_two(a);
    write_file(a / "NEW" / "EVIL.TXT", evil_bytes);  // infected, and listed after the others
    write_file(a / "NEW" / "FILES.BBS",
               hello_line + readme_line + "EVIL.TXT  Not what it seems\r\n");
    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(a.log(),
              "** Ferrolith says - EVIL.TXT Triggered VIRUS Detector WARNING!!!!! **\r\n"
              "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.TXT\r\n");
    EXPECT_NE(r.out.find("2 processed, 0 converted, 1 failed"), std::string::npos) << r.out;
    const fs::path delivered = move ? a / "DEST" : a / "NEW";
    EXPECT_TRUE(fs::exists(delivered / "README.TXT"));
    EXPECT_TRUE(fs::exists(a / "NEW" / "EVIL.TXT"));
    EXPECT_TRUE(a.level_directories_empty());
  }
}

TEST(frl_scan, a_scanner_that_cannot_scan_leaves_every_upload_and_ends_with_status_2) {
  struct {
    const char* what;
    bool archive_first;  // HELLO.ZIP is scanned after its unpack; README.TXT as it is
    bool no_scan;        // no SCAN on PATH at all, else ClamAV without a database
    const char* logged;
    const char* cause;
  } cases[] = {
      {"no database, an archive first", true, false, "failed with status 2", "    Cause: SCAN ("},
      {"no database, a text file first", false, false, "failed with status 2", "    Cause: SCAN ("},
      {"no SCAN", true, true, "could not be started",
       "    Cause: SCAN was not found on PATH (/usr/bin:/bin)"},
  };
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
      if (c.no_scan) {
        env["PATH"] = "/usr/bin:/bin";
      } else {
        fs::create_directories(a / "NODB");  // as a fresh ClamAV install: no database files
        env["FRL_SCAN_DB"] = (a / "NODB").string();
      }
      const auto before = list_dir(a / "NEW");
      run_result r = a.frl(env);
      EXPECT_EQ(r.status, 2) << r.out << r.err << a.log();
      const std::string first = c.archive_first ? "HELLO.ZIP" : "README.TXT";
      const std::string log = a.log();
      EXPECT_TRUE(log.starts_with("** Ferrolith says - " + first + " - Virus scanner SCAN " +
                                  c.logged + ", nothing scanned; left for a later run **\r\n" +
                                  c.cause))
          << log;
      EXPECT_NE(r.out.find(c.cause), std::string::npos) << r.out;  // the run stops on it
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
    EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EVIL.ZIP", "FILES.BBS"}));
    EXPECT_EQ(list_dir(a / "DEST"),
              (std::vector<std::string>{"FILES.BBS", "HELLO.ZIP", "README.TXT"}));
    EXPECT_TRUE(fs::exists(a / "NEW" / "EVIL.TXT"));
    const std::string daemon_log = daemon.log();
    EXPECT_NE(daemon_log.find("/EVIL.BIN: evil.bin.UNOFFICIAL FOUND"), std::string::npos)
        << daemon_log;
    EXPECT_NE(daemon_log.find("/EVIL.TXT: evil.bin.UNOFFICIAL FOUND"), std::string::npos);
    EXPECT_TRUE(a.level_directories_empty());

    // The daemon gone, the uploads left in the source directory are scanned by clamscan with the
    // area's database.
    daemon.stop();
    fs::remove(a / "FRL.LOG");
    write_file(a / "NEW" / "FILES.BBS", read_file(a / "NEW" / "FILES.BBS") + "MORE.ZIP  More\r\n");
    a.stage("more/MORE.TXT", "more\r\n");
    a.pack({"zip", "-q", (a / "NEW" / "MORE.ZIP").string(), "MORE.TXT"}, "more");
    r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(a.log(),
              "** Ferrolith says - EVIL.TXT Triggered VIRUS Detector WARNING!!!!! **\r\n"
              "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.TXT\r\n");
    EXPECT_TRUE(fs::exists(a / "DEST" / "MORE.ZIP"));
    EXPECT_TRUE(a.level_directories_empty());
  }
}

}  // namespace
}  // namespace frl::testing

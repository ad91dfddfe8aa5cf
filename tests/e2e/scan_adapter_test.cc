// scripts/SCAN, the ClamAV adapter frl runs as "SCAN /NOMEM DIRECTORY", with a signature database
// the test makes itself.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "testing/test_clamd.h"
#include "testing/test_support.h"

namespace frl::testing {
namespace {

TEST(scan_adapter, exits_0_clean_1_for_a_find_2_for_an_error) {
  scratch_dir d;
  write_file(d / "MARK.TXT", "harmless test signature\n");
  run_result sig = run({"sigtool", "--md5", (d / "MARK.TXT").string()}, d.path());
  ASSERT_EQ(sig.status, 0) << sig.err;
  write_file(d / "TEST.HDB", sig.out);
  write_file(d / "CLEAN" / "A.TXT", "a");
  write_file(d / "HIT" / "SUB" / "DEEP" / "COPY.TXT", "harmless test signature\n");
  write_file(d / "HIT" / "B.TXT", "b");

  const std::string scan = (source_dir() / "scripts" / "SCAN").string();
  const std::map<std::string, std::string> db = {{"FRL_SCAN_DB", (d / "TEST.HDB").string()}};
  std::filesystem::create_directories(d / "EMPTYDB");
  const std::string no_database = "run freshclam to fetch it, or set FRL_SCAN_DB";
  struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string says = "";  // on standard output or error
  } cases[] = {
      {{"/NOMEM", (d / "CLEAN").string()}, db, 0},
      {{"/nomem", (d / "HIT").string()}, db, 1},  // found three levels down
      {{(d / "HIT").string()}, db, 1},
      {{"/NOMEM", (d / "NONE").string()}, db, 2},
      {{"/NOMEM"}, db, 2, "usage: SCAN [/NOMEM] DIRECTORY..."},
      {{"--help"}, db, 0, "Exit status: 0 nothing found, 1 a find, 2 the scan could not be made"},
      // A database that is not there, or a directory without one (a fresh ClamAV install).
      {{"/NOMEM", (d / "CLEAN").string()},
       {{"FRL_SCAN_DB", (d / "NO.HDB").string()}},
       2,
       no_database},
      {{"/NOMEM", (d / "CLEAN").string()},
       {{"FRL_SCAN_DB", (d / "EMPTYDB").string()}},
       2,
       "ClamAV has no virus database (FRL_SCAN_DB=" + (d / "EMPTYDB").string() +
           "): " + no_database},
  };
  for (const auto& k : cases) {
    std::vector<std::string> argv{scan};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    run_result r = run(argv, d.path(), k.env);
    EXPECT_EQ(r.status, k.status) << k.args.back() << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(k.says), std::string::npos) << r.out << r.err;
  }
}

// A signature of the test's own, and the directories every case scans: CLEAN holds nothing it
// matches, HIT a copy three levels down.
struct scan_dirs {
  scratch_dir d;
  std::string signatures;
  std::string scan = (source_dir() / "scripts" / "SCAN").string();
  scan_dirs() {
    write_file(d / "MARK.TXT", "harmless test signature\n");
    run_result sig = run({"sigtool", "--md5", (d / "MARK.TXT").string()}, d.path());
    EXPECT_EQ(sig.status, 0) << sig.err;
    signatures = sig.out;
    write_file(d / "TEST.HDB", signatures);
    write_file(d / "CLEAN" / "A.TXT", "a");
    write_file(d / "HIT" / "SUB" / "DEEP" / "COPY.TXT", "harmless test signature\n");
  }
  run_result adapter(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) const {
    std::vector<std::string> argv{scan};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, d.path(), env);
  }
};

// With a daemon answering on the socket it is given, the daemon scans, each file passed to it by
// descriptor: a daemon that runs as another user finds what lies in a directory it cannot read.
TEST(scan_adapter, scans_through_the_daemon_where_it_answers) {
  scan_dirs s;
  test_clamd daemon(s.signatures);
  if (!daemon.why_not().empty()) GTEST_SKIP() << daemon.why_not();
  const std::string sock = daemon.socket().string();
  // FRL_SCAN_DB empty counts as unset, as frl's environment may have it.
  const std::map<std::string, std::string> env = {{"FRL_SCAN_SOCKET", sock}, {"FRL_SCAN_DB", ""}};

  run_result mode = s.adapter({"--mode"}, env);
  EXPECT_EQ(mode.status, 0) << mode.err;
  EXPECT_EQ(mode.out, "clamd: the ClamAV daemon answers on " + sock +
                          "; files are passed to it by descriptor\n");
  EXPECT_NE(s.adapter({"--help"}, env).out.find("\nMode now: clamd: "), std::string::npos);

  run_result hit = s.adapter({"/NOMEM", (s.d / "HIT").string()}, env);
  EXPECT_EQ(hit.status, 1) << hit.out << hit.err;
  const std::string found =
      (s.d / "HIT" / "SUB" / "DEEP" / "COPY.TXT").string() + ": MARK.TXT.UNOFFICIAL FOUND";
  EXPECT_NE(hit.out.find(found + "\n"), std::string::npos) << hit.out;
  EXPECT_NE(daemon.log().find(found), std::string::npos) << daemon.log();  // the daemon's find
  if (!daemon.as_other_user()) {
    std::cout << "[   NOTE   ] clamd runs as this user: the scan by descriptor alone is not "
                 "shown (it is as root, with the user clamav)\n";
  }
  EXPECT_EQ(s.adapter({"/NOMEM", (s.d / "CLEAN").string()}, env).status, 0);
  EXPECT_EQ(s.adapter({"/NOMEM", (s.d / "NONE").string()}, env).status, 2);

  // A database of the sysop's own is one the daemon does not load: clamscan scans with it.
  const std::map<std::string, std::string> own_db = {{"FRL_SCAN_SOCKET", sock},
                                                     {"FRL_SCAN_DB", (s.d / "TEST.HDB").string()}};
  EXPECT_EQ(s.adapter({"--mode"}, own_db).out,
            "clamscan: FRL_SCAN_DB names a database of its own (" + (s.d / "TEST.HDB").string() +
                "), which the daemon on " + sock + " does not load\n");
  const std::size_t finds = daemon.log().size();
  EXPECT_EQ(s.adapter({"/NOMEM", (s.d / "HIT").string()}, own_db).status, 1);
  EXPECT_EQ(daemon.log().size(), finds) << "the daemon was asked";
}

// A socket bound by a listener that has gone.
void stale_socket(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(fd, 1);
  ::close(fd);
}

TEST(scan_adapter, scans_with_clamscan_where_no_daemon_answers) {
  scan_dirs s;
  stale_socket(s.d / "gone.sock");
  const std::string db = (s.d / "TEST.HDB").string();
  const std::string loads = "each scan loads the database of FRL_SCAN_DB (" + db + ")";
  struct {
    std::string socket;
    std::string mode;
  } cases[] = {
      {(s.d / "gone.sock").string(),
       "clamscan: no ClamAV daemon answers on " + (s.d / "gone.sock").string() + "; " + loads},
      {(s.d / "missing.sock").string(),
       "clamscan: no ClamAV daemon answers on " + (s.d / "missing.sock").string() + "; " + loads},
      {(s.d / "MARK.TXT").string(),
       "clamscan: no ClamAV daemon answers on " + (s.d / "MARK.TXT").string() + "; " + loads},
      {"", "clamscan: no daemon socket is given (scan_socket is empty); " + loads},
  };
  for (const auto& c : cases) {
    const std::map<std::string, std::string> env = {{"FRL_SCAN_SOCKET", c.socket},
                                                    {"FRL_SCAN_DB", db}};
    run_result mode = s.adapter({"--mode"}, env);
    EXPECT_EQ(mode.status, 0) << c.socket;
    EXPECT_EQ(mode.out, c.mode + "\n");
    run_result hit = s.adapter({"/NOMEM", (s.d / "HIT").string()}, env);
    EXPECT_EQ(hit.status, 1) << c.socket << ": " << hit.out << hit.err;
    EXPECT_EQ(s.adapter({"/NOMEM", (s.d / "CLEAN").string()}, env).status, 0) << c.socket;
  }
}

}  // namespace
}  // namespace frl::testing

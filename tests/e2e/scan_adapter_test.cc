// scripts/SCAN, the ClamAV adapter frl runs as "SCAN /NOMEM DIRECTORY", with a signature database
// the test makes itself.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace frl::testing

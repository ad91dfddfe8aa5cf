// frl as built, over a file area with nested uploads, conversion, the SCAN adapter and a signature
// database of the test's own: what is delivered, what goes to the bad files, and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace frl::testing {
namespace {

namespace fs = std::filesystem;

void run_ok(const std::vector<std::string>& argv, const fs::path& cwd) {
  run_result r = run(argv, cwd);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.out << r.err;
}

// Names and contents of the files an archive holds, unpacked by the archiver of its extension.
std::vector<std::string> contents(const fs::path& archive, const fs::path& scratch) {
  fs::path out = scratch / ("x-" + archive.filename().string());
  fs::create_directories(out);
  if (archive.extension() == ".ARJ")
    run_ok({"arj", "x", "-y", archive.string(), out.string()}, out);
  else
    run_ok({"7z", "x", "-y", "-bso0", "-bsp0", "-o" + out.string(), archive.string()}, out);
  std::vector<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(out))
    r.push_back(fs::relative(e.path(), out).string() + "=" + read_file(e.path()));
  std::sort(r.begin(), r.end());
  return r;
}

TEST(frl_chain, nested_uploads_are_converted_scanned_and_sorted) {
  scratch_dir d;
  for (const char* dir : {"NEW", "DEST", "BAD", "WORK", "SRC"}) fs::create_directories(d / dir);
  write_file(d / "MARK.TXT", "harmless test signature\n");
  run_result sig = run({"sigtool", "--md5", (d / "MARK.TXT").string()}, d.path());
  ASSERT_EQ(sig.status, 0) << sig.err;
  write_file(d / "TEST.HDB", sig.out);

  // FOO.ZIP holds README.TXT and IN.LZH (INNER.TXT); HIT.ZIP holds the signature in its LZH.
  write_file(d / "SRC" / "INNER.TXT", "inner\n");
  run_ok({"lha", "aq", "IN.LZH", "INNER.TXT"}, d / "SRC");
  write_file(d / "SRC" / "README.TXT", "read me\n");
  run_ok({"zip", "-q", (d / "NEW" / "FOO.ZIP").string(), "README.TXT", "IN.LZH"}, d / "SRC");
  fs::copy_file(d / "MARK.TXT", d / "SRC" / "MARK.TXT");
  run_ok({"lha", "aq", "HIT.LZH", "MARK.TXT"}, d / "SRC");
  run_ok({"zip", "-q", (d / "NEW" / "HIT.ZIP").string(), "HIT.LZH", "README.TXT"}, d / "SRC");
  write_file(d / "NEW" / "FILES.BBS",
             "FOO.ZIP  +---+ Nested upload\r\nhit.zip  Infected upload\r\n");

  std::vector<std::string> set = {(build_dir() / "frlcfg").string(),
                                  "set",
                                  "FRL.CFG",
                                  "bbs_mode=1",
                                  "move_mode=1",
                                  "convert_mode=1",
                                  "scan_mode=1",
                                  "logo_mode=0",
                                  "skip_mode=1",
                                  "source_dir=D:\\NEW",
                                  "destin_dir=D:\\DEST",
                                  "bad_dir=D:\\BAD",
                                  "work_dir=D:\\WORK",
                                  "log_dir=D:\\FRL.LOG"};
  std::ifstream cfgset(source_dir() / "tests" / "fixtures" / "archivers.cfgset");
  for (std::string line; std::getline(cfgset, line);)
    if (!line.empty() && line[0] != '#') set.push_back(line);
  ASSERT_EQ(run(set, d.path()).status, 0);

  std::map<std::string, std::string> env = {
      {"FRL_DRIVE_D", d.str()},
      {"FRL_SCAN_DB", (d / "TEST.HDB").string()},
      {"PATH", (source_dir() / "scripts").string() + ":" + std::getenv("PATH")}};
  run_result r = run({(build_dir() / "frl").string(), "-cFRL.CFG"}, d.path(), env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  EXPECT_EQ(list_dir(d / "DEST"), (std::vector<std::string>{"FILES.BBS", "FOO.ARJ"}));
  std::vector<std::string> outer = contents(d / "DEST" / "FOO.ARJ", d.path());
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer[0].substr(0, 7), "IN.ARJ=");
  EXPECT_EQ(outer[1], "README.TXT=read me\n");
  fs::path inner = d / "x-FOO.ARJ" / "IN.ARJ";
  EXPECT_EQ(contents(inner, d.path()), (std::vector<std::string>{"INNER.TXT=inner\n"}));
  EXPECT_EQ(read_file(d / "DEST" / "FILES.BBS").substr(0, 8), "FOO.ARJ ");

  EXPECT_EQ(list_dir(d / "BAD"), (std::vector<std::string>{"FILES.BBS", "HIT.ZIP"}));
  EXPECT_EQ(read_file(d / "BAD" / "FILES.BBS"), "HIT.ZIP  Infected upload\r\n");
  EXPECT_EQ(list_dir(d / "NEW"), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  EXPECT_EQ(read_file(d / "NEW" / "FILES.BBS"), "");
  EXPECT_FALSE(testing::exists(d / "WORK" / "L0W"));  // the level directories went with the run

  std::string log = read_file(d / "FRL.LOG");
  // clamscan looks into the nested archive itself, so the find is made at the upload's level.
  EXPECT_NE(log.find("** Ferrolith says - HIT.ZIP Triggered VIRUS Detector WARNING!!!!! **\r\n"),
            std::string::npos)
      << log;

  // A second run finds nothing to do: the list is empty, the delivered archive is not touched.
  std::string delivered = read_file(d / "DEST" / "FOO.ARJ");
  r = run({(build_dir() / "frl").string(), "-cFRL.CFG"}, d.path(), env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "DEST" / "FOO.ARJ"), delivered);
}

}  // namespace
}  // namespace frl::testing

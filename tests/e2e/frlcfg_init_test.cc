// frlcfg init: a first configuration for a Linux file area, whose directories it makes, and over
// which frl then processes the demo's kinds of uploads with the shipped archivers and the SCAN
// adapter; an existing configuration is never replaced, one that holds only the defaults is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"
#include "testing/tmux_session.h"

namespace frl::testing {
namespace {

namespace fs = std::filesystem;

std::string frlcfg() {
  return (build_dir() / "frlcfg").string();
}

// The value frlcfg shows for a field.
std::string shown(const fs::path& cwd, const std::string& file, const std::string& field) {
  run_result r = run({frlcfg(), "show", file}, cwd);
  const std::string key = "\n" + field + " = ";
  const std::size_t at = ("\n" + r.out).find(key);
  if (at == std::string::npos) return "(no such field)";
  const std::size_t from = at + key.size() - 1;
  return r.out.substr(from, r.out.find('\n', from) - from);
}

void pack(const std::vector<std::string>& argv, const fs::path& cwd) {
  run_result r = run(argv, cwd);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.out << r.err;
}

TEST(frlcfg_init, makes_an_area_that_frl_processes) {
  scratch_dir d;
  run_result init = run({frlcfg(), "init", "FRL.CFG", "bbs"}, d.path());
  ASSERT_EQ(init.status, 0) << init.err;
  const fs::path area = d / "bbs";
  for (const char* dir : {"upload", "files", "bad", "work"})
    EXPECT_TRUE(fs::is_directory(area / dir)) << dir;
  EXPECT_EQ(read_file(area / "upload" / "FILES.BBS"), "");
  EXPECT_NE(init.out.find("frl -cFRL.CFG --check"), std::string::npos) << init.out;
  // Host paths, the shipped archivers, BBS and move mode, the scan, no conversion.
  EXPECT_EQ(shown(d.path(), "FRL.CFG", "source_dir"), (area / "upload").string());
  EXPECT_EQ(shown(d.path(), "FRL.CFG", "work_dir"), (area / "work").string());
  EXPECT_EQ(shown(d.path(), "FRL.CFG", "log_dir"), (area / "frl.log").string());
  EXPECT_EQ(shown(d.path(), "FRL.CFG", "p[0][1]"), "unzip -qq -o %2 -d %1");
  EXPECT_EQ(shown(d.path(), "FRL.CFG", "id[4]"), "ARC");
  for (const char* on : {"bbs_mode", "move_mode", "scan_mode"})
    EXPECT_EQ(shown(d.path(), "FRL.CFG", on), "1") << on;
  EXPECT_EQ(shown(d.path(), "FRL.CFG", "convert_mode"), "10");

  // The demo's uploads: a ZIP with a nested LZH, an ARJ, one whose nested archive holds the test
  // signature, a text file, an empty file and a line for a missing one.
  const fs::path make = d / "make", up = area / "upload";
  fs::create_directories(make);
  write_file(make / "TOOLS.TXT", "Tools for the weekend.\r\n");
  write_file(make / "INNER.TXT", "The inner readme.\r\n");
  pack({"lha", "aq", "INNER.LZH", "INNER.TXT"}, make);
  pack({"zip", "-q", (up / "TOOLS.ZIP").string(), "TOOLS.TXT", "INNER.LZH"}, make);
  write_file(make / "CHESS.DOC", "A game of chess.\r\n");
  pack({"arj", "a", "-y", (up / "CHESS.ARJ").string(), "CHESS.DOC"}, make);
  write_file(make / "EVIL.COM", "This harmless file stands in for a virus.\r\n");
  pack({"lha", "aq", "EVIL.LZH", "EVIL.COM"}, make);
  write_file(make / "INNOCENT.TXT", "Looks innocent.\r\n");
  pack({"zip", "-q", (up / "GIFT.ZIP").string(), "INNOCENT.TXT", "EVIL.LZH"}, make);
  run_result sig = run({"sigtool", "--md5", (make / "EVIL.COM").string()}, make);
  ASSERT_EQ(sig.status, 0) << sig.err;
  write_file(d / "test.hdb", sig.out);
  write_file(up / "WELCOME.TXT", "Welcome to the board!\r\n");
  write_file(up / "EMPTY.TXT", "");
  write_file(up / "FILES.BBS",
             "TOOLS.ZIP  +---+ Weekend tools\r\nCHESS.ARJ  +---+ Chess\r\nGIFT.ZIP   A gift\r\n"
             "WELCOME.TXT  A welcome\r\nEMPTY.TXT  Nothing\r\nMISSING.ZIP  Never uploaded\r\n");

  run_result r = run({(build_dir() / "frl").string(), "-cFRL.CFG"}, d.path(),
                     {{"PATH", (source_dir() / "scripts").string() + ":" + std::getenv("PATH")},
                      {"FRL_SCAN_DB", (d / "test.hdb").string()}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("3 processed, 0 converted, 2 failed, 1 missing, 0 skipped"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(list_dir(area / "files"),
            (std::vector<std::string>{"CHESS.ARJ", "FILES.BBS", "TOOLS.ZIP", "WELCOME.TXT"}));
  EXPECT_EQ(list_dir(area / "bad"),
            (std::vector<std::string>{"EMPTY.TXT", "FILES.BBS", "GIFT.ZIP"}));
  EXPECT_EQ(list_dir(area / "upload"), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  EXPECT_NE(read_file(area / "frl.log").find("GIFT.ZIP Triggered VIRUS Detector"),
            std::string::npos);
}

TEST(frlcfg_init, never_replaces_a_configuration_but_one_of_the_defaults) {
  scratch_dir d;
  // One of the sysop's own: left as it was.
  ASSERT_EQ(run({frlcfg(), "set", "OWN.CFG", "bbs_mode=1"}, d.path()).status, 0);
  const std::string own = read_file(d / "OWN.CFG");
  run_result r = run({frlcfg(), "init", "OWN.CFG", "area"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("OWN.CFG exists and holds settings of its own"), std::string::npos);
  EXPECT_EQ(read_file(d / "OWN.CFG"), own);
  EXPECT_FALSE(fs::exists(d / "area"));
  // A directory with a blank in it, which frlsetup would cut the paths at, or one too long.
  EXPECT_EQ(run({frlcfg(), "init", "NEW.CFG", "my area"}, d.path()).status, 2);
  EXPECT_EQ(run({frlcfg(), "init", "NEW.CFG", "/" + std::string(60, 'a')}, d.path()).status, 2);
  EXPECT_FALSE(fs::exists(d / "NEW.CFG"));

  // frlsetup started without FRL.CFG makes one of the defaults; left with ESC, frlcfg init may
  // replace it, as the screen says.
  {
    tmux_session t({(build_dir() / "frlsetup").string()}, d.path());
    ASSERT_TRUE(t.wait_for("frlcfg init FRL.CFG DIR"));
    t.send({"Escape"});
    EXPECT_EQ(t.wait_exit(), 0);
  }
  ASSERT_TRUE(fs::exists(d / "FRL.CFG"));
  r = run({frlcfg(), "init", "FRL.CFG", (d / "srv").string()}, d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(shown(d.path(), "FRL.CFG", "bad_dir"), (d / "srv" / "bad").string());
}

}  // namespace
}  // namespace frl::testing

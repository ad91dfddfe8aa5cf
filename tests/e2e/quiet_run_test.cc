// Quiet runs, as a scheduler starts them: a run with nothing to tell prints nothing at all, one
// with news prints the log lines of what went wrong and the summary, nothing else; and the log's
// lines carry their time when log_times is set.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

run_result frl_with(file_area& a, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {(build_dir() / "frl").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, a.dir.path(), a.env);
}

void configure(file_area& a, const std::vector<std::string>& more = {}) {
  std::vector<std::string> s = {"bbs_mode=1",  "move_mode=1", "convert_mode=0",
                                "scan_mode=1", "logo_mode=0", "skip_mode=1"};
  s.insert(s.end(), more.begin(), more.end());
  a.configure(s);
}

TEST(quiet_run, says_nothing_when_there_is_no_news) {
  // Nothing listed, and an archive processed before (its marker time): nothing to tell.
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"-q"}, std::vector<std::string>{"--quiet"},
        std::vector<std::string>{}}) {
    SCOPED_TRACE(how.empty() ? "the quiet setting" : how[0]);
    file_area a;
    configure(a, how.empty() ? std::vector<std::string>{"quiet=1"} : std::vector<std::string>{});
    a.stage("done/D.TXT", "done\r\n");
    a.pack({"zip", "-q", (a / "NEW" / "DONE.ZIP").string(), "D.TXT"}, "done");
    set_mtime(a / "NEW" / "DONE.ZIP", 2020, 5, 6, 1, 1, 2);
    write_file(a / "NEW" / "FILES.BBS", "DONE.ZIP  Processed before\r\n");
    run_result r = frl_with(a, how);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The log still has the run, for whoever looks.
    EXPECT_NE(read_file(a / "FRL.LOG").find("Run ended"), std::string::npos);
  }
}

TEST(quiet_run, says_what_went_wrong_and_the_summary_only) {
  file_area a;
  configure(a);
  a.stage("good/GOOD.TXT", "good\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "GOOD.ZIP").string(), "GOOD.TXT"}, "good");
  a.stage("evil/EVIL.COM", evil_bytes);
  a.pack({"zip", "-q", (a / "NEW" / "EVIL.ZIP").string(), "EVIL.COM"}, "evil");
  write_file(a / "NEW" / "FILES.BBS",
             "GOOD.ZIP  Good\r\nEVIL.ZIP  Not what it seems\r\nMISSING.ZIP  Never uploaded\r\n");
  run_result r = frl_with(a, {"-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "** Ferrolith says - EVIL.ZIP Triggered VIRUS Detector WARNING!!!!! **\n"
            "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.COM\n"
            "** Ferrolith says - MISSING.ZIP - Not Found **\n"
            "Pass over D:\\NEW: 1 processed, 1 converted, 1 failed, 1 missing, 0 skipped\n");
  EXPECT_EQ(r.err, "");

  // A delivery alone is news too: the summary, and nothing more.
  file_area b;
  configure(b);
  b.stage("good/GOOD.TXT", "good\r\n");
  b.pack({"zip", "-q", (b / "NEW" / "GOOD.ZIP").string(), "GOOD.TXT"}, "good");
  write_file(b / "NEW" / "FILES.BBS", "GOOD.ZIP  Good\r\n");
  r = frl_with(b, {"-q"});
  EXPECT_EQ(r.out, "Pass over D:\\NEW: 1 processed, 1 converted, 0 failed, 0 missing, 0 skipped\n");

  // What stops a run is always said, without the blank lines around it.
  file_area c;
  configure(c);
  r = frl_with(c, {"-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("    Source Directory FILES.BBS not found..\n    Cause: "))
      << r.out;
}

TEST(quiet_run, log_times_puts_the_time_before_every_log_line) {
  file_area a;
  configure(a, {"log_times=1"});
  a.stage("evil/EVIL.COM", evil_bytes);
  a.pack({"zip", "-q", (a / "NEW" / "EVIL.ZIP").string(), "EVIL.COM"}, "evil");
  write_file(a / "NEW" / "FILES.BBS", "EVIL.ZIP  Not what it seems\r\nMISSING.ZIP  Gone\r\n");
  run_result r = frl_with(a, {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // "2026-12-23 20:15:04 " and the line as it was.
  auto stamped = [](const std::string& line) {
    const std::string form = "dddd-dd-dd dd:dd:dd ";
    if (line.size() < form.size() || !line.ends_with("\r")) return false;
    for (std::size_t i = 0; i < form.size(); ++i)
      if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != form[i])
        return false;
    const std::string rest = line.substr(form.size());
    return rest.starts_with("** Ferrolith says ") || rest.starts_with("    Cause: ");
  };
  std::istringstream log(read_file(a / "FRL.LOG"));
  int lines = 0;
  for (std::string line; std::getline(log, line);) {
    EXPECT_TRUE(stamped(line)) << line;
    // The workers a run takes by default depend on the host's free memory: that line may come.
    if (line.find("** Ferrolith says Workers: ") == std::string::npos) ++lines;
  }
  EXPECT_EQ(lines, 5);  // the start, the find and its cause, the missing file, the end
  // Off, the lines are as they always were.
  file_area b;
  configure(b);
  write_file(b / "NEW" / "FILES.BBS", "MISSING.ZIP  Gone\r\n");
  ASSERT_EQ(frl_with(b, {}).status, 0);
  EXPECT_EQ(b.log(), "** Ferrolith says - MISSING.ZIP - Not Found **\r\n");
}

}  // namespace
}  // namespace frl::testing

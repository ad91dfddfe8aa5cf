// The logrotate file the package ships, run by the real logrotate over a file area's log and run
// report: the files are rotated, the next run starts new ones, and a run that is working while
// they are rotated keeps its lines in the rotated files; no line is lost.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "file_area.h"

namespace frl::testing {
namespace {

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(log_rotation, the_shipped_file_rotates_the_log_and_the_report_and_no_line_is_lost) {
  if (::geteuid() != 0) GTEST_SKIP() << "logrotate gives the new files to root: needs root";
  file_area a;
  // The upload's unpack takes a moment, so that the files can be rotated while it works.
  fs::create_directories(a / "SLOW");
  write_file(a / "SLOW" / "slowunzip", "#!/bin/sh\nsleep 2\nexec unzip \"$@\"\n");
  fs::permissions(a / "SLOW" / "slowunzip",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0",
               "p[0][1]=slowunzip -qq -o %2 -d %1",
               "report_file=" + (a / "REPORT.JSONL").string()});
  a.env["PATH"] = (a / "SLOW").string() + ":" + a.env["PATH"];
  scratch_dir rotation;
  const std::string conf_text =
      replaced(replaced(replaced(read_file(source_dir() / "docs/examples/ferrolith.logrotate"),
                                 "/srv/bbs/frl.log", (a / "FRL.LOG").string()),
                        "/srv/bbs/frl-report.jsonl", (a / "REPORT.JSONL").string()),
               "bbs bbs", "root root");
  write_file(rotation / "ferrolith", conf_text);
  auto rotate = [&] {
    run_result r = run(
        {"logrotate", "-f", "-s", (rotation / "state").string(), (rotation / "ferrolith").string()},
        rotation.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  };

  // A first run writes the log and the report; they are rotated while a second one works.
  write_file(a / "NEW" / "FILES.BBS", "MISSING.ZIP  Never uploaded\r\n");
  ASSERT_EQ(a.frl().status, 0);
  a.stage("hello/HELLO.TXT", "hello\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "HELLO.ZIP").string(), "HELLO.TXT"}, "hello");
  write_file(a / "NEW" / "FILES.BBS", "HELLO.ZIP  A greeting\r\n");
  std::unique_ptr<started> second = a.start_frl();
  for (int i = 0; i < 200 && count_of(read_file(a / "FRL.LOG"), "Run started") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(count_of(read_file(a / "FRL.LOG"), "Run started"), 2);
  rotate();
  ASSERT_EQ(second->wait(), 0) << read_file(a / "OUT");

  // The rotated files hold both runs whole, the second's end included, which it wrote after the
  // rotation; the new ones are empty until the next run.
  const std::string old_log = read_file(a / "FRL.LOG.1");
  EXPECT_EQ(count_of(old_log, "Run started"), 2) << old_log;
  EXPECT_EQ(count_of(old_log, "Run ended"), 2) << old_log;
  EXPECT_NE(old_log.find("HELLO.ZIP - Delivered to D:\\DEST"), std::string::npos) << old_log;
  EXPECT_EQ(read_file(a / "FRL.LOG"), "");
  EXPECT_EQ(count_of(read_file(a / "REPORT.JSONL.1"), "{\"type\":\"run\""), 2);
  EXPECT_EQ(read_file(a / "REPORT.JSONL"), "");

  // The next run writes the new ones; rotated again, the older log is compressed.
  write_file(a / "NEW" / "FILES.BBS", "");
  ASSERT_EQ(a.frl().status, 0);
  EXPECT_EQ(count_of(read_file(a / "FRL.LOG"), "Run ended"), 1);
  EXPECT_EQ(count_of(read_file(a / "REPORT.JSONL"), "{\"type\":\"run\""), 1);
  rotate();
  EXPECT_EQ(count_of(read_file(a / "FRL.LOG.1"), "Run ended"), 1);
  EXPECT_TRUE(fs::exists(a / "FRL.LOG.2.gz"));
}

}  // namespace
}  // namespace frl::testing

// SIGINT and SIGTERM during a whole frl run whose archiver hangs: the archiver is ended, the lists
// are finished as on a fatal exit, the level directories are emptied, and frl exits with
// 128 + the signal.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "file_area.h"

namespace frl::testing {
namespace {

// The processes whose command line is exactly these words.
int running(const std::vector<std::string>& words) {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc")) {
    std::string cmd = read_file(e.path() / "cmdline");
    std::string want;
    for (const std::string& w : words) want += w + '\0';
    if (cmd == want) ++n;
  }
  return n;
}

TEST(frl_stop, a_signal_ends_the_hanging_archiver_and_then_the_run) {
  struct {
    int sig;
    const char* seconds;  // each case its own, so that its archiver can be told from others
    const char* logged;
  } cases[] = {{SIGTERM, "617", "** Ferrolith says Run stopped by SIGTERM **"},
               {SIGINT, "618", "** Ferrolith says Run stopped by SIGINT **"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    file_area a;
    // Type 9, HNG, is an archiver that never ends.
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "dupe_check=0",
                 "id[9]=HNG", std::string("p[9][1]=sleep ") + c.seconds});
    write_file(a / "NEW" / "A.TXT", "first\n");
    write_file(a / "NEW" / "HANG.HNG", "packed\n");
    write_file(a / "NEW" / "C.TXT", "third\n");
    const std::string list =
        "A.TXT      the first\r\nHANG.HNG   hangs its archiver\r\nC.TXT      the third\r\n";
    write_file(a / "NEW" / "FILES.BBS", list);

    auto frl = a.start_frl();
    const std::vector<std::string> hang = {"sleep", c.seconds};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running(hang) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(running(hang), 1) << read_file(a / "OUT");
    auto stopped_at = std::chrono::steady_clock::now();
    frl->signal(c.sig);
    EXPECT_EQ(frl->wait(std::chrono::seconds(20)), 128 + c.sig) << read_file(a / "OUT");
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(10));
    EXPECT_EQ(running(hang), 0);

    EXPECT_NE(a.log().find(c.logged), std::string::npos) << a.log();
    EXPECT_NE(read_file(a / "OUT").find(c.logged), std::string::npos);
    // The run's end line counts the file delivered before the stop, and gives the status.
    EXPECT_NE(read_file(a / "FRL.LOG")
                  .find("1 processed, 0 converted, 0 failed, 0 missing, 0 skipped; exit status " +
                        std::to_string(128 + c.sig) + " **"),
              std::string::npos)
        << read_file(a / "FRL.LOG");
    // The first file was delivered; the one being worked on and the one after it stay, with
    // their lines unchanged.
    EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "A.TXT      the first\r\n");
    EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"),
              "HANG.HNG   hangs its archiver\r\nC.TXT      the third\r\n");
    EXPECT_EQ(list_dir(a / "NEW"),
              (std::vector<std::string>{"C.TXT", "FILES.BAK", "FILES.BBS", "HANG.HNG"}));
    EXPECT_EQ(read_file(a / "NEW" / "HANG.HNG"), "packed\n");
    EXPECT_TRUE(list_dir(a / "WORK").empty()) << ::testing::PrintToString(list_dir(a / "WORK"));
  }
}

// A run killed outright (kill -9, the OOM killer) cannot end its archiver itself. The archiver
// dies with it, and what that archiver started is ended by the next run before it empties the
// level directories, so nothing of the killed run writes into the next one's work.
TEST(frl_stop, nothing_of_a_killed_run_keeps_running_into_the_next) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "id[9]=HNG",
               "p[9][1]=timeout 619 sleep 619"});
  write_file(a / "NEW" / "HANG.HNG", "packed\n");
  write_file(a / "NEW" / "FILES.BBS", "HANG.HNG   hangs its archiver\r\n");
  const std::vector<std::string> archiver = {"timeout", "619", "sleep", "619"};
  const std::vector<std::string> started = {"sleep", "619"};

  auto frl = a.start_frl();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (running(started) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(running(started), 1) << read_file(a / "OUT");
  frl->signal(SIGKILL);
  EXPECT_EQ(frl->wait(std::chrono::seconds(20)), 128 + SIGKILL);
  until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (running(archiver) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(running(archiver), 0);

  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "id[9]=HNG",
               "p[9][1]=false"});
  run_result again = a.frl();
  EXPECT_EQ(again.status, 0) << again.out;
  // Where no cgroup names the killed run's processes, what its archiver started is beyond reach.
  if (getuid() == 0) {
    EXPECT_EQ(running(started), 0);
  }
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"FILES.BBS", "HANG.HNG"}));
}

}  // namespace
}  // namespace frl::testing

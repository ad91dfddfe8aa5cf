#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.h"

namespace frl::platform {
namespace {

TEST(stop_handlers, a_stop_request_ends_the_running_program) {
  install_stop_handlers();
  reset_stop_signal();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(getpid(), SIGTERM);
  });
  auto t0 = std::chrono::steady_clock::now();
  int status = run_program({"sleep", "30"});
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(stop_signal(), SIGTERM);
  reset_stop_signal();
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}

TEST(stop_handlers, a_closed_standard_output_is_survived_and_children_get_the_default) {
  install_stop_handlers();
  // Ignored here: a write to a pipe nobody reads fails instead of ending the process.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  close(fds[1]);
  // A child starts with SIGPIPE at its default action, not ignored (bit 13 of SigIgn).
  EXPECT_EQ(
      run_program({"sh", "-c",
                   "while read k v; do [ \"$k\" = SigIgn: ] && ign=$v; done < /proc/$$/status;"
                   " exit $(( (0x$ign >> 12) & 1 ))"}),
      0);
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}

}  // namespace
}  // namespace frl::platform

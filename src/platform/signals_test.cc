#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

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
}

}  // namespace
}  // namespace frl::platform

#include "platform/worker_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace frl::platform {
namespace {

TEST(worker_process, sends_back_what_its_function_returns_and_changes_nothing_here) {
  int here = 1;
  // More than a pipe holds at once: the result comes whole however it is read.
  const std::string big(300000, 'x');
  auto w = worker_process::start([&] {
    here = 2;  // its own copy
    return big + std::to_string(getppid());
  });
  ASSERT_TRUE(w.has_value());
  std::optional<std::string> got = w->wait({});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, big + std::to_string(getpid()));
  EXPECT_EQ(w->end_status(), 0);
  EXPECT_EQ(here, 1);
}

TEST(worker_process, a_worker_killed_or_failing_sends_nothing) {
  auto killed = worker_process::start([] {
    ::kill(getpid(), SIGKILL);
    return std::string("never");
  });
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(killed->wait({}).has_value());
  EXPECT_EQ(killed->end_status(), 128 + SIGKILL);

  // run_worker catches this in the child and exits with 126, so the exception does not reach the
  // test.
  auto thrown = worker_process::start([]() -> std::string { throw 1; });
  ASSERT_TRUE(thrown.has_value());
  EXPECT_FALSE(thrown->wait({}).has_value());
  EXPECT_NE(thrown->end_status(), 0);
}

TEST(worker_process, a_wait_given_up_leaves_it_running_and_its_end_ends_it) {
  // The worker ends by itself after a while, so that a wait that is not given up ends the test
  // with a failure instead of hanging it.
  auto w = worker_process::start([] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::string("ran to its deadline");
  });
  ASSERT_TRUE(w.has_value());
  int asked = 0;
  auto waited = std::chrono::steady_clock::now();
  EXPECT_FALSE(w->wait([&] { return ++asked < 3; }, std::chrono::milliseconds(5)).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::seconds(5));
  EXPECT_EQ(asked, 3);
  const int pid = w->pid();
  EXPECT_EQ(::kill(pid, 0), 0);
  auto t0 = std::chrono::steady_clock::now();
  w->end();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));  // SIGTERM ends it
  EXPECT_NE(::kill(pid, 0), 0);                                               // reaped: gone
}

}  // namespace
}  // namespace frl::platform

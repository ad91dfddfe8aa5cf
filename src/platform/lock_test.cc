#include "platform/lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "testing/test_support.h"

extern char** environ;

namespace frl::platform {
namespace {

using frl::testing::build_dir;
using frl::testing::exists;
using frl::testing::scratch_dir;

std::string probe() {
  return (build_dir() / "test-tools" / "lock_probe").string();
}

// Starts a program without waiting for it.
pid_t start(const std::vector<std::string>& argv) {
  std::vector<char*> words;
  for (const auto& a : argv) words.push_back(const_cast<char*>(a.c_str()));
  words.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, words[0], nullptr, nullptr, words.data(), environ) != 0) return -1;
  return pid;
}

void kill_and_wait(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(file_lock, excludes_another_process_until_released) {
  scratch_dir d;
  std::string f = (d / "FRL.LCK").string();
  file_lock lock;
  ASSERT_EQ(lock.try_lock(f), lock_status::held);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(run_program({probe(), f}), 1);
  // A second lock in the same process is refused as well: one run per directory.
  file_lock again;
  EXPECT_EQ(again.try_lock(f), lock_status::busy);
  EXPECT_FALSE(again.held());
  lock.release();
  EXPECT_EQ(run_program({probe(), f}), 0);
  EXPECT_TRUE(exists(f));  // the file stays; only the lock goes
}

TEST(file_lock, is_dropped_when_the_holder_is_killed) {
  scratch_dir d;
  std::string f = (d / "FRL.LCK").string(), ready = (d / "ready").string();
  pid_t holder = start({probe(), f, "hold", ready});
  ASSERT_GT(holder, 0);
  for (int i = 0; i < 500 && !exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(exists(ready));
  file_lock lock;
  EXPECT_EQ(lock.try_lock(f), lock_status::busy);
  kill_and_wait(holder);
  EXPECT_EQ(lock.try_lock(f), lock_status::held);
}

TEST(file_lock, is_not_inherited_by_child_programs) {
  scratch_dir d;
  std::string f = (d / "FRL.LCK").string();
  file_lock lock;
  ASSERT_EQ(lock.try_lock(f), lock_status::held);
  pid_t child = start({"/bin/sleep", "30"});
  ASSERT_GT(child, 0);
  lock.release();
  EXPECT_EQ(run_program({probe(), f}), 0);  // the sleeping child holds nothing
  kill_and_wait(child);
}

TEST(file_lock, fails_where_the_file_cannot_be_made) {
  scratch_dir d;
  file_lock lock;
  EXPECT_EQ(lock.try_lock((d / "missing" / "FRL.LCK").string()), lock_status::failed);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace frl::platform

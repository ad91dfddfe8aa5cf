/*
 * Runs file_lock and lock_set against real scratch directories, with a separate probe program as
 * the second process. The probe is either run to its end, expecting exit status 1 while the lock
 * is taken and 0 once it is free, or started in the background as a holder that is then killed.
 */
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
using frl::testing::list_dir;
using frl::testing::scratch_dir;

std::string probe() {
  return (build_dir() / "test-tools" / "lock_probe").string();
}

// Starts a program without waiting for it.
pid_t start(const std::vector<std::string>& argv) {
  // These pointers lead into the strings of argv, which must outlive the spawn call; the null
  // pointer ends the list.
  std::vector<char*> words;
  for (const auto& a : argv) words.push_back(const_cast<char*>(a.c_str()));
  words.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, words[0], nullptr, nullptr, words.data(), environ) != 0) return -1;
  return pid;
}

// Waiting matters as much as killing: once waitpid returns, the process has closed its
// descriptors, so its lock is gone.
void kill_and_wait(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(file_lock, excludes_another_process_until_released_and_leaves_nothing) {
  scratch_dir d;
  std::string work = (d / "WORK").string();
  std::filesystem::create_directory(work);
  file_lock lock;
  ASSERT_EQ(lock.try_lock(work), lock_status::held);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(run_program({probe(), work}), 1);
  // A second lock in the same process is refused as well: one run per directory.
  file_lock again;
  // flock ties the lock to one opening of the directory, so a second open conflicts even within
  // one process.
  EXPECT_EQ(again.try_lock(work), lock_status::busy);
  EXPECT_FALSE(again.held());
  // Through another spelling of the same directory: case-blind names meet the same lock.
  EXPECT_EQ(again.try_lock((d / "work").string()), lock_status::busy);
  lock.release();
  EXPECT_EQ(run_program({probe(), work}), 0);
  EXPECT_TRUE(list_dir(work).empty());
}

TEST(lock_set, holds_a_directory_named_twice_once_and_meets_another_holder) {
  scratch_dir d;
  for (const char* n : {"SRC", "BAD"}) std::filesystem::create_directory(d / n);
  lock_set run;
  EXPECT_EQ(run.try_lock((d / "SRC").string()), lock_status::held);
  // Answered by comparing device and inode with the locks already in the set; a second flock would
  // come back busy.
  EXPECT_EQ(run.try_lock((d / "src").string()), lock_status::held);  // the same directory
  EXPECT_EQ(run.try_lock((d / "BAD").string()), lock_status::held);
  lock_set other;  // another run sharing one of them
  EXPECT_EQ(other.try_lock((d / "BAD").string()), lock_status::busy);
  EXPECT_EQ(other.try_lock((d / "missing").string()), lock_status::failed);
}

TEST(file_lock, is_dropped_when_the_holder_is_killed) {
  scratch_dir d;
  std::string ready = (d / "ready").string();
  pid_t holder = start({probe(), d.str(), "hold", ready});
  ASSERT_GT(holder, 0);
  // Waits up to 500 × 10 ms, or 5 seconds, for the holder's ready file; trying earlier could take
  // the lock before the holder does.
  for (int i = 0; i < 500 && !frl::testing::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(frl::testing::exists(ready));
  file_lock lock;
  EXPECT_EQ(lock.try_lock(d.str()), lock_status::busy);
  kill_and_wait(holder);
  EXPECT_EQ(lock.try_lock(d.str()), lock_status::held);
}

TEST(file_lock, is_not_inherited_by_child_programs) {
  scratch_dir d;
  file_lock lock;
  ASSERT_EQ(lock.try_lock(d.str()), lock_status::held);
  pid_t child = start({"/bin/sleep", "30"});
  ASSERT_GT(child, 0);
  // release only closes this descriptor, so a copy inherited by the sleeping child would keep the
  // lock and the probe would return 1.
  lock.release();
  EXPECT_EQ(run_program({probe(), d.str()}), 0);  // the sleeping child holds nothing
  kill_and_wait(child);
}

TEST(file_lock, fails_on_a_missing_directory) {
  scratch_dir d;
  file_lock lock;
  EXPECT_EQ(lock.try_lock((d / "missing").string()), lock_status::failed);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace frl::platform

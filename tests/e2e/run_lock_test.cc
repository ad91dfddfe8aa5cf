// Two real frl processes on one work directory: the second ends at once with status 3 and
// touches nothing; the lock goes with the first process however it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/test_support.h"

extern char** environ;

namespace frl::testing {
namespace {

namespace fs = std::filesystem;

std::string frl() {
  return (build_dir() / "frl").string();
}

// Every entry below a directory with its size and modification time.
std::string snapshot(const fs::path& root) {
  std::string r;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    r += e.path().string() + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
  return r;
}

pid_t start_in(const fs::path& cwd, const std::vector<std::string>& argv) {
  std::vector<char*> words;
  for (const auto& a : argv) words.push_back(const_cast<char*>(a.c_str()));
  words.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, words[0], &fa, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Waits until the process holds an flock lock. Read from /proc/locks rather than probed with a
// lock of our own: a probe that holds the lock for a moment would make the run it waits for find
// the directory in use.
bool lock_taken(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream words(line);
      std::string n, kind, mode, rw;
      long holder = 0;
      words >> n >> kind >> mode >> rw >> holder;
      if (kind == "FLOCK" && holder == pid) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits until the process waits in the open of a FIFO, with nobody at its other end: all it does
// before that is done.
bool waits_on_fifo(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    if (where == "wait_for_partner") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct file_area {
  scratch_dir d;
  fs::path work = d / "work", up = d / "up", bad = d / "bad";
  file_area() {
    fs::create_directories(work);
    fs::create_directories(up);
    fs::create_directories(bad);
    write_file(up / "FILES.BBS", "");
  }
  // A configuration on this area logging to log_name. With hold(), the source list is a FIFO,
  // on which the run waits (holding its lock) until the test lets it go on with release().
  std::string config(const std::string& cfg, const std::string& log_name) {
    run_result r = run(
        {(build_dir() / "frlcfg").string(), "set", (d / cfg).string(), "bbs_mode=1", "move_mode=0",
         "convert_mode=10", "source_dir=" + up.string(), "destin_dir=", "bad_dir=" + bad.string(),
         "work_dir=" + work.string(), "log_dir=" + (d / log_name).string()},
        d.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return "-c" + (d / cfg).string();
  }
  void hold() {
    fs::remove(up / "FILES.BBS");
    ASSERT_EQ(mkfifo((up / "FILES.BBS").c_str(), 0600), 0);
  }
  // Lets the run that waits on the FIFO go on to its end, and tells its exit status: each time it
  // opens the list it reads it empty (and at its end it replaces the FIFO with the rebuilt list).
  int release(pid_t pid) {
    for (;;) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid)
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      int fd = open((up / "FILES.BBS").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST(run_lock, a_second_run_on_the_work_directory_ends_at_once_and_touches_nothing) {
  file_area a;
  std::string blocked = a.config("A.CFG", "A.LOG"), plain = a.config("B.CFG", "B.LOG");
  a.hold();

  pid_t first = start_in(a.d.path(), {frl(), blocked});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(lock_taken(first));
  ASSERT_TRUE(waits_on_fifo(first));
  std::string before = snapshot(a.d.path());

  // The second run, with a log of its own, must not wait: coreutils' timeout guards the test.
  run_result second = run({"timeout", "20", frl(), plain}, a.d.path());
  EXPECT_EQ(second.status, 3) << second.out << second.err;
  EXPECT_NE(second.out.find("is in use by another run"), std::string::npos) << second.out;
  EXPECT_EQ(snapshot(a.d.path()), before);  // no log, no level directory, no list touched

  // Let the first run go on.
  EXPECT_EQ(a.release(first), 0);

  // Once it has ended, a run takes the lock as usual.
  run_result third = run({"timeout", "20", frl(), plain}, a.d.path());
  EXPECT_EQ(third.status, 0) << third.out << third.err;
  EXPECT_TRUE(testing::exists(a.d / "B.LOG"));
}

TEST(run_lock, a_second_run_sharing_any_directory_it_writes_into_ends_at_once) {
  file_area a;
  std::string blocked = a.config("A.CFG", "A.LOG");
  a.hold();
  pid_t first = start_in(a.d.path(), {frl(), blocked});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(lock_taken(first));
  ASSERT_TRUE(waits_on_fifo(first));
  // Other runs with a work directory of their own each share one directory with the first.
  for (const char* shared : {"bad", "source"}) {
    SCOPED_TRACE(shared);
    scratch_dir own;
    for (const char* d : {"work", "up", "bad"}) fs::create_directories(own / d);
    write_file(own / "up" / "FILES.BBS", "");
    const bool bad = std::string(shared) == "bad";
    run_result cfg =
        run({(build_dir() / "frlcfg").string(), "set", (own / "C.CFG").string(), "bbs_mode=1",
             "move_mode=0", "convert_mode=10", "source_dir=" + (bad ? own / "up" : a.up).string(),
             "destin_dir=", "bad_dir=" + (bad ? a.bad : own / "bad").string(),
             "work_dir=" + (own / "work").string(), "log_dir=" + (own / "C.LOG").string()},
            own.path());
    ASSERT_EQ(cfg.status, 0) << cfg.err;
    std::string before = snapshot(a.d.path());
    run_result second = run({"timeout", "20", frl(), "-c" + (own / "C.CFG").string()}, own.path());
    EXPECT_EQ(second.status, 3) << second.out << second.err;
    EXPECT_NE(second.out.find("is in use by another run"), std::string::npos) << second.out;
    EXPECT_EQ(snapshot(a.d.path()), before);
    EXPECT_FALSE(testing::exists(own / "C.LOG"));
  }
  EXPECT_EQ(a.release(first), 0);
}

TEST(run_lock, goes_with_a_killed_run) {
  file_area a;
  std::string blocked = a.config("A.CFG", "A.LOG"), plain = a.config("B.CFG", "B.LOG");
  a.hold();
  pid_t first = start_in(a.d.path(), {frl(), blocked});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(lock_taken(first));
  kill(first, SIGKILL);
  fs::remove(a.up / "FILES.BBS");
  write_file(a.up / "FILES.BBS", "");
  EXPECT_EQ(wait_for(first), 128 + SIGKILL);
  run_result next = run({"timeout", "20", frl(), plain}, a.d.path());
  EXPECT_EQ(next.status, 0) << next.out << next.err;
}

}  // namespace
}  // namespace frl::testing

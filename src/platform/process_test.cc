#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/pids_cgroup.h"
#include "platform/signals.h"
#include "testing/test_support.h"

namespace frl::platform {
namespace {

namespace fs = std::filesystem;
using frl::testing::build_dir;
using frl::testing::read_file;
using frl::testing::scratch_dir;
using frl::testing::write_file;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

std::string hostile() {
  return (build_dir() / "test-tools" / "hostile").string();
}

void write_script(const fs::path& p, const std::string& body) {
  write_file(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
}

// Sets an environment variable for one test.
struct env_var {
  std::string name;
  std::optional<std::string> old;
  env_var(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = getenv(name.c_str())) old = v;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~env_var() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

struct in_directory {
  fs::path old = fs::current_path();
  explicit in_directory(const fs::path& p) { fs::current_path(p); }
  ~in_directory() { fs::current_path(old); }
};

// True while some process has this pid (a zombie counts).
bool alive(pid_t pid) {
  return kill(pid, 0) == 0;
}

std::vector<pid_t> pids_in(const fs::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

TEST(find_program, takes_only_absolute_path_entries) {
  scratch_dir d;
  fs::create_directories(d / "rel");
  fs::create_directories(d / "abs");
  for (const char* dir : {"", "rel", "abs"}) write_script(d / dir / "frltool", "exit 0\n");
  write_file(d / "plain" / "frltool", "not executable");
  fs::create_directories(d / "sub" / "frltool");  // a directory is no program
  in_directory here(d.path());
  const std::string abs = (d / "abs").string();
  const std::string plain = (d / "plain").string();
  const std::string sub = (d / "sub").string();
  struct {
    std::string path;
    std::optional<std::string> found;
  } cases[] = {
      {":rel:.:" + abs, abs + "/frltool"},
      {"::rel", std::nullopt},
      {"", std::nullopt},
      {plain + ":" + sub + "::" + abs + "/", abs + "/frltool"},
  };
  for (const auto& c : cases) {
    env_var path("PATH", c.path);
    EXPECT_EQ(find_program("frltool"), c.found) << c.path;
  }
  // A name holding "/" is taken as it is, made absolute against the current directory.
  EXPECT_EQ(find_program("rel/frltool"), fs::current_path().string() + "/rel/frltool");
  EXPECT_EQ(find_program("/bin/sh"), "/bin/sh");
  EXPECT_EQ(find_program(""), std::nullopt);
}

TEST(run_confined, a_program_named_like_a_file_of_the_start_directory_runs_from_path) {
  scratch_dir d;
  // An upload's member named like the program, in the directory the program starts in.
  write_script(d / "env", "touch ran\n");
  env_var path("PATH", ":.:/usr/bin:/bin");
  run_options o;
  o.cwd = d.str();
  run_result r = run_confined({"env", "sh", "-c", "pwd"}, o);
  EXPECT_EQ(r.end, run_end::exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.program == "/usr/bin/env" || r.program == "/bin/env") << r.program;
  EXPECT_EQ(r.tail, fs::canonical(d.path()).string() + "\n");
  EXPECT_FALSE(frl::testing::exists(d / "ran"));

  run_result missing = run_confined({"no-such-program-anywhere"}, o);
  EXPECT_EQ(missing.end, run_end::not_started);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(run_confined({}, o).end, run_end::not_started);
  o.cwd = (d / "gone").string();
  run_result no_dir = run_confined({"true"}, o);
  EXPECT_EQ(no_dir.end, run_end::not_started);
  EXPECT_EQ(no_dir.error, ENOENT);
}

TEST(run_confined, output_comes_back_as_a_bounded_tail_and_input_is_empty) {
  run_options o;
  o.env = {"FRL_WORD=last", "HOME=/nowhere"};
  run_result r =
      run_confined({"sh", "-c", "echo out; echo err >&2; printf '%s %s' $FRL_WORD $HOME"}, o);
  EXPECT_EQ(r.tail, "out\nerr\nlast /nowhere");
  EXPECT_FALSE(r.output_cut);

  o.tail_bytes = 10;
  r = run_confined({"sh", "-c", "seq 1 5000"}, o);
  EXPECT_EQ(r.tail, "4999\n5000\n");
  EXPECT_TRUE(r.output_cut);

  // Standard input is the null device: a program waiting for an answer gets none.
  o.limits.wall = milliseconds(5000);
  r = run_confined({hostile(), "stdin"}, o);
  EXPECT_EQ(r.end, run_end::exited);
  EXPECT_EQ(r.status, 1);
}

TEST(run_confined, a_program_cannot_reach_the_terminal_of_its_caller) {
  // The caller runs in a session whose controlling terminal is a pseudo-terminal.
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!isatty(0)) _exit(10);
    int own = open("/dev/tty", O_RDWR);
    if (own < 0) _exit(11);
    close(own);
    run_options o;
    o.limits.wall = milliseconds(3000);
    run_result r = run_confined({hostile(), "tty"}, o);
    _exit(r.end == run_end::exited && r.status == 1 ? 0 : 12);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(run_confined, the_wall_limit_and_a_stop_end_the_program_soon) {
  struct {
    std::vector<std::string> argv;
    bool stop;  // keep_going says stop at once, no wall limit
    run_end end;
    int status;
  } cases[] = {
      {{hostile(), "sleep"}, false, run_end::timed_out, 128 + SIGTERM},
      {{hostile(), "sleep", "stubborn"}, false, run_end::timed_out, 128 + SIGKILL},
      {{hostile(), "sleep"}, true, run_end::stopped, 128 + SIGTERM},
      {{hostile(), "sleep", "stubborn"}, true, run_end::stopped, 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    run_options o;
    o.limits.grace = milliseconds(200);
    if (c.stop)
      o.keep_going = [] { return false; };
    else
      o.limits.wall = milliseconds(300);
    auto t0 = steady::now();
    run_result r = run_confined(c.argv, o);
    EXPECT_LT(steady::now() - t0, milliseconds(1500)) << c.argv.back();
    EXPECT_EQ(r.end, c.end) << c.argv.back();
    EXPECT_EQ(r.status, c.status) << c.argv.back();
  }
}

TEST(run_confined, a_program_printing_without_end_is_cut_off) {
  run_options o;
  o.limits.wall = milliseconds(500);
  o.tail_bytes = 34;
  run_result r = run_confined({hostile(), "flood"}, o);
  EXPECT_EQ(r.end, run_end::timed_out);
  EXPECT_TRUE(r.output_cut);
  EXPECT_EQ(r.tail, "Overwrite (y/n)? Overwrite (y/n)? ");
}

// Runs each case and checks that the grandchild whose pid it leaves in pidfile is gone.
struct outliving_case {
  std::vector<std::string> argv;
  std::chrono::milliseconds wall;
  run_end end;
};
void expect_nothing_outlives(const std::vector<outliving_case>& cases, const std::string& pidfile) {
  for (const auto& c : cases) {
    fs::remove(pidfile);
    run_options o;
    o.limits.wall = c.wall;
    auto t0 = steady::now();
    run_result r = run_confined(c.argv, o);
    EXPECT_LT(steady::now() - t0, milliseconds(1500)) << c.argv.back();
    EXPECT_EQ(r.end, c.end) << c.argv.back();
    std::vector<pid_t> left = pids_in(pidfile);
    ASSERT_EQ(left.size(), 1u) << c.argv.back();
    EXPECT_FALSE(alive(left[0])) << c.argv.back();
  }
}

TEST(run_confined, nothing_a_program_started_outlives_it) {
  // A grandchild still holding the output pipe, in the program's group; the program ends at
  // once.
  scratch_dir d;
  const std::string pidfile = (d / "pids").string();
  expect_nothing_outlives(
      {{{"sh", "-c", "sleep 30 & echo $! > " + pidfile}, milliseconds(0), run_end::exited}},
      pidfile);
}

TEST(run_confined, nothing_a_program_started_outlives_it_in_a_session_of_its_own) {
  // Processes that left the program's session are found through its cgroup; the program ends
  // at once or runs into the wall limit.
  if (pids_cgroup::make(0) == nullptr)
    GTEST_SKIP() << "no pids cgroup can be made here: processes that leave the program's "
                    "session cannot be found, and are not looked for";
  scratch_dir d;
  const std::string pidfile = (d / "pids").string();
  expect_nothing_outlives(
      {{{"sh", "-c", "setsid sleep 30 & echo $! > " + pidfile}, milliseconds(0), run_end::exited},
       {{hostile(), "spawn", pidfile}, milliseconds(300), run_end::timed_out}},
      pidfile);
}

TEST(run_confined, a_stop_request_ends_the_programs_whole_group) {
  // The program leaves a grandchild in a session of its own, which only its cgroup finds.
  if (pids_cgroup::make(0) == nullptr)
    GTEST_SKIP() << "no pids cgroup can be made here: a grandchild that left the program's "
                    "session is not found";
  scratch_dir d;
  install_stop_handlers();
  reset_stop_signal();
  std::thread stopper([] {
    std::this_thread::sleep_for(milliseconds(300));
    kill(getpid(), SIGTERM);
  });
  run_options o;
  o.limits.grace = milliseconds(200);
  run_result r = run_confined({hostile(), "spawn", (d / "pids").string()}, o);
  stopper.join();
  EXPECT_EQ(r.end, run_end::signalled);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(stop_signal(), SIGTERM);
  std::vector<pid_t> left = pids_in(d / "pids");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(alive(left[0]));
  reset_stop_signal();
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
}

// A fork bomb held to 8 processes for half a second: capped (where a cgroup counts them) and
// every one of them ended.
void expect_fork_bomb_capped_and_ended(bool leave_session, bool cgroup) {
  scratch_dir d;
  run_options o;
  o.limits.wall = milliseconds(500);
  o.limits.processes = 8;
  std::vector<std::string> argv{hostile(), "forks", (d / "pids").string()};
  if (leave_session) argv.push_back("setsid");
  run_result r = run_confined(argv, o);
  EXPECT_EQ(r.end, run_end::timed_out);
  std::vector<pid_t> pids = pids_in(d / "pids");
  EXPECT_FALSE(pids.empty());
  if (cgroup) {
    EXPECT_LT(pids.size(), 8u);  // the program itself is one of the eight
  }
  for (pid_t p : pids) EXPECT_FALSE(alive(p)) << p << (leave_session ? " setsid" : "");
}

TEST(run_confined, processes_are_capped_and_all_of_them_ended) {
  const bool cgroup = pids_cgroup::make(0) != nullptr;
  if (!cgroup && getuid() == 0)
    GTEST_SKIP() << "no pids cgroup can be made here, and RLIMIT_NPROC does not bind root";
  expect_fork_bomb_capped_and_ended(false, cgroup);
}

TEST(run_confined, processes_are_capped_and_all_of_them_ended_in_sessions_of_their_own) {
  // Forks that leave the program's session are found only through its cgroup: without one they
  // are neither counted nor ended.
  if (pids_cgroup::make(0) == nullptr)
    GTEST_SKIP() << "no pids cgroup can be made here: forks that leave the program's session "
                    "are not found";
  expect_fork_bomb_capped_and_ended(true, true);
}

TEST(run_confined, cpu_time_and_file_size_are_limited) {
  scratch_dir d;
  run_options o;
  o.limits.wall = milliseconds(5000);
  o.limits.cpu_seconds = 1;
  o.limits.file_bytes = 65536;
  auto t0 = steady::now();
  run_result spin = run_confined({hostile(), "spin"}, o);
  EXPECT_EQ(spin.end, run_end::signalled);
  EXPECT_EQ(spin.status, 128 + SIGXCPU);
  EXPECT_LT(steady::now() - t0, milliseconds(3000));

  run_result big = run_confined({hostile(), "big", (d / "big").string(), "1000000"}, o);
  EXPECT_EQ(big.end, run_end::signalled);
  EXPECT_EQ(big.status, 128 + SIGXFSZ);
  EXPECT_EQ(fs::file_size(d / "big"), 65536u);
  EXPECT_EQ(run_confined({hostile(), "big", (d / "small").string(), "65536"}, o).status, 0);
}

}  // namespace
}  // namespace frl::platform

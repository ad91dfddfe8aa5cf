/*
 * Starts real programs with run_confined and checks what comes back: how the run ended, its
 * status, the tail of its output and whether any process survived it. Many of the programs are
 * shell one-liners or a helper from the build directory, whose first argument picks the
 * misbehaviour. Where a grandchild's fate matters, its pid is left in a scratch file, read with
 * pids_in and probed with alive after the run has returned. The environment and the current
 * directory belong to the whole test process, so guards put them back at the end of a scope. Tests
 * that depend on a pids cgroup or on root skip themselves where the host lacks it.
 */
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
#include <set>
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

// The file is written first because a mode can only be set on an existing file. The execute bit is
// what makes it a program for find_program; a file from write_file alone serves as one it must
// pass over.
void write_script(const fs::path& p, const std::string& body) {
  write_file(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
}

// Sets an environment variable for one test.
struct env_var {
  std::string name;
  // Empty when the variable was unset before. The destructor needs the difference: an unset
  // variable is unset again, one set to an empty string gets that back.
  std::optional<std::string> old;
  env_var(std::string n, const std::string& value) : name(std::move(n)) {
    // Copied before setenv runs, since the pointer from getenv may no longer be valid once the
    // variable changes.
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
  // Initialised before the constructor's body changes the directory, so it holds the one to come
  // back to.
  fs::path old = fs::current_path();
  explicit in_directory(const fs::path& p) { fs::current_path(p); }
  ~in_directory() { fs::current_path(old); }
};

// True while some process has this pid (a zombie counts).
bool alive(pid_t pid) {
  // Signal 0 is not delivered; kill only checks for the process. As a zombie still counts, a pid
  // that reads as gone was reaped and not merely ended.
  return kill(pid, 0) == 0;
}

// Reads numbers until one does not parse. A missing file gives an empty list, so callers check the
// size before they use a pid.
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
  // The empty name puts a copy in the scratch directory itself, so a program of this name lies in
  // the current directory, in a relative entry and in an absolute one, and the returned path tells
  // which was picked.
  for (const char* dir : {"", "rel", "abs"}) write_script(d / dir / "frltool", "exit 0\n");
  write_file(d / "plain" / "frltool", "not executable");
  fs::create_directories(d / "sub" / "frltool");  // a directory is no program
  // Declared after d and so destroyed before it: the process has left the scratch directory by the
  // time d goes.
  in_directory here(d.path());
  const std::string abs = (d / "abs").string();
  const std::string plain = (d / "plain").string();
  const std::string sub = (d / "sub").string();
  // The first case passes over an empty entry, a relative one and the current directory, and finds
  // the absolute last entry. The second has nothing absolute, the third no entry at all. The
  // fourth gets past a file without the execute bit and a directory of the same name, and the
  // trailing slash of its last entry is not doubled in the result.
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
    // Lives for one round, so PATH has its real value again before the next case.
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
  // The empty entry and the dot would both lead to the script in the start directory; the lookup
  // has to go on to a system directory.
  env_var path("PATH", ":.:/usr/bin:/bin");
  run_options o;
  o.cwd = d.str();
  run_result r = run_confined({"env", "sh", "-c", "pwd"}, o);
  EXPECT_EQ(r.end, run_end::exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.program == "/usr/bin/env" || r.program == "/bin/env") << r.program;
  // pwd shows that the program did start in d. canonical resolves links in the scratch path, so
  // both sides name the directory the same way.
  EXPECT_EQ(r.tail, fs::canonical(d.path()).string() + "\n");
  EXPECT_FALSE(frl::testing::exists(d / "ran"));

  // Three starts that must fail: a name found nowhere, an empty argument list and a start
  // directory that does not exist. ENOENT stands for the missing program as well as for the
  // missing directory.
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
  // Both output streams share one tail in the order they were written, and a last line without a
  // newline is kept as it is.
  EXPECT_EQ(r.tail, "out\nerr\nlast /nowhere");
  EXPECT_FALSE(r.output_cut);

  // Ten bytes hold just the last two lines, five bytes each with their newlines.
  o.tail_bytes = 10;
  r = run_confined({"sh", "-c", "seq 1 5000"}, o);
  EXPECT_EQ(r.tail, "4999\n5000\n");
  EXPECT_TRUE(r.output_cut);

  // Standard input is the null device: a program waiting for an answer gets none.
  o.limits.wall = milliseconds(5000);
  // The wall limit is a backstop: a program left waiting for input would end as timed_out, not as
  // exited.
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
    // The child reports by exit code, because its own test results would not reach the parent: 10
    // for no terminal on standard input, 11 for no controlling terminal, 12 for a wrong end of the
    // confined program. The first two make sure there is a terminal to reach, without which the
    // result would prove nothing.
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
  // Waited for before the master is closed, since closing it would hang up the terminal under the
  // running child.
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
    // 128 plus the number of the signal that ended the program: 143 for SIGTERM, 137 where it took
    // SIGKILL after the grace time.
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
    // The slowest case needs about 300 ms of wall time and 200 ms of grace, so the bound leaves a
    // second for a slow machine.
    EXPECT_LT(steady::now() - t0, milliseconds(1500)) << c.argv.back();
    EXPECT_EQ(r.end, c.end) << c.argv.back();
    EXPECT_EQ(r.status, c.status) << c.argv.back();
  }
}

TEST(run_confined, a_program_printing_without_end_is_cut_off) {
  run_options o;
  o.limits.wall = milliseconds(500);
  // Twice the 17 bytes of the prompt, so the expected tail is two whole prompts.
  o.tail_bytes = 34;
  run_result r = run_confined({hostile(), "flood"}, o);
  EXPECT_EQ(r.end, run_end::timed_out);
  EXPECT_TRUE(r.output_cut);
  EXPECT_EQ(r.tail, "Overwrite (y/n)? Overwrite (y/n)? ");
}

// Runs each case and checks that the grandchild whose pid it leaves in pidfile is gone.
struct outliving_case {
  std::vector<std::string> argv;
  // Zero for programs that end by themselves; a limit for one that has to be ended.
  std::chrono::milliseconds wall;
  run_end end;
};
void expect_nothing_outlives(const std::vector<outliving_case>& cases, const std::string& pidfile) {
  for (const auto& c : cases) {
    // A pid left by the case before would otherwise be taken for this one's.
    fs::remove(pidfile);
    run_options o;
    o.limits.wall = c.wall;
    auto t0 = steady::now();
    run_result r = run_confined(c.argv, o);
    // The shell cases leave a sleep of 30 seconds behind; a run that waited for it to close the
    // output pipe would far exceed this.
    EXPECT_LT(steady::now() - t0, milliseconds(1500)) << c.argv.back();
    EXPECT_EQ(r.end, c.end) << c.argv.back();
    std::vector<pid_t> left = pids_in(pidfile);
    // Must hold before left[0] is read. A failure here also leaves out the remaining cases.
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
  // The background child of a non-interactive shell stays in the shell's process group and does
  // not lead it, so setsid can start a session without forking first. The pid in $! is therefore
  // that of the sleep itself.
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
  // The handlers have to be in place before the thread sends SIGTERM, whose default action would
  // end the whole test process.
  install_stop_handlers();
  reset_stop_signal();
  // Sent from a second thread because run_confined blocks this one; the delay gives the program
  // time to start its grandchild and write the pid.
  std::thread stopper([] {
    std::this_thread::sleep_for(milliseconds(300));
    kill(getpid(), SIGTERM);
  });
  run_options o;
  o.limits.grace = milliseconds(200);
  run_result r = run_confined({hostile(), "spawn", (d / "pids").string()}, o);
  stopper.join();
  // A stop signal to this process is reported as signalled, whereas a keep_going that says no
  // gives stopped.
  EXPECT_EQ(r.end, run_end::signalled);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(stop_signal(), SIGTERM);
  std::vector<pid_t> left = pids_in(d / "pids");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(alive(left[0]));
  // Tests that run later in this process must find neither this stop request nor the handlers.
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
  // With an empty list the loop below would pass without having checked a single pid.
  EXPECT_FALSE(pids.empty());
  // Without a cgroup no number is checked: RLIMIT_NPROC counts all processes of the user, not
  // those of this program alone.
  if (cgroup) {
    EXPECT_LT(pids.size(), 8u);  // the program itself is one of the eight
  }
  for (pid_t p : pids) EXPECT_FALSE(alive(p)) << p << (leave_session ? " setsid" : "");
}

TEST(run_confined, processes_are_capped_and_all_of_them_ended) {
  // Only a probe: the cgroup made here is dropped at once, and just the fact that it could be made
  // is kept.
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

// A pids cgroup kept for one program after another caps each as a new one would, and is empty
// again after each: nothing one program left counts against, or outlives into, the next.
TEST(run_confined, a_kept_cgroup_caps_each_program_and_is_emptied_after_it) {
  std::unique_ptr<pids_cgroup> kept = pids_cgroup::make(8);
  if (!kept) GTEST_SKIP() << "no pids cgroup can be made here";
  for (int round = 0; round < 3; ++round) {
    scratch_dir d;
    run_options o;
    o.limits.wall = milliseconds(500);
    o.limits.processes = 8;
    // A plain pointer: kept still owns the cgroup and outlives all the rounds.
    o.cgroup = kept.get();
    run_result r = run_confined({hostile(), "forks", (d / "pids").string(), "setsid"}, o);
    EXPECT_EQ(r.end, run_end::timed_out);
    std::vector<pid_t> pids = pids_in(d / "pids");
    EXPECT_FALSE(pids.empty()) << round;
    EXPECT_LT(pids.size(), 8u) << round;
    for (pid_t p : pids) EXPECT_FALSE(alive(p)) << p << " in round " << round;
    EXPECT_TRUE(kept->members().empty()) << round;
  }
}

TEST(run_confined, cpu_time_and_file_size_are_limited) {
  scratch_dir d;
  run_options o;
  // Well above one second of CPU time, so that the CPU limit is reached first.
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
  // A write that crosses the limit is cut short at it, and SIGXFSZ comes with the next one, which
  // would start there. The file therefore ends at exactly the limit, and writing just 65536 bytes
  // succeeds.
  EXPECT_EQ(fs::file_size(d / "big"), 65536u);
  EXPECT_EQ(run_confined({hostile(), "big", (d / "small").string(), "65536"}, o).status, 0);
}

TEST(run_confined, a_program_gets_only_the_named_environment) {
  env_var secret("FRL_TEST_SECRET", "hunter2");
  env_var lang("LC_TIME", "C");
  env_var tool("MY_TOOL", "on");
  run_options o;
  // Added to the list, not assigned, so that names already in it are still passed.
  o.pass_env.push_back("MY_TOOL");
  o.env = {"HOME=/nowhere"};
  run_result r = run_confined({"env"}, o);
  ASSERT_EQ(r.status, 0) << r.tail;
  std::set<std::string> names;
  // Cuts the tail into lines and keeps what stands before the first equals sign. With
  // "TZ=UTC\nHOME=/x\n" the first name has length 2 and the next line starts at 7. A last line
  // without a newline ends the loop.
  for (std::size_t at = 0; at < r.tail.size();) {
    std::size_t nl = r.tail.find('\n', at);
    names.insert(r.tail.substr(at, r.tail.find('=', at) - at));
    at = nl == std::string::npos ? r.tail.size() : nl + 1;
  }
  EXPECT_TRUE(names.contains("PATH"));
  EXPECT_TRUE(names.contains("LC_TIME"));  // LC_* stands for every locale variable
  EXPECT_TRUE(names.contains("MY_TOOL"));
  EXPECT_NE(r.tail.find("HOME=/nowhere\n"), std::string::npos) << r.tail;
  EXPECT_FALSE(names.contains("FRL_TEST_SECRET")) << r.tail;
  // A closed list, so a variable that slips through fails the test whatever its name. rfind from
  // position 0 can match only at the start.
  for (const std::string& n : names)
    EXPECT_TRUE(n == "PATH" || n == "LANG" || n.rfind("LC_", 0) == 0 || n == "TZ" ||
                n == "MY_TOOL" || n == "HOME")
        << n;
}

// The user and capabilities of a started program, as /proc/self/status has them.
std::string capability_lines(const run_options& o) {
  run_result r = run_confined({hostile(), "caps", "/dev/null"}, o);
  EXPECT_EQ(r.status, 1) << r.tail;  // it holds none and cannot set the host's name
  return r.tail;
}

TEST(run_confined, a_program_holds_no_capabilities_and_runs_as_the_given_user) {
  run_options o;
  const std::string caps = capability_lines(o);
  for (const char* set : {"CapInh:", "CapPrm:", "CapEff:", "CapAmb:"})
    EXPECT_NE(caps.find(std::string(set) + "\t0000000000000000\n"), std::string::npos) << caps;
  EXPECT_NE(caps.find("NoNewPrivs:\t1\n"), std::string::npos) << caps;
  // What holds for any user is checked above this line, as the skip returns from the test.
  if (geteuid() != 0) GTEST_SKIP() << "not root: no bounding set to empty, no user to switch to";
  EXPECT_NE(caps.find("CapBnd:\t0000000000000000\n"), std::string::npos) << caps;
  EXPECT_NE(caps.find("Uid:\t0\t0\t0\t0\n"), std::string::npos) << caps;
  o.user = program_user{65534, 65534};
  const std::string as_nobody = capability_lines(o);
  // The real, effective, saved and file system IDs. All four have to change: a saved 0 would let
  // the program switch back to root.
  EXPECT_NE(as_nobody.find("Uid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << as_nobody;
  EXPECT_NE(as_nobody.find("Gid:\t65534\t65534\t65534\t65534\n"), std::string::npos);
  EXPECT_NE(as_nobody.find("Groups:\t65534"), std::string::npos) << as_nobody;
  EXPECT_NE(as_nobody.find("CapBnd:\t0000000000000000\n"), std::string::npos);
}

TEST(run_confined, a_path_its_user_cannot_reach_stops_the_start_before_anything_runs) {
  if (geteuid() != 0) GTEST_SKIP() << "only root starts programs as another user";
  scratch_dir d;
  // Others may read and enter the directory, so the mode of mine.zip alone decides the outcome.
  fs::permissions(d.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  write_file(d / "open.zip", "anyone's");
  write_file(d / "mine.zip", "root's alone");
  fs::permissions(d / "mine.zip", fs::perms::owner_read | fs::perms::owner_write);
  run_options o;
  o.user = program_user{65534, 65534};
  o.needs = {
      {(d / "open.zip").string(), false}, {d.str(), true}, {(d / "mine.zip").string(), false}};
  run_result r = run_confined({"sh", "-c", "touch " + (d / "ran").string()}, o);
  EXPECT_EQ(r.end, run_end::not_started);
  // An index into needs, counted from 0: the first two entries can be reached, the third cannot.
  EXPECT_EQ(r.unreachable, 2);
  EXPECT_EQ(r.error, EACCES);
  EXPECT_FALSE(frl::testing::exists(d / "ran"));
  // Without that entry the same options start a program, which shows that it alone stopped the
  // first run.
  o.needs.pop_back();
  r = run_confined({"cat", (d / "open.zip").string()}, o);
  EXPECT_EQ(r.end, run_end::exited);
  EXPECT_EQ(r.tail, "anyone's");
}

TEST(run_confined, output_past_the_bound_stops_the_program_at_once) {
  run_options o;
  o.limits.grace = milliseconds(200);
  // A minute keeps the wall limit out of play; a run that is over within five seconds was ended by
  // the output bound.
  o.limits.wall = milliseconds(60000);
  o.output_limit = 100000;
  auto t0 = steady::now();
  run_result r = run_confined({hostile(), "flood"}, o);
  EXPECT_LT(steady::now() - t0, milliseconds(5000));
  EXPECT_EQ(r.end, run_end::output_bound);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_GT(r.output_bytes, 100000u);
  // Below the bound nothing changes.
  r = run_confined({"sh", "-c", "seq 1 1000"}, o);
  EXPECT_EQ(r.end, run_end::exited);
  // Newlines included, 9 numbers of one digit, 90 of two, 900 of three and the 1000 give 18 + 270
  // + 3600 + 5 bytes.
  EXPECT_EQ(r.output_bytes, 3893u);
}

}  // namespace
}  // namespace frl::platform

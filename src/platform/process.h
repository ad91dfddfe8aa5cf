// Child processes. A program is looked up along PATH (absolute entries only) before anything
// changes directory, and started by that absolute path with its argument words (fork and exec,
// never a shell); the caller waits for it.
//
// run_confined starts it the careful way: standard input is /dev/null, it leads a session of its
// own without a controlling terminal, its standard output and error come back through a pipe
// (only a bounded tail is kept, and past a bound of output it is stopped), it is held to a
// wall-clock limit and to resource limits, it gets a short environment of named variables, it
// runs with no capabilities and no way to gain any (as another user where one is given), and a
// sandbox (sandbox.h) may confine what it can reach.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_users.h"
#include "platform/sandbox.h"

namespace frl::platform {

class pids_cgroup;

// The absolute path of the program a name stands for: a name holding "/" as it is (made
// absolute), otherwise the first executable regular file of that name in an absolute PATH entry.
// Relative and empty PATH entries are passed over, so a file in the current directory is never
// taken for a program. nullopt when there is none.
std::optional<std::string> find_program(const std::string& name);

struct run_limits {
  std::chrono::milliseconds wall{0};      // 0: none
  std::chrono::milliseconds grace{2000};  // SIGTERM to SIGKILL at the wall limit
  std::uint64_t cpu_seconds = 0;          // RLIMIT_CPU; 0: none
  std::uint64_t file_bytes = 0;           // RLIMIT_FSIZE; 0: none
  // Processes and threads at once, the program and all it starts; 0: none. Held by a pids
  // cgroup of the run's own where one can be made (pids_cgroup.h gives the order), which also
  // lets the wall limit and a stop end processes that left the program's session; else by
  // RLIMIT_NPROC over what the user already runs, which does not bind root.
  std::uint64_t processes = 0;
};

// The names of this process's environment variables that every started program gets: PATH, the
// locale (LANG, LC_*) and the time zone. A name ending in "*" stands for every name it begins.
std::vector<std::string> base_environment();

// A path the program must be able to use as its user: a file it reads, or a directory it lists.
// The check is made in the child once it is that user, just before it execs.
struct needed_path {
  std::string path;
  bool directory = false;  // listed (read and searched), else read
};

struct run_options {
  std::string cwd;  // host directory to start in; empty: the current one
  // The program's absolute path when the caller has looked it up already; empty: looked up
  // along PATH from argv[0].
  std::string program;
  // The sandbox that confines it, and to what; none: unconfined. The rules are made before the
  // fork; a sandbox that cannot confine here (sandbox::prepare gave none) runs it unconfined.
  const sandbox* confine = nullptr;
  confinement policy;
  run_limits limits;
  // The program's environment: the variables of these names as this process has them, and the
  // entries of env ("NAME=value"), which replace passed ones of their name. Nothing else.
  std::vector<std::string> pass_env = base_environment();
  std::vector<std::string> env;
  // Run as this user (this process being root); none: as this process's user. Either way with
  // no capabilities.
  std::optional<program_user> user;
  // Paths the program must reach as its user; the first it cannot ends the start (not_started,
  // with unreachable naming it) before anything of the program runs.
  std::vector<needed_path> needs;
  // The pids cgroup the program runs in, kept by the caller for one program after another
  // (emptied after each); unset: one made for this run alone. A kept nullptr: none.
  std::optional<const pids_cgroup*> cgroup;
  // Bytes of output after which the program is stopped (output_bound); 0: no bound.
  std::uint64_t output_limit = 0;
  // Polled about every 50 ms while the program runs; false stops it as the wall limit does.
  std::function<bool()> keep_going;
  bool pass_output = false;       // also copy its output to this process's standard output
  std::size_t tail_bytes = 4096;  // how much of its output to keep
};

// A program that ended on its own after the SIGTERM of a limit or a stop counts as ended by it.
enum class run_end {
  exited,        // status holds its exit status
  signalled,     // killed by a signal of its own or someone else's; status is 128 + signal
  not_started,   // not found, not executable, or the start failed; status -1, error says why
  timed_out,     // the wall limit stopped it; status is 128 + the signal that ended it
  stopped,       // keep_going said stop; status is 128 + the signal that ended it
  output_bound,  // it wrote more than output_limit; status is 128 + the signal that ended it
};

struct run_result {
  int status = -1;
  run_end end = run_end::not_started;
  int error = 0;            // errno of a failed start
  std::string program;      // the absolute path started (empty when not found)
  std::string tail;         // the last tail_bytes of its standard output and error, interleaved
  bool output_cut = false;  // more was written than the tail holds
  std::uint64_t output_bytes = 0;  // all it wrote that was read
  int unreachable = -1;  // not started: the index in needs of a path its user cannot reach
};

// Runs argv (argv[0] names the program and is also its own name) as options say, and waits.
// While a stop is requested (signals.h) the running program's group is sent SIGTERM.
run_result run_confined(const std::vector<std::string>& argv, const run_options& options);

// Ends the programs that runs of a killed frl left running, where their cgroups name them. A
// program of a killed run dies with it where the kernel allows (a parent-death signal), but what
// that program started may not.
void end_programs_of_killed_runs();

// The plain form: the exit status of run_confined with only a start directory; -1 when the
// program cannot be started; 128 + the signal number for a program killed by a signal.
int run_program(const std::vector<std::string>& argv, const std::string& cwd = {});

}  // namespace frl::platform

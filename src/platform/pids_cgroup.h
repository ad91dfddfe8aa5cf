// A pids cgroup of its own for one program run: it caps the processes and threads the program
// and everything it starts may have at once, for root too (RLIMIT_NPROC does not bind root), and
// it names every process of the run, so that a kill reaches also those that left the program's
// session.
//
// Where one is made, in this order: a child of this process's cgroup in the unified hierarchy
// when its pids controller is delegated there (listed in cgroup.subtree_control and writable);
// else a child of this process's cgroup in the pids hierarchy of cgroup v1
// (/sys/fs/cgroup/pids). Where neither can be made, there is none and the caller falls back to
// RLIMIT_NPROC.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace frl::platform {

class pids_cgroup {
 public:
  // A new cgroup allowing max processes (0: no cap, only the naming). nullptr when none can be
  // made here.
  static std::unique_ptr<pids_cgroup> make(std::uint64_t max);
  // Ends every process left in the cgroups of runs whose frl is gone (killed), and removes them.
  static void end_stale_runs();
  // For a worker of a run: its cgroups are named for the run's own process, so that they count
  // as stale as soon as the run is gone (the worker itself may linger unreaped).
  static void name_for_run(pid_t run);
  pids_cgroup(std::string dir, int procs_fd) : dir_(std::move(dir)), procs_fd_(procs_fd) {}
  ~pids_cgroup();  // removes it (the caller has ended every process in it)
  pids_cgroup(const pids_cgroup&) = delete;
  pids_cgroup& operator=(const pids_cgroup&) = delete;

  // Moves a process in. 0, or an errno.
  int add(pid_t pid) const;
  // The processes in it now.
  std::vector<pid_t> members() const;
  // Sends sig to every process in it; returns those it was sent to.
  std::vector<pid_t> signal_all(int sig) const;

 private:
  std::string dir_;
  int procs_fd_;
};

}  // namespace frl::platform

// A function run in a forked copy of this process, its result sent back as bytes through a pipe.
//
// A worker is this process as it stood at the fork, working on its own copy of every value; it
// writes nothing this process owns unless the function does. It dies with this process (the
// parent-death SIGKILL), holds none of this process's run locks, and reaps the orphans of the
// programs it starts (it is a subreaper of its own). The object owns the worker: its end ends a
// worker still running (SIGTERM, so that it ends its own programs, then SIGKILL) and reaps it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace frl::platform {

class worker_process {
 public:
  // Forks a worker that runs `work` and sends back what it returns, then ends without running
  // any destructor or atexit handler of this process (nothing this process buffered is written
  // twice). nullopt when no worker can be made.
  static std::optional<worker_process> start(const std::function<std::string()>& work);

  worker_process(worker_process&& o) noexcept;
  worker_process& operator=(worker_process&& o) noexcept;
  worker_process(const worker_process&) = delete;
  worker_process& operator=(const worker_process&) = delete;
  ~worker_process();

  int pid() const { return pid_; }
  // Reads what the worker has sent so far without waiting; true once it has sent all of it and
  // ended (or ended without sending it).
  bool poll();
  // Waits for the worker's end, calling `keep_waiting` about every `interval`; its false gives
  // up the wait (the worker still runs). The result: the bytes the function returned; nullopt
  // when the worker ended without sending them all (killed, or it failed) or the wait was given
  // up.
  std::optional<std::string> wait(
      const std::function<bool()>& keep_waiting,
      std::chrono::milliseconds interval = std::chrono::milliseconds(50));
  // How the worker ended, once it has: 0 when it sent its result, else 128 + the signal that
  // killed it, or its exit status.
  int end_status() const { return status_; }
  // Asks the worker to end (SIGTERM: it ends the program it runs), without waiting.
  void ask_to_end();
  // Ends the worker: SIGTERM, then SIGKILL after `grace`, and reaps it.
  void end(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  worker_process(int pid, int fd) : pid_(pid), fd_(fd) {}
  void read_available();
  bool reap(bool block);
  void close_pipe();

  int pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string bytes_;  // what came so far: a length, then the result
};

}  // namespace frl::platform

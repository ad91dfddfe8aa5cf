/*
 * Forks a child that runs a function and writes the result to a pipe as an 8-byte length followed
 * by the bytes. The parent gathers them through a non-blocking read end into one buffer, filled
 * whenever poll() or wait() runs. A result counts only once the pipe has reached its end, the
 * child has been reaped with status 0 and the length matches. After end() or a move the pid and
 * descriptor are -1, so ending that object again does nothing.
 */
#include "platform/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/lock.h"
#include "platform/name_index.h"
#include "platform/pids_cgroup.h"

namespace frl::platform {

namespace {

constexpr std::size_t length_bytes = 8;

// A pipe may take only part of the data, so the rest goes in further rounds; a write interrupted
// by a signal is retried.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

[[noreturn]] void run_worker(const std::function<std::string()>& work, int out, pid_t parent) {
  // It dies with the run: a worker of a killed run must not go on filling level directories
  // the next run uses. A parent that died before this took hold is seen here.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // The orphans of the programs it starts are handed to it, to be reaped here.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  detail::drop_held_locks();
  renew_process_name_index();
  pids_cgroup::name_for_run(parent);
  std::string result;
  try {
    result = work();
  } catch (...) {
    _exit(126);
  }
  // The length lets wait() tell a whole result from one cut short; both ends are the same program,
  // so host byte order will do.
  std::uint64_t n = result.size();
  char head[length_bytes];
  std::memcpy(head, &n, sizeof head);
  const bool sent = write_all(out, head, sizeof head) && write_all(out, result.data(), n);
  _exit(sent ? 0 : 125);
}

}  // namespace

std::optional<worker_process> worker_process::start(const std::function<std::string()>& work) {
  int fds[2];
  // Close-on-exec keeps the write end out of programs the worker executes; one that outlived it
  // would hold back the end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    run_worker(work, fds[1], parent);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  // Only the parent's end is non-blocking; the worker's writes still block while the pipe is full.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return worker_process(pid, fds[0]);
}

worker_process::worker_process(worker_process&& o) noexcept
    : pid_(o.pid_),
      fd_(o.fd_),
      reaped_(o.reaped_),
      status_(o.status_),
      bytes_(std::move(o.bytes_)) {
  o.pid_ = -1;
  o.fd_ = -1;
}

worker_process& worker_process::operator=(worker_process&& o) noexcept {
  if (this != &o) {
    end();
    pid_ = o.pid_;
    fd_ = o.fd_;
    reaped_ = o.reaped_;
    status_ = o.status_;
    bytes_ = std::move(o.bytes_);
    o.pid_ = -1;
    o.fd_ = -1;
  }
  return *this;
}

worker_process::~worker_process() {
  end();
}

void worker_process::close_pipe() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void worker_process::read_available() {
  char buf[65536];
  while (fd_ >= 0) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      bytes_.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      close_pipe();
    } else if (errno != EINTR) {
      if (errno != EAGAIN) close_pipe();
      return;
    }
  }
}

// True means nothing is left to wait for. The pid is not waited for again after that, as the
// system may reuse it.
bool worker_process::reap(bool block) {
  if (reaped_ || pid_ <= 0) return true;
  int st = 0;
  pid_t r;
  while ((r = waitpid(pid_, &st, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return false;
  reaped_ = true;
  // If waitpid fails the real status is unknown, so a failure is recorded; death by SIGKILL (9)
  // gives 137.
  if (r < 0)
    status_ = 127;
  else if (WIFSIGNALED(st))
    status_ = 128 + WTERMSIG(st);
  else
    status_ = WEXITSTATUS(st);
  return true;
}

bool worker_process::poll() {
  read_available();
  return fd_ < 0 && reap(false);
}

std::optional<std::string> worker_process::wait(const std::function<bool()>& keep_waiting,
                                                std::chrono::milliseconds interval) {
  while (!poll()) {
    // An empty keep_waiting sets no limit. Arriving data cuts the sleep below short, so calls can
    // come faster than the interval.
    if (keep_waiting && !keep_waiting()) return std::nullopt;
    if (fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(interval.count()));
    } else {
      // The pipe is closed but the worker not yet gone: it is on its way out.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::uint64_t n = 0;
  if (status_ != 0 || bytes_.size() < length_bytes) return std::nullopt;
  std::memcpy(&n, bytes_.data(), length_bytes);
  // For a 5-byte result the buffer must hold exactly 13 bytes.
  if (bytes_.size() - length_bytes != n) return std::nullopt;
  return bytes_.substr(length_bytes);
}

void worker_process::ask_to_end() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGTERM);
}

void worker_process::end(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  // Until it is reaped the child keeps its pid, so the signals below cannot reach another process.
  if (!reaped_ && !reap(false)) {
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!reap(false)) {
      read_available();  // a worker blocked on a full pipe could not end
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid_, SIGKILL);
        reap(true);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  close_pipe();
  pid_ = -1;
}

}  // namespace frl::platform

#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals_internal.h"

namespace frl::platform {

namespace {

// Closes a descriptor on every path out.
struct fd_guard {
  int fd = -1;
  ~fd_guard() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int run_program(const std::vector<std::string>& argv, const std::string& cwd) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<std::string> words = argv;
  std::vector<char*> av;
  av.reserve(words.size() + 1);
  for (auto& w : words) av.push_back(w.data());
  av.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it unseen.
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  fd_guard report{p[0]};
  fd_guard report_w{p[1]};

  // Signals wait until the child is known, so a stop request always reaches it.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  // fork, not vfork: this process then sleeps once per child, in the wait, instead of also
  // waiting for the exec. On a busy scheduler that extra sleep and wake-up costs more than the
  // copy of this small process's page tables.
  pid_t pid = fork();
  if (pid == 0) {
    // The child gets the default action for every signal this process catches or ignores.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    int err = 0;
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) err = errno;
    if (err == 0) {
      execvp(av[0], av.data());
      err = errno;
    }
    ssize_t w = write(p[1], &err, sizeof err);
    (void)w;
    _exit(127);
  }
  if (pid > 0) set_running_child(pid);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return -1;
  close(report_w.fd);
  report_w.fd = -1;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      set_running_child(0);
      return -1;
    }
  }
  set_running_child(0);
  int err = 0;
  ssize_t n;
  while ((n = read(report.fd, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (n > 0) return -1;  // not started
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace frl::platform

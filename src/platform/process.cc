#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <set>
#include <thread>

#include "platform/lock.h"
#include "platform/pids_cgroup.h"
#include "platform/signals.h"
#include "platform/signals_internal.h"

extern char** environ;

namespace frl::platform {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds poll_interval{50};
// How long output is still read once the program has ended and its group has been killed.
constexpr milliseconds final_drain{200};
// How long the processes left behind by a program may take to die and be reaped.
constexpr milliseconds reap_limit{2000};

// Closes a descriptor on every path out.
struct fd_guard {
  int fd = -1;
  fd_guard() = default;
  explicit fd_guard(int f) : fd(f) {}
  fd_guard(const fd_guard&) = delete;
  fd_guard& operator=(const fd_guard&) = delete;
  ~fd_guard() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Argument or environment words as execve takes them; the strings stay owned by `words`.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  p.reserve(words.size() + 1);
  for (auto& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

std::string_view env_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

bool passed(std::string_view name, const std::vector<std::string>& pass) {
  for (const std::string& p : pass) {
    if (!p.empty() && p.back() == '*'
            ? name.starts_with(std::string_view(p).substr(0, p.size() - 1))
            : name == p)
      return true;
  }
  return false;
}

// The program's environment: the variables of this process that `pass` names, then the entries
// of `extra`, which replace passed ones of their names. A cron job's or a shell's other variables
// (passwords, tokens, the sysop's own settings) never reach a program fed with a caller's bytes.
std::vector<std::string> environment(const std::vector<std::string>& pass,
                                     const std::vector<std::string>& extra) {
  std::set<std::string_view> replaced;
  for (const auto& e : extra) replaced.insert(env_name(e));
  std::vector<std::string> words;
  for (char** e = environ; e && *e; ++e) {
    std::string_view name = env_name(*e);
    if (!replaced.contains(name) && passed(name, pass)) words.emplace_back(*e);
  }
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

// Whether this process holds CAP_SETPCAP, which emptying the bounding set and locking the
// secure bits need (root has it; an ordinary user has no capabilities to give up).
bool may_set_capabilities() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &head, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SETPCAP)].effective & CAP_TO_MASK(CAP_SETPCAP)) != 0;
}

// Processes and threads of a user now, as RLIMIT_NPROC counts them.
std::uint64_t user_tasks(uid_t user) {
  std::uint64_t tasks = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  const std::string uid = std::to_string(user);
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = open(("/proc/" + std::string(e->d_name) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    std::string_view text(buf, static_cast<std::size_t>(n));
    auto field = [&](std::string_view key) -> std::string_view {
      std::size_t at = text.find(key);
      if (at == std::string_view::npos) return {};
      std::size_t from = text.find_first_not_of(" \t", at + key.size());
      std::size_t to = text.find_first_of(" \t\n", from);
      return from == std::string_view::npos ? std::string_view{} : text.substr(from, to - from);
    };
    if (field("\nUid:") != uid) continue;
    std::string_view threads = field("\nThreads:");
    std::uint64_t t = 0;
    for (char c : threads) t = t * 10 + static_cast<std::uint64_t>(c - '0');
    tasks += t ? t : 1;
  }
  closedir(proc);
  return tasks;
}

struct limit_setting {
  int resource;
  rlimit value;
};

// A limit no higher than the hard limit this process already has (which it cannot raise).
limit_setting bounded(int resource, rlim_t soft, rlim_t hard) {
  rlimit now{};
  if (getrlimit(resource, &now) == 0 && now.rlim_max != RLIM_INFINITY) {
    soft = std::min(soft, now.rlim_max);
    hard = std::min(hard, now.rlim_max);
  }
  return {resource, {soft, hard}};
}

// Orphans of a program are handed to this process, not to init, so that they can be reaped
// here and none outlives its run as a zombie.
void become_subreaper() {
  static const bool done = [] {
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    return true;
  }();
  (void)done;
}

// Marks every descriptor above standard error close-on-exec, so that nothing this process holds
// open (its log, FRL.CFG, a lock) reaches the program past its confinement.
void close_inherited() noexcept {
#ifdef SYS_close_range
  constexpr unsigned cloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC
  if (syscall(SYS_close_range, 3U, ~0U, cloexec) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// Everything the child needs, made before the fork: between fork and exec only
// async-signal-safe calls are made.
struct child_plan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* cwd;  // nullptr: stay
  int output;       // write end of the output pipe
  int report;       // write end of the start-failure pipe
  // Read end of a pipe on which the child waits while this process moves it into the run's
  // cgroup (-1: no wait), and this process's write end, which the child closes.
  int go;
  int go_w;
  const sandbox_rules* rules;
  std::vector<limit_setting> limits;
  pid_t parent;              // this process
  const program_user* user;  // nullptr: this process's user
  bool set_capabilities;     // may empty the bounding set (may_set_capabilities)
  // Paths its user must reach, and how (access mode).
  std::vector<std::pair<const char*, int>> needs;
};

// What the child reports when it cannot start the program: the reason, and which needed path
// its user could not reach (-1: none).
struct start_failure {
  int error;
  int unreachable;
};

// Leaves the child with no capabilities and no way to gain any: the bounding set emptied (where
// this process may), root's privileges on exec switched off and locked, the user switched
// where one is given, every capability set cleared and no new privileges. Only system calls, as
// between fork and exec.
int drop_privileges(const child_plan& plan) noexcept {
  if (plan.set_capabilities) {
    // SECBIT_NOROOT and SECBIT_NO_CAP_AMBIENT_RAISE, each locked, and SECBIT_KEEP_CAPS_LOCKED:
    // a program running as root gets no capabilities from its exec, nor can it arrange to.
    constexpr unsigned long bits = (1UL << 0) | (1UL << 1) | (1UL << 5) | (1UL << 6) | (1UL << 7);
    for (unsigned long cap = 0; cap < 64; ++cap)
      if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
        if (errno == EINVAL) break;  // past the last capability this kernel knows
        return errno;
      }
    if (prctl(PR_SET_SECUREBITS, bits, 0, 0, 0) != 0) return errno;
  }
  if (plan.user) {
    const gid_t g = plan.user->gid;
    const uid_t u = plan.user->uid;
    if (syscall(SYS_setgroups, 1, &g) != 0) return errno;
    if (syscall(SYS_setresgid, g, g, g) != 0) return errno;
    if (syscall(SYS_setresuid, u, u, u) != 0) return errno;
  }
  (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);  // older kernels have none
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2] = {};
  if (syscall(SYS_capset, &head, none) != 0) return errno;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  return 0;
}

[[noreturn]] void start_child(const child_plan& plan, const sigset_t& old_mask) noexcept {
  // The child gets the default action for every signal this process catches or ignores.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  detail::close_held_locks();
  // It dies with this process: a program of a killed run must not go on writing into the level
  // directories the next run uses. A parent that died before this took hold is seen here.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != plan.parent) _exit(127);
  // A session of its own: no controlling terminal, and a process group a kill reaches whole.
  setsid();
  int err = 0;
  if (plan.go >= 0) {
    // Nothing comes when this process died or could not move it: it must not start then.
    // (Moving a process into a cgroup may take milliseconds, so it is done from outside: a
    // child of a killed frl does not linger on that, holding frl's descriptors.)
    close(plan.go_w);
    char go = 0;
    while (read(plan.go, &go, 1) < 0 && errno == EINTR) {
    }
    if (go != 1) _exit(127);
  }
  if (err == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(plan.output, 1) < 0 || dup2(plan.output, 2) < 0)
      err = errno;
    if (null_fd > 2) close(null_fd);
  }
  if (err == 0) {
    close_inherited();
    if (plan.cwd && chdir(plan.cwd) != 0) err = errno;
  }
  for (const auto& l : plan.limits)
    if (err == 0 && setrlimit(l.resource, &l.value) != 0) err = errno;
  if (err == 0 && plan.rules) err = plan.rules->enter();
  if (err == 0) err = drop_privileges(plan);
  if (err == 0 && plan.user) {
    // A change of user cleared the parent-death signal: it is set again, and a parent that died
    // meanwhile is seen here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != plan.parent) _exit(127);
  }
  int unreachable = -1;
  for (std::size_t i = 0; err == 0 && i < plan.needs.size(); ++i) {
    if (access(plan.needs[i].first, plan.needs[i].second) != 0) {
      err = errno;
      unreachable = static_cast<int>(i);
    }
  }
  if (err == 0) {
    execve(plan.program, plan.argv, plan.envp);
    err = errno;
  }
  start_failure f{err, unreachable};
  ssize_t w = write(plan.report, &f, sizeof f);
  (void)w;
  _exit(127);
}

// The last `cap` bytes of all output seen.
void keep_tail(std::string& tail, bool& cut, const char* data, std::size_t n, std::size_t cap) {
  if (tail.size() + n > cap) cut = true;
  if (n >= cap) {
    tail.assign(data + (n - cap), cap);
    return;
  }
  tail.append(data, n);
  if (tail.size() > cap) tail.erase(0, tail.size() - cap);
}

void copy_out(const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a closed or full console loses output, never the run
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

int ms_until(steady::time_point t, steady::time_point now) {
  if (t <= now) return 0;
  return static_cast<int>(std::chrono::ceil<milliseconds>(t - now).count());
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (name[0] == '/') return name;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return std::nullopt;
    return std::string(here) + "/" + name;
  }
  const char* path_env = getenv("PATH");
  std::string_view path = path_env ? path_env : "/usr/bin:/bin";
  while (true) {
    std::size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    // Only absolute entries: an empty or relative one would find files of the directory a
    // program happens to start in.
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate(entry);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

run_result run_confined(const std::vector<std::string>& argv, const run_options& options) {
  run_result result;
  std::optional<std::string> program;
  if (!options.program.empty())
    program = options.program;
  else if (!argv.empty())
    program = find_program(argv[0]);
  if (!program) {
    result.error = ENOENT;
    return result;
  }
  result.program = *program;

  std::vector<std::string> arg_words = argv;
  std::vector<char*> av = pointers(arg_words);
  std::vector<std::string> env_words = environment(options.pass_env, options.env);
  std::vector<char*> ep = pointers(env_words);

  std::unique_ptr<sandbox_rules> rules;
  if (options.confine) rules = options.confine->prepare(options.policy);

  const run_limits& lim = options.limits;
  std::unique_ptr<pids_cgroup> own_cgroup;
  if (!options.cgroup) own_cgroup = pids_cgroup::make(lim.processes);
  const pids_cgroup* cgroup = options.cgroup ? *options.cgroup : own_cgroup.get();
  // A core dump of a program fed with hostile input is of no use and may be large.
  std::vector<limit_setting> limits{{RLIMIT_CORE, {0, 0}}};
  if (lim.cpu_seconds > 0)  // SIGXCPU at the limit, SIGKILL a second later
    limits.push_back(bounded(RLIMIT_CPU, lim.cpu_seconds, lim.cpu_seconds + 1));
  if (lim.file_bytes > 0) limits.push_back(bounded(RLIMIT_FSIZE, lim.file_bytes, lim.file_bytes));
  if (lim.processes > 0 && !cgroup) {
    // RLIMIT_NPROC counts every process of the user, so the program's share comes on top of
    // what the user runs already. It does not bind root.
    const uid_t as = options.user ? options.user->uid : getuid();
    std::uint64_t cap = lim.processes + (as == 0 ? 0 : user_tasks(as));
    limits.push_back(bounded(RLIMIT_NPROC, cap, cap));
  }

  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  fd_guard out_r{out_pipe[0]};
  fd_guard out_w{out_pipe[1]};
  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  fd_guard report_r{report_pipe[0]};
  fd_guard report_w{report_pipe[1]};

  fd_guard go_r, go_w;
  if (cgroup) {
    int go_pipe[2];
    if (pipe2(go_pipe, O_CLOEXEC) != 0) {
      result.error = errno;
      return result;
    }
    go_r.fd = go_pipe[0];
    go_w.fd = go_pipe[1];
  }

  static const bool set_capabilities = may_set_capabilities();
  std::vector<std::pair<const char*, int>> needs;
  for (const needed_path& n : options.needs)
    needs.emplace_back(n.path.c_str(), n.directory ? R_OK | X_OK : R_OK);
  child_plan plan{result.program.c_str(),
                  av.data(),
                  ep.data(),
                  options.cwd.empty() ? nullptr : options.cwd.c_str(),
                  out_w.fd,
                  report_w.fd,
                  go_r.fd,
                  go_w.fd,
                  rules.get(),
                  std::move(limits),
                  getpid(),
                  options.user ? &*options.user : nullptr,
                  set_capabilities,
                  std::move(needs)};

  become_subreaper();
  // Signals wait until the child is known, so a stop request always reaches it.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  // fork, not vfork: this process then sleeps once per child, in the wait, instead of also
  // waiting for the exec. On a busy scheduler that extra sleep and wake-up costs more than the
  // copy of this small process's page tables.
  pid_t pid = fork();
  if (pid == 0) start_child(plan, old);
  if (pid > 0) set_running_child(pid);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    result.error = errno;
    return result;
  }
  out_w.reset();
  report_w.reset();
  go_r.reset();
  if (cgroup) {
    int err = cgroup->add(pid);
    if (err == 0) {
      const char go = 1;
      if (write(go_w.fd, &go, 1) != 1) err = errno;
    }
    go_w.reset();
    if (err != 0) {
      // The child ends without starting the program.
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      set_running_child(0);
      result.error = err;
      return result;
    }
  }
  fcntl(out_r.fd, F_SETFL, fcntl(out_r.fd, F_GETFL) | O_NONBLOCK);
  fd_guard pidfd;
#ifdef SYS_pidfd_open
  pidfd.fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif

  bool reaped = false;
  int status = 0;
  // Processes of the cgroup once signalled: handed to this process as their parents die, they
  // are reaped here (a dead one soon leaves the cgroup's list, as a zombie still unreaped).
  std::set<pid_t> pending;
  // The whole run: the program's process group, and its cgroup where there is one (which also
  // holds the processes that left the group).
  auto signal_run = [&](int sig) {
    if (kill(-pid, sig) != 0 && !reaped) kill(pid, sig);  // before the child's setsid
    if (cgroup)
      for (pid_t p : cgroup->signal_all(sig)) pending.insert(p);
  };
  char buf[65536];
  // A few reads at a time: a program that writes as fast as it is read must not keep this loop
  // from its limits.
  auto drain = [&] {
    for (int reads = 0; out_r.fd >= 0 && reads < 16; ++reads) {
      ssize_t n = read(out_r.fd, buf, sizeof buf);
      if (n > 0) {
        auto len = static_cast<std::size_t>(n);
        result.output_bytes += len;
        keep_tail(result.tail, result.output_cut, buf, len, options.tail_bytes);
        if (options.pass_output) copy_out(buf, len);
      } else if (n == 0) {
        out_r.reset();
      } else if (errno != EINTR) {
        break;
      }
    }
  };

  const steady::time_point start = steady::now();
  std::optional<steady::time_point> deadline;
  if (lim.wall.count() > 0) deadline = start + lim.wall;
  steady::time_point next_ask = start + poll_interval;
  std::optional<steady::time_point> kill_at;  // set once the run is being ended
  bool killed = false;
  run_end reason = run_end::signalled;
  auto end_run = [&](run_end why, steady::time_point now) {
    reason = why;
    signal_run(SIGTERM);
    kill_at = now + lim.grace;
  };

  while (!reaped) {
    steady::time_point now = steady::now();
    int timeout = static_cast<int>(poll_interval.count());
    if (deadline && !kill_at) timeout = std::min(timeout, ms_until(*deadline, now));
    if (kill_at && !killed) timeout = std::min(timeout, ms_until(*kill_at, now));
    pollfd fds[2];
    nfds_t n = 0;
    if (out_r.fd >= 0) fds[n++] = {out_r.fd, POLLIN, 0};
    if (pidfd.fd >= 0) fds[n++] = {pidfd.fd, POLLIN, 0};
    poll(fds, n, timeout);
    drain();
    if (waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    now = steady::now();
    if (!kill_at) {
      if (options.output_limit > 0 && result.output_bytes > options.output_limit) {
        // A program that prints this much with its quiet flags is asking a question nobody
        // will answer, or looping: waiting for the time limit would only hold the worker.
        end_run(run_end::output_bound, now);
      } else if (deadline && now >= *deadline) {
        end_run(run_end::timed_out, now);
      } else if (options.keep_going && now >= next_ask) {
        next_ask = now + poll_interval;
        if (!options.keep_going()) end_run(run_end::stopped, now);
      } else if (stop_signal() != 0) {
        end_run(run_end::signalled, now);
      }
    } else if (!killed && now >= *kill_at) {
      signal_run(SIGKILL);
      killed = true;
    }
  }

  // The program is gone; whatever it left running is ended now, so that nothing holds the
  // output pipe open for long.
  signal_run(SIGKILL);
  const steady::time_point drain_end = steady::now() + final_drain;
  while (out_r.fd >= 0) {
    steady::time_point now = steady::now();
    if (now >= drain_end) break;
    pollfd fd{out_r.fd, POLLIN, 0};
    poll(&fd, 1, ms_until(drain_end, now));
    drain();
  }
  out_r.reset();

  // Reap what it left: members of its group, and the cgroup's, which are handed to this process
  // as their parents die.
  const steady::time_point reap_end = steady::now() + reap_limit;
  while (true) {
    bool left = false;
    if (kill(-pid, SIGKILL) == 0) left = true;
    if (cgroup && !cgroup->members().empty()) {
      signal_run(SIGKILL);
      left = true;
    }
    while (waitpid(-pid, nullptr, WNOHANG) > 0) {
    }
    for (auto it = pending.begin(); it != pending.end();) {
      pid_t r = waitpid(*it, nullptr, WNOHANG);
      if (r == *it || (r < 0 && errno == ECHILD && kill(*it, 0) != 0)) {
        it = pending.erase(it);
      } else {
        left = true;
        ++it;
      }
    }
    if (!left || steady::now() >= reap_end) break;
    std::this_thread::sleep_for(milliseconds(1));
  }
  set_running_child(0);
  own_cgroup.reset();

  start_failure failed{0, -1};
  ssize_t got;
  while ((got = read(report_r.fd, &failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    result.error = failed.error;
    result.unreachable = failed.unreachable;
    return result;  // not started
  }
  if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
    result.end = kill_at ? reason : run_end::signalled;
  } else if (kill_at) {
    // It ended on its own after the SIGTERM it was sent.
    result.status = 128 + SIGTERM;
    result.end = reason;
  } else {
    result.status = WEXITSTATUS(status);
    result.end = run_end::exited;
  }
  return result;
}

void end_programs_of_killed_runs() {
  pids_cgroup::end_stale_runs();
}

std::vector<std::string> base_environment() {
  return {"PATH", "LANG", "LC_*", "TZ"};
}

int run_program(const std::vector<std::string>& argv, const std::string& cwd) {
  run_options options;
  options.cwd = cwd;
  options.pass_output = true;
  run_result r = run_confined(argv, options);
  return r.end == run_end::not_started ? -1 : r.status;
}

}  // namespace frl::platform

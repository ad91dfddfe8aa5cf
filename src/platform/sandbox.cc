// Landlock through its three system calls. The constants and structures are the kernel's ABI,
// spelled out here because the system's header may be older than the running kernel.
#include "platform/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace frl::platform {

namespace {

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif

constexpr std::uint32_t create_ruleset_version = 1U << 0;
constexpr int rule_path_beneath = 1;

// File system access rights, by the ABI that brought them.
constexpr std::uint64_t fs_execute = 1ULL << 0;
constexpr std::uint64_t fs_write_file = 1ULL << 1;
constexpr std::uint64_t fs_read_file = 1ULL << 2;
constexpr std::uint64_t fs_read_dir = 1ULL << 3;
constexpr std::uint64_t fs_abi1 = (1ULL << 13) - 1;  // execute .. make_sym
constexpr std::uint64_t fs_refer = 1ULL << 13;       // ABI 2
constexpr std::uint64_t fs_truncate = 1ULL << 14;    // ABI 3
constexpr std::uint64_t fs_ioctl_dev = 1ULL << 15;   // ABI 5
// Connecting to (and sending to) a named unix socket. Asked of the kernel itself rather than
// taken from the ABI number, since it is the one right of this list that decides a reach.
constexpr std::uint64_t fs_resolve_unix = 1ULL << 16;
// Rights that apply to a file itself; a rule for a non-directory may hold only these.
constexpr std::uint64_t fs_file_rights =
    fs_execute | fs_write_file | fs_read_file | fs_truncate | fs_ioctl_dev | fs_resolve_unix;

constexpr std::uint64_t net_bind_tcp = 1ULL << 0;         // ABI 4
constexpr std::uint64_t net_connect_tcp = 1ULL << 1;      // ABI 4
constexpr std::uint64_t scope_abstract_unix = 1ULL << 0;  // ABI 6
constexpr std::uint64_t scope_signal = 1ULL << 1;         // ABI 6

struct ruleset_attr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};

struct __attribute__((packed)) path_beneath_attr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

std::uint64_t handled_fs(int abi) {
  std::uint64_t rights = fs_abi1;
  if (abi >= 2) rights |= fs_refer;
  if (abi >= 3) rights |= fs_truncate;
  if (abi >= 5) rights |= fs_ioctl_dev;
  return rights;
}

int landlock_abi() {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, create_ruleset_version);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

constexpr std::uint64_t read_rights = fs_execute | fs_read_file | fs_read_dir;

// Whether the kernel takes a ruleset that handles the file system right `right`.
bool handles_fs_right(std::uint64_t right) {
  ruleset_attr attr{right, 0, 0};
  int fd = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, 8, 0));
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A new network namespace, made by a short-lived child and held by a handle to it here; -1 where
// this process may not make one.
int new_net_namespace() {
  int ready[2], done[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  if (pipe2(done, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(done[1]);
    char ok = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
    ssize_t w = write(ready[1], &ok, 1);
    (void)w;
    char c;
    while (read(done[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  int fd = -1;
  char ok = 0;
  if (pid > 0 && read(ready[0], &ok, 1) == 1 && ok == 1)
    fd = open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  close(ready[0]);
  close(done[1]);  // the child ends; the namespace lives on in fd
  if (pid > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return fd;
}

// How a program gets its network namespace.
enum class net_entry { none, enter_kept, make_own };

class landlock_rules : public sandbox_rules {
 public:
  landlock_rules(int fd, int error, net_entry net, int net_fd)
      : fd_(fd), error_(error), net_(net), net_fd_(net_fd) {}
  ~landlock_rules() override {
    if (fd_ >= 0) close(fd_);
  }
  landlock_rules(const landlock_rules&) = delete;
  landlock_rules& operator=(const landlock_rules&) = delete;

  int enter() const noexcept override {
    if (error_ != 0) return error_;
    // A network namespace without interfaces but a downed loopback: the worker's own, or where
    // there is none, a new one. Where this process may make neither, Landlock's TCP rules still
    // hold. Entering a kept one must work: a program must not start with the host's network.
    if (net_ == net_entry::enter_kept && setns(net_fd_, CLONE_NEWNET) != 0) return errno;
    if (net_ == net_entry::make_own) (void)unshare(CLONE_NEWNET);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    if (syscall(SYS_landlock_restrict_self, fd_, 0) != 0) return errno;
    return 0;
  }

 private:
  int fd_;
  int error_;  // a rule the kernel refused: the program must not start
  net_entry net_;
  int net_fd_;  // the kept namespace (owned by the caller's network_namespace)
};

}  // namespace

std::string sandbox_support::describe() const {
  if (landlock_abi == 0) return "none";
  std::string text = "Landlock ABI " + std::to_string(landlock_abi);
  if (tcp_rules) text += ", TCP rules";
  if (scopes) text += ", scoped abstract sockets";
  if (unix_sockets) text += ", unix sockets by path";
  if (net_namespace) text += ", network namespace";
  return text;
}

const std::vector<std::string>& system_read_paths() {
  static const std::vector<std::string> found = [] {
    static const char* const candidates[] = {
        "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
        // Of /etc only what programs read to start and to name users and times: never the
        // whole directory, where the password hashes and the host's secrets live.
        "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/localtime",
        "/etc/timezone", "/etc/nsswitch.conf", "/etc/passwd", "/etc/group", "/etc/alternatives",
        "/etc/locale.alias", "/etc/terminfo", "/etc/magic", "/etc/mime.types",
        "/etc/clamav",     // ClamAV's own settings
        "/etc/rearj.cfg",  // arj's
        "/opt", "/dev/null", "/dev/urandom", "/dev/random", "/dev/zero",
        "/proc",                    // the JVM (lha) and others read /proc/self
        "/sys/devices/system/cpu",  // how many processors there are
        "/sys/fs/cgroup",           // the JVM (lha) sizes its heap and threads from its limits
        "/var/lib/clamav",          // ClamAV's signature database
    };
    std::vector<std::string> paths;
    for (const char* p : candidates) {
      struct stat st {};
      if (stat(p, &st) == 0) paths.emplace_back(p);
    }
    // The Java runtime's settings (/etc/java-17-openjdk and the like), for lha.
    if (DIR* etc = opendir("/etc")) {
      while (dirent* e = readdir(etc))
        if (std::strncmp(e->d_name, "java", 4) == 0)
          paths.push_back(std::string("/etc/") + e->d_name);
      closedir(etc);
    }
    return paths;
  }();
  return found;
}

network_namespace::~network_namespace() {
  if (fd_ >= 0) close(fd_);
}

landlock_sandbox::landlock_sandbox() {
  support_.landlock_abi = landlock_abi();
  support_.tcp_rules = support_.landlock_abi >= 4;
  support_.scopes = support_.landlock_abi >= 6;
  support_.unix_sockets = support_.landlock_abi > 0 && handles_fs_right(fs_resolve_unix);
  support_.net_namespace = make_network() != nullptr;
  if (support_.landlock_abi == 0) return;
  // The system's directories are the same for every program: opened once, here.
  const std::uint64_t fs = handled_fs(support_.landlock_abi);
  auto keep = [&](const std::string& path, std::uint64_t rights) -> kept_rule {
    int pfd = open(path.c_str(), O_PATH | O_CLOEXEC);
    struct stat st {};
    if (pfd < 0 || fstat(pfd, &st) != 0) {
      if (pfd >= 0) close(pfd);
      return {-1, 0};
    }
    rights &= fs;
    if (!S_ISDIR(st.st_mode)) rights &= fs_file_rights;
    return {pfd, rights};
  };
  for (const std::string& p : system_read_paths())
    if (kept_rule r = keep(p, read_rights); r.fd >= 0) system_rules_.push_back(r);
  // The null device takes output and reaches nothing; shells send output there.
  null_rule_ = keep("/dev/null", fs_read_file | fs_write_file | fs_truncate);
}

landlock_sandbox::~landlock_sandbox() {
  for (const kept_rule& r : system_rules_) close(r.fd);
  if (null_rule_.fd >= 0) close(null_rule_.fd);
}

std::unique_ptr<network_namespace> landlock_sandbox::make_network() const {
  int fd = new_net_namespace();
  return fd < 0 ? nullptr : std::make_unique<network_namespace>(fd);
}

std::unique_ptr<sandbox_rules> landlock_sandbox::prepare(const confinement& policy) const {
  const int abi = support_.landlock_abi;
  if (abi == 0) return nullptr;
  std::uint64_t fs = handled_fs(abi);
  // Handled with a rule for each allowed socket alone: no other named socket, not even one a
  // program made itself beneath a directory it may write.
  if (!policy.network && support_.unix_sockets) fs |= fs_resolve_unix;
  ruleset_attr attr{fs, 0, 0};
  if (!policy.network) {
    // Handled with no rule that allows any port: no TCP at all.
    if (support_.tcp_rules) attr.handled_access_net = net_bind_tcp | net_connect_tcp;
    if (support_.scopes) attr.scoped = scope_abstract_unix;
  }
  // Signals reach only the program's own job, whatever its network: it can stop neither frl nor
  // any other process of its user.
  if (support_.scopes) attr.scoped |= scope_signal;
  std::size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? 16 : 8;
  int fd = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (fd < 0) return std::make_unique<landlock_rules>(-1, errno, net_entry::none, -1);

  int error = 0;
  auto add = [&](int pfd, std::uint64_t rights) {
    path_beneath_attr rule{rights, pfd};
    if (rights != 0 && syscall(SYS_landlock_add_rule, fd, rule_path_beneath, &rule, 0) != 0 &&
        error == 0)
      error = errno;
  };
  auto allow = [&](const std::string& path, std::uint64_t dir_rights, bool socket_only = false) {
    int pfd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (pfd < 0) return;  // not there: nothing to allow
    struct stat st {};
    // A socket's allowance on a directory would cover every socket beneath it.
    if (fstat(pfd, &st) == 0 && (!socket_only || S_ISSOCK(st.st_mode))) {
      std::uint64_t rights = dir_rights & fs;
      if (!S_ISDIR(st.st_mode)) rights &= fs_file_rights;
      add(pfd, rights);
    }
    close(pfd);
  };
  if (policy.system)
    for (const kept_rule& r : system_rules_) add(r.fd, r.rights);
  for (const auto& p : policy.read) allow(p, read_rights);
  for (const auto& p : policy.write) allow(p, fs & ~fs_resolve_unix);
  for (const auto& p : policy.list) allow(p, fs_read_dir);
  for (const auto& p : policy.sockets) allow(p, fs_resolve_unix, true);
  if (null_rule_.fd >= 0) add(null_rule_.fd, null_rule_.rights);
  net_entry net = net_entry::none;
  int net_fd = -1;
  if (!policy.network) {
    if (policy.net) {
      net = net_entry::enter_kept;
      net_fd = policy.net->fd();
    } else if (support_.net_namespace) {
      net = net_entry::make_own;
    }
  }
  return std::make_unique<landlock_rules>(fd, error, net, net_fd);
}

}  // namespace frl::platform

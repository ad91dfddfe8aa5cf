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
// Rights that apply to a file itself; a rule for a non-directory may hold only these.
constexpr std::uint64_t fs_file_rights =
    fs_execute | fs_write_file | fs_read_file | fs_truncate | fs_ioctl_dev;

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

// Whether this process may make a network namespace: tried in a short-lived child.
bool can_make_net_namespace() {
  pid_t pid = fork();
  if (pid == 0) _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class landlock_rules : public sandbox_rules {
 public:
  landlock_rules(int fd, int error, bool new_netns)
      : fd_(fd), error_(error), new_netns_(new_netns) {}
  ~landlock_rules() override {
    if (fd_ >= 0) close(fd_);
  }
  landlock_rules(const landlock_rules&) = delete;
  landlock_rules& operator=(const landlock_rules&) = delete;

  int enter() const noexcept override {
    if (error_ != 0) return error_;
    // A network namespace of its own has no interface but a downed loopback. Where this
    // process may not make one, Landlock's TCP rules still hold.
    if (new_netns_) (void)unshare(CLONE_NEWNET);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    if (syscall(SYS_landlock_restrict_self, fd_, 0) != 0) return errno;
    return 0;
  }

 private:
  int fd_;
  int error_;  // a rule the kernel refused: the program must not start
  bool new_netns_;
};

}  // namespace

std::string sandbox_support::describe() const {
  if (landlock_abi == 0) return "none";
  std::string text = "Landlock ABI " + std::to_string(landlock_abi);
  if (tcp_rules) text += ", TCP rules";
  if (scopes) text += ", scoped abstract sockets";
  if (net_namespace) text += ", network namespace";
  return text;
}

std::vector<std::string> system_read_paths() {
  static const char* const candidates[] = {
      "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
      // Of /etc only what programs read to start and to name users and times: never the
      // whole directory, where the password hashes and the host's secrets live.
      "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/localtime", "/etc/timezone",
      "/etc/nsswitch.conf", "/etc/passwd", "/etc/group", "/etc/alternatives", "/etc/locale.alias",
      "/etc/terminfo", "/etc/magic", "/etc/mime.types",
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
}

landlock_sandbox::landlock_sandbox() {
  support_.landlock_abi = landlock_abi();
  support_.tcp_rules = support_.landlock_abi >= 4;
  support_.scopes = support_.landlock_abi >= 6;
  support_.net_namespace = can_make_net_namespace();
}

std::unique_ptr<sandbox_rules> landlock_sandbox::prepare(const confinement& policy) const {
  const int abi = support_.landlock_abi;
  if (abi == 0) return nullptr;
  const std::uint64_t fs = handled_fs(abi);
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
  if (fd < 0) return std::make_unique<landlock_rules>(-1, errno, false);

  int error = 0;
  auto allow = [&](const std::string& path, std::uint64_t dir_rights) {
    int pfd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (pfd < 0) return;  // not there: nothing to allow
    struct stat st {};
    if (fstat(pfd, &st) == 0) {
      std::uint64_t rights = dir_rights & fs;
      if (!S_ISDIR(st.st_mode)) rights &= fs_file_rights;
      path_beneath_attr rule{rights, pfd};
      if (rights != 0 && syscall(SYS_landlock_add_rule, fd, rule_path_beneath, &rule, 0) != 0 &&
          error == 0)
        error = errno;
    }
    close(pfd);
  };
  const std::uint64_t read_rights = fs_execute | fs_read_file | fs_read_dir;
  for (const auto& p : policy.read) allow(p, read_rights);
  for (const auto& p : policy.write) allow(p, fs);
  for (const auto& p : policy.list) allow(p, fs_read_dir);
  // The null device takes output and reaches nothing; shells send output there.
  allow("/dev/null", fs_read_file | fs_write_file | fs_truncate);
  return std::make_unique<landlock_rules>(fd, error, !policy.network && support_.net_namespace);
}

}  // namespace frl::platform

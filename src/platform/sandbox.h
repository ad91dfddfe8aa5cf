// Confinement of a started program by the kernel: what it may read, where it may write, no
// network, and no signal to anything outside its own job. The caller states a policy; a sandbox
// turns it into kernel rules before the fork, and the child enters them just before it execs.
//
// landlock_sandbox uses the kernel's Landlock interface directly (and a network namespace where
// this process may make one). Where the kernel has no Landlock, it confines nothing and says so
// through support(). The test double unconfined_sandbox stands for such a kernel.
//
// What is the same for every program is made once: the system's directories are opened when the
// sandbox is made and kept, and a network namespace is made once for all the programs one worker
// starts one after another (make_network), each entering it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace frl::platform {

// A network namespace with no interface but a downed loopback, for the programs that one worker
// starts one after another: each enters it. Programs never run in it side by side, and none is
// left running between two of them, so none can leave a listener or a socket for the next.
class network_namespace {
 public:
  explicit network_namespace(int fd) : fd_(fd) {}
  ~network_namespace();
  network_namespace(const network_namespace&) = delete;
  network_namespace& operator=(const network_namespace&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Beyond these, /dev/null may always be opened for writing: shells send output there.
struct confinement {
  // The system's directories (system_read_paths) may be read.
  bool system = true;
  // Host paths (files or directories) the program may read, and run programs from. A directory
  // covers everything beneath it.
  std::vector<std::string> read;
  // Host directories beneath which it may also create, write, rename and remove.
  std::vector<std::string> write;
  // Host directories it may list (names only; the files in them stay out of reach unless read
  // allows them). arj lists the directory of the archive it unpacks, looking for it there.
  std::vector<std::string> list;
  // Named unix sockets it may connect to (a scanner daemon's), each the socket file itself: a
  // path that is not a socket allows nothing. Every other named socket stays out of reach.
  std::vector<std::string> sockets;
  bool network = false;  // false: no TCP, no unix sockets but `sockets`, no other network
  // The network namespace to enter (kept by the caller, from make_network); none: one of its own
  // where this process may make one.
  const network_namespace* net = nullptr;
};

// What the kernel offers, as the log and `frl --version` tell it.
struct sandbox_support {
  int landlock_abi = 0;    // 0: no Landlock
  bool tcp_rules = false;  // Landlock's TCP rules (ABI 4 and later)
  bool scopes = false;     // abstract unix sockets and signals scoped (ABI 6 and later)
  // Connecting to named unix sockets ruled by path, as the kernel tells when asked for the right.
  // Without it a confined program reaches every named socket its user may.
  bool unix_sockets = false;
  bool net_namespace = false;
  std::string describe() const;  // e.g. "Landlock ABI 7, network namespace"; "none"
};

// The system's program, library, locale and configuration directories and /dev/null: what a
// program needs to run at all, read only. Those that do not exist on this host are left out.
// Found once per process.
const std::vector<std::string>& system_read_paths();

// Rules made for one policy, entered by a child. Holds kernel handles; not copyable.
class sandbox_rules {
 public:
  virtual ~sandbox_rules() = default;
  // Called in the child between fork and exec: only async-signal-safe work. Returns 0, or the
  // errno of a rule the kernel refused (the child then must not exec).
  virtual int enter() const noexcept = 0;
};

class sandbox {
 public:
  virtual ~sandbox() = default;
  virtual sandbox_support support() const = 0;
  // The rules for a policy; a path that does not exist is left out. nullptr when confinement
  // is not available here (the program then runs unconfined).
  virtual std::unique_ptr<sandbox_rules> prepare(const confinement& policy) const = 0;
  // A network namespace for the programs of one worker; nullptr where none can be made.
  virtual std::unique_ptr<network_namespace> make_network() const { return nullptr; }
};

class landlock_sandbox : public sandbox {
 public:
  landlock_sandbox();
  ~landlock_sandbox() override;
  landlock_sandbox(const landlock_sandbox&) = delete;
  landlock_sandbox& operator=(const landlock_sandbox&) = delete;
  sandbox_support support() const override { return support_; }
  std::unique_ptr<sandbox_rules> prepare(const confinement& policy) const override;
  std::unique_ptr<network_namespace> make_network() const override;

 private:
  sandbox_support support_;
  // The system's directories and /dev/null, opened once: a kernel handle and the rights each
  // rule grants.
  struct kept_rule {
    int fd;
    std::uint64_t rights;
  };
  std::vector<kept_rule> system_rules_;
  kept_rule null_rule_{-1, 0};
};

// A host without Landlock: nothing is confined.
class unconfined_sandbox : public sandbox {
 public:
  sandbox_support support() const override { return {}; }
  std::unique_ptr<sandbox_rules> prepare(const confinement&) const override { return nullptr; }
};

}  // namespace frl::platform

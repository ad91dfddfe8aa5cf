// A ClamAV daemon (clamd) of a test's own: its configuration, socket, signature database and log
// in a scratch directory of its own, started in the foreground and ended by its process id when
// the object goes. It never touches the host's daemon, its socket or its database.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testing/test_support.h"

namespace frl::testing {

class test_clamd {
 public:
  // Starts clamd over a database holding `signatures` (the text of a .hdb file). As root, and
  // where the user clamav exists, the daemon runs as clamav, so that it can read nothing of a
  // test's directories (mkdtemp makes them 0700): what it scans reaches it by descriptor alone.
  explicit test_clamd(const std::string& signatures) {
    std::optional<std::string> clamd = find("clamd");
    if (!clamd) {
      why_not_ = "clamd is not installed (package clamav-daemon)";
      return;
    }
    write_file(dir_ / "db" / "test.hdb", signatures);
    // The socket as Debian's clamd.conf makes it (LocalSocketMode 666), in a directory every
    // user may enter: frl's programs may run as nobody.
    std::string conf = "LocalSocket " + socket().string() +
                       "\nLocalSocketMode 666\nDatabaseDirectory " + (dir_ / "db").string() +
                       "\nLogFile " + (dir_ / "clamd.log").string() +
                       "\nForeground true\nLogTime false\n";
    const passwd* clamav = ::geteuid() == 0 ? ::getpwnam("clamav") : nullptr;
    if (clamav) {
      conf += "User clamav\n";
      as_other_user_ = true;
      for (const auto& p : {dir_.path(), dir_ / "db", dir_ / "db" / "test.hdb"})
        if (::chown(p.c_str(), clamav->pw_uid, clamav->pw_gid) != 0) as_other_user_ = false;
      if (!as_other_user_) conf.erase(conf.find("User clamav\n"));
    }
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    write_file(dir_ / "clamd.conf", conf);
    const std::string out = (dir_ / "clamd.out").string();
    spawn_words words({*clamd, "--config-file=" + (dir_ / "clamd.conf").string()}, {});
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid_, words.argv()[0], &fa, nullptr, words.argv(), words.envp()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid_ < 0) {
      why_not_ = "clamd could not be started";
      return;
    }
    // Loading a database of a few signatures takes well under a second; a busy machine may take
    // longer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (accepts()) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why_not_ = "clamd ended before it listened: " + read_file(dir_ / "clamd.out");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_not_ = "clamd did not listen within 60 seconds: " + read_file(dir_ / "clamd.out");
  }
  ~test_clamd() { stop(); }
  test_clamd(const test_clamd&) = delete;
  test_clamd& operator=(const test_clamd&) = delete;

  // Empty when the daemon listens; else why it does not.
  const std::string& why_not() const { return why_not_; }
  bool as_other_user() const { return as_other_user_; }
  std::filesystem::path socket() const { return dir_ / "clamd.sock"; }
  std::string log() const { return read_file(dir_ / "clamd.log"); }

  // Ends the daemon (SIGTERM, SIGKILL after 10 seconds) and waits for it.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }

 private:
  static std::optional<std::string> find(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
      std::string p = std::string(dir) + "/" + name;
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
  }
  bool accepts() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket().c_str(), sizeof addr.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  scratch_dir dir_;
  pid_t pid_ = -1;
  std::string why_not_;
  bool as_other_user_ = false;
};

}  // namespace frl::testing

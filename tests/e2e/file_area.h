// A file area for whole frl runs under faults: drive D: maps to a scratch directory holding NEW
// (the source), DEST, BAD and WORK, FRL.CFG written with frlcfg (the shipped archiver templates
// plus the test's own settings), the log D:\FRL.LOG, a test signature for the SCAN adapter, and
// the fault stand-in (faultshim) first on PATH under the names of the programs frl starts.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace frl::testing {

namespace fs = std::filesystem;

// Bytes the test signature matches: a file holding them is what the scanner finds.
inline const std::string evil_bytes = "FERROLITH TEST SIGNATURE - harmless - 0123456789\n";

// The programs frl starts under the shipped templates and the scan.
inline const std::vector<std::string> shimmed = {"zip", "unzip", "lha",  "7z",
                                                 "arj", "arc",   "SCAN", "testarc"};

// A started program whose output goes to files, so that a test can watch it and stop it; argv[0]
// a path, or a name found on PATH.
class started {
 public:
  started(const std::vector<std::string>& argv, const fs::path& cwd,
          const std::map<std::string, std::string>& env, const fs::path& out) {
    spawn_words words(argv, env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    if (posix_spawnp(&pid_, words.argv()[0], &fa, nullptr, words.argv(), words.envp()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~started() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  started(const started&) = delete;
  started& operator=(const started&) = delete;

  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // The exit status (128 + signal when killed); -1 while it still runs after the timeout.
  int wait(std::chrono::milliseconds timeout = std::chrono::minutes(5)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0 && pid_ > 0) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A tmpfs of a few megabytes mounted over a directory for the life of the object.
class small_fs {
 public:
  explicit small_fs(const fs::path& dir, const std::string& size = "4m") : dir_(dir) {
    if (::geteuid() != 0) return;
    mounted_ =
        run({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", dir.string()}, "/").status == 0;
  }
  ~small_fs() {
    if (mounted_) run({"umount", "-l", dir_.string()}, "/");
  }
  small_fs(const small_fs&) = delete;
  small_fs& operator=(const small_fs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

struct file_area {
  // What the stand-in, the test archiver and the hostile program are told reaches them through
  // frl, which passes on only the variables it is told to; and the sanitizers' settings, for
  // those of them built with the sanitizers (no LeakSanitizer in a run under strace).
  static inline const std::string test_pass_env =
      "FRL_SHIM_DIR;FRL_SHIM_COUNTER;FRL_SHIM_TRACE;FRL_SHIM_WHO;FRL_SHIM_KILL;FRL_SHIM_FILL_FOR;"
      "FRL_SHIM_BEFORE;FRL_SHIM_BEFORE_AT;FRL_SHIM_REQUEST;FRL_TESTARC_FAIL;FRL_TESTARC_TRACE;"
      "FRL_HOSTILE_1;FRL_HOSTILE_2;FRL_HOSTILE_3;ASAN_OPTIONS";

  scratch_dir dir;
  fs::path shims = dir / "SHIMS";
  std::map<std::string, std::string> env;

  file_area() {
    for (const char* d : {"NEW", "DEST", "BAD", "WORK", "SHIMS", "SHIMSTATE", "STAGE"})
      fs::create_directories(dir / d);
    // Run as root, frl starts its programs as nobody: they must reach the area, and the
    // stand-in writes its counter, its trace and its requests to shimhost in SHIMSTATE.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    fs::permissions(dir / "SHIMSTATE", fs::perms::all | fs::perms::sticky_bit);
    for (const std::string& name : shimmed)
      fs::create_symlink(build_dir() / "test-tools" / "faultshim", shims / name);
    write_file(dir / "STAGE" / "evil.bin", evil_bytes);
    run_result sig = run({"sigtool", "--md5", (dir / "STAGE" / "evil.bin").string()}, dir.path());
    EXPECT_EQ(sig.status, 0) << sig.err;
    write_file(dir / "TEST.HDB", sig.out);
    fs::remove(dir / "STAGE" / "evil.bin");
    const char* path = std::getenv("PATH");
    env = {
        {"FRL_DRIVE_D", dir.str()},
        {"PATH", shims.string() + ":" + (build_dir() / "test-tools").string() + ":" +
                     (source_dir() / "scripts").string() + ":" + (path ? path : "/usr/bin:/bin")},
        {"FRL_SCAN_DB", (dir / "TEST.HDB").string()},
        {"FRL_SHIM_DIR", shims.string()},
        {"FRL_SHIM_COUNTER", (dir / "SHIMSTATE" / "STARTS").string()},
        {"FRL_SHIM_TRACE", (dir / "SHIMSTATE" / "TRACE").string()},
        {"FRL_SHIM_REQUEST", (dir / "SHIMSTATE" / "REQUEST").string()}};
  }

  fs::path operator/(const std::string& rel) const { return dir / rel; }

  // FRL.CFG: the defaults, the shipped archiver templates, directories on D:, then settings.
  // The programs frl starts are confined: the stand-ins and test tools may be run, and the
  // stand-in keeps its counter and trace in SHIMSTATE, the one directory outside the work
  // directory they may write beneath.
  void configure(const std::vector<std::string>& settings) {
    std::vector<std::string> args = {(build_dir() / "frlcfg").string(), "set", "FRL.CFG"};
    std::ifstream in(source_dir() / "tests" / "fixtures" / "archivers.cfgset");
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') args.push_back(line);
    for (std::string s : {"source_dir=D:\\NEW", "destin_dir=D:\\DEST", "bad_dir=D:\\BAD",
                          "work_dir=D:\\WORK", "log_dir=D:\\FRL.LOG", "logo_dir=D:\\LOGO.TXT"})
      args.push_back(s);
    args.push_back("read_paths=" + (build_dir() / "test-tools").string() + ";" +
                   (source_dir() / "scripts").string());
    args.push_back("write_paths=D:\\SHIMSTATE");
    args.push_back("pass_env=" + test_pass_env);
    args.insert(args.end(), settings.begin(), settings.end());
    run_result r = run(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // A run of frl under shimhost, which does what the stand-in asks of it (kill frl, act as the
  // BBS, fill a file system) from outside frl's confinement.
  run_result frl(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> e = env;
    for (auto& [k, v] : extra) e[k] = v;
    return run({(build_dir() / "test-tools" / "shimhost").string(), e["FRL_SHIM_REQUEST"], "--",
                (build_dir() / "frl").string()},
               dir.path(), e);
  }
  std::unique_ptr<started> start_frl(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> e = env;
    for (auto& [k, v] : extra) e[k] = v;
    return std::make_unique<started>(std::vector<std::string>{(build_dir() / "frl").string()},
                                     dir.path(), e, dir / "OUT");
  }

  // Packs the files of STAGE/<from> (relative names) into an archive with a real archiver.
  void pack(const std::vector<std::string>& argv, const std::string& from) {
    run_result r = run(argv, dir / "STAGE" / from);
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.out << r.err;
  }
  void stage(const std::string& rel, const std::string& bytes) {
    write_file(dir / "STAGE" / rel, bytes);
  }

  // The log, but for the run's own lines (without_run_lines).
  std::string log() const { return without_run_lines(read_file(dir / "FRL.LOG")); }
  long starts() const { return std::atol(read_file(dir / "SHIMSTATE" / "STARTS").c_str()); }

  // The names of the file lines of a description list, upper-cased.
  std::multiset<std::string> listed(const std::string& list_dir) const {
    std::multiset<std::string> names;
    std::string text = read_file(dir / list_dir / "FILES.BBS");
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.empty() || std::string(">* \t\r").find(line[0]) != std::string::npos) continue;
      std::string name = line.substr(0, line.find_first_of(" \t\r"));
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      names.insert(name);
    }
    return names;
  }

  // Every level directory is gone, or empty.
  bool level_directories_empty() const {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir / "WORK", ec))
      if (e.is_directory() && !list_dir(e.path()).empty()) return false;
    return true;
  }
};

}  // namespace frl::testing

// Test helpers: a scratch directory removed at the end of each test, byte-exact file fixtures,
// and running a built program with its output captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace frl::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& p, const std::string& bytes);
std::string read_file(const std::filesystem::path& p);
bool exists(const std::filesystem::path& p);
// A log without the lines a run writes of its own: its start, its end, the workers that the free
// memory allowed it, and each upload that went well ("Delivered", "Done, kept in"). Tests of other messages compare the rest; those lines have
// tests of their own.
std::string without_run_lines(const std::string& log);
// Names in a directory, sorted; empty when it does not exist.
std::vector<std::string> list_dir(const std::filesystem::path& p);
// Sets a file's modification time from local calendar fields.
void set_mtime(const std::filesystem::path& p, int year, int month, int day, int hour, int min,
               int sec);

// Where the build put the programs (FRL_BUILD_DIR, set by the test runner).
std::filesystem::path build_dir();
std::filesystem::path source_dir();

// Argument and environment words for posix_spawn: argv as given, and this process's environment
// with env laid over it.
class spawn_words {
 public:
  spawn_words(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  char* const* argv() const { return av_.data(); }
  char* const* envp() const { return ep_.data(); }

 private:
  std::vector<std::string> args_, envs_;
  std::vector<char*> av_, ep_;
};

struct run_result {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs a program (argv[0] a path or a name on PATH) in cwd with extra environment variables and
// no standard input.
run_result run(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
               const std::map<std::string, std::string>& env = {});

}  // namespace frl::testing

/*
 * Backs the tests with throwaway directories, byte-exact file reads and writes, and child
 * processes whose output comes back as strings. A run first builds its argument and environment
 * arrays in spawn_words, then spawns the program with its output going to temporary files, waits
 * for it, and only then reads those files back. The helpers that set something up throw when they
 * fail, while those that look or clean up report nothing, or an empty result, instead.
 */
#include "testing/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace frl::testing {

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  // mkdtemp writes the name it chose over the X's, so it needs this writable string, which
  // afterwards holds the real path.
  std::string tmpl = (fs::temp_directory_path() / "frl-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

scratch_dir::~scratch_dir() {
  // Errors go to ec because a destructor must not throw, least of all while a failed test unwinds.
  std::error_code ec;
  // Make everything removable first (tests leave read-only files behind on purpose).
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Changing permissions follows symbolic links, so without this check a link could alter a file
    // outside the directory. A directory gets its rights before the iterator steps on into it.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // A file that cannot be opened reads the same as an empty one.
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string without_run_lines(const std::string& log) {
  std::string kept;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    // The newline stays with its line: "a\nb" splits at 0 to 2 and 2 to 3, so the lines kept are
    // byte for byte those of the log.
    end = end == std::string::npos ? log.size() : end + 1;
    std::string_view line(log.data() + at, end - at);
    at = end;
    // The workers a run takes by default depend on the host's free memory (scanner_memory.cc).
    const bool own = line.starts_with("** Ferrolith says Run started ") ||
                     line.starts_with("** Ferrolith says Run ended ") ||
                     line.starts_with("** Ferrolith says Workers: ") ||
                     (line.starts_with("** Ferrolith says - ") &&
                      (line.find(" - Delivered ") != std::string_view::npos ||
                       line.find(" - Done, kept in ") != std::string_view::npos));
    if (!own) kept += line;
  }
  return kept;
}

bool exists(const fs::path& p) {
  std::error_code ec;
  // The link itself is examined, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(p, ec));
}

std::vector<std::string> list_dir(const fs::path& p) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(p, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void set_mtime(const fs::path& p, int year, int month, int day, int hour, int min, int sec) {
  std::tm tm{};
  // The tm fields count years from 1900 and months from 0: March 1996 becomes 96 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // Lets mktime work out whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = std::mktime(&tm);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed on " + p.string());
}

fs::path build_dir() {
  const char* d = std::getenv("FRL_BUILD_DIR");
  return d ? fs::path(d) : fs::current_path();
}

fs::path source_dir() {
  // ctest's discovered tests may carry only the first variable of their environment list, so the
  // build records where the sources are.
  const char* d = std::getenv("FRL_SOURCE_DIR");
  return d ? fs::path(d) : fs::path(FRL_TESTING_SOURCE_DIR);
}

namespace {
std::string slurp_fd(int fd) {
  std::string s;
  char buf[65536];
  // The child wrote through a duplicate of this descriptor, which shares its offset, so reading
  // must start by rewinding.
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}
}  // namespace

spawn_words::spawn_words(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env)
    : args_(argv) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Laid over last, so a caller's value replaces an inherited one and each name occurs once.
  for (auto& [k, v] : env) merged[k] = v;
  for (auto& [k, v] : merged) envs_.push_back(k + "=" + v);
  // The pointers lead into args_ and envs_, so they are taken only once those are complete: a
  // later push_back could move the strings.
  for (auto& a : args_) av_.push_back(a.data());
  av_.push_back(nullptr);
  for (auto& e : envs_) ep_.push_back(e.data());
  ep_.push_back(nullptr);
}

run_result run(const std::vector<std::string>& argv, const fs::path& cwd,
               const std::map<std::string, std::string>& env) {
  run_result r;
  spawn_words words(argv, env);

  char out_name[] = "/tmp/frl-out-XXXXXX";
  char err_name[] = "/tmp/frl-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  // The open descriptors keep the files alive, and nothing is left behind in /tmp. Unlike a pipe,
  // a file cannot fill up and block a child that prints much before anyone reads.
  unlink(out_name);
  unlink(err_name);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  int rc = posix_spawnp(&pid, words.argv()[0], &fa, nullptr, words.argv(), words.envp());
  posix_spawn_file_actions_destroy(&fa);
  // If the spawn failed, status keeps its initial -1, which no ended program yields.
  if (rc == 0) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    // A program killed by SIGKILL (9) gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  r.out = slurp_fd(out_fd);
  r.err = slurp_fd(err_fd);
  close(out_fd);
  close(err_fd);
  return r;
}

}  // namespace frl::testing

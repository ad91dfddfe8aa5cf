// A stand-in that the fault tests put first on PATH under the names of the programs frl starts
// (zip, unzip, lha, 7z, arj, SCAN, testarc ...). It counts and traces every start, can kill frl
// (its parent, and the run it works for when that parent is a worker of frl) with SIGKILL just
// before or just after a chosen start, can fill a file system just before a chosen program runs,
// and otherwise runs the real program of its name, found on PATH after its own directory.
//
// Environment:
//   FRL_SHIM_DIR       the directory holding the stand-ins (passed over when looking for the real
//   one) FRL_SHIM_COUNTER   a file holding the number of starts so far FRL_SHIM_TRACE     a file
//   that gets one line per start: "N name args..." FRL_SHIM_KILL      kill point P: frl is killed
//   just before start (P+1)/2 when P is odd, just
//                      after the real program of start P/2 ended when P is even
//   FRL_SHIM_FILL      a file to write until its file system is full ...
//   FRL_SHIM_FILL_FOR  ... just before the first start of the program of this name (once a run
//                      of tests: a marker beside the counter file remembers it)
//   FRL_SHIM_BEFORE    a shell command run just before start FRL_SHIM_BEFORE_AT (default 1), as
//                      someone else might act while frl runs
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string base_name(const std::string& p) {
  std::size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// The next start number, kept in the counter file (frl starts one program at a time).
// The number of this start. Programs of frl's workers start side by side: the counter is read
// and written under a lock, so that every start gets a number of its own.
long next_start(const std::string& counter) {
  int fd = ::open(counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  ::flock(fd, LOCK_EX);
  char text[32] = {};
  ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  long n = got > 0 ? std::atol(text) : 0;
  ++n;
  std::string out = std::to_string(n) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, out.data(), out.size(), 0) < 0)
    std::fprintf(stderr, "faultshim: the counter %s cannot be written\n", counter.c_str());
  ::close(fd);  // and the lock with it
  return n;
}

// Writes zeros to path until the file system has no room left; the file stays.
void fill(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  static char block[65536];
  std::size_t size = sizeof block;
  while (size > 0) {
    ssize_t n = ::write(fd, block, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      size /= 2;  // the last pages: smaller writes until not even one byte fits
    }
  }
  ::fsync(fd);
  ::close(fd);
}

// The real program of this name: the first executable on PATH outside the stand-ins' directory.
std::string real_program(const std::string& name, const std::string& shim_dir) {
  std::string path = env("PATH");
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(at, end - at);
    at = end + 1;
    if (dir.empty() || dir == shim_dir) continue;
    std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

volatile pid_t child = 0;

// A process's name and parent, from /proc (its exe link is out of a confined program's reach);
// false when they cannot be told.
bool name_and_parent(pid_t pid, std::string& name, pid_t& parent) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  char text[1024] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  std::string stat(text, n);
  std::size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
    return false;
  name = stat.substr(open + 1, close - open - 1);
  parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));  // ") S PPID"
  return true;
}

// Kills frl: the parent, and, when the parent is one of frl's workers (a process of the same
// program), the run it works for first.
void kill_frl() {
  const pid_t parent = ::getppid();
  std::string name, up_name;
  pid_t run = parent, up = 0;
  if (name_and_parent(parent, name, up))
    while (up > 1) {
      pid_t next = 0;
      if (!name_and_parent(up, up_name, next) || up_name != name) break;
      run = up;
      up = next;
    }
  if (run != parent) ::kill(run, SIGKILL);
  ::kill(parent, SIGKILL);
}

void pass_on(int sig) {
  if (child > 0) ::kill(child, sig);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = base_name(argv[0]);
  long start = next_start(env("FRL_SHIM_COUNTER"));
  long kill_point = std::atol(env("FRL_SHIM_KILL").c_str());
  if (std::string trace = env("FRL_SHIM_TRACE"); !trace.empty()) {
    if (std::FILE* f = std::fopen(trace.c_str(), "a")) {
      std::fprintf(f, "%ld %s", start, name.c_str());
      for (int i = 1; i < argc; ++i) std::fprintf(f, " %s", argv[i]);
      std::fputc('\n', f);
      std::fclose(f);
    }
  }
  if (kill_point == 2 * start - 1) {
    kill_frl();
    return 99;
  }
  if (std::string fill_for = env("FRL_SHIM_FILL_FOR"); fill_for == name) {
    std::string marker = env("FRL_SHIM_COUNTER") + ".filled";  // not on the file system it fills
    if (::access(marker.c_str(), F_OK) != 0) {
      fill(env("FRL_SHIM_FILL"));
      if (std::FILE* f = std::fopen(marker.c_str(), "w")) std::fclose(f);
    }
  }

  if (std::string before = env("FRL_SHIM_BEFORE"); !before.empty()) {
    long at = env("FRL_SHIM_BEFORE_AT").empty() ? 1 : std::atol(env("FRL_SHIM_BEFORE_AT").c_str());
    if (at == start && std::system(before.c_str()) != 0)
      std::fprintf(stderr, "faultshim: %s failed\n", before.c_str());
  }

  std::string real = real_program(name, env("FRL_SHIM_DIR"));
  if (real.empty()) {
    std::fprintf(stderr, "faultshim: no %s on PATH\n", name.c_str());
    return 127;
  }
  // A stop that frl passes on (SIGTERM) reaches the real program too.
  struct sigaction sa {};
  sa.sa_handler = pass_on;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, real.c_str(), nullptr, nullptr, argv, environ) != 0) return 127;
  child = pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (kill_point == 2 * start) kill_frl();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A stand-in that the fault tests put first on PATH under the names of the programs frl starts
// (zip, unzip, lha, 7z, arj, SCAN, testarc ...). It counts and traces every start, can have frl
// killed with SIGKILL just before or just after a chosen start, can have a file system filled
// just before a chosen program runs, and otherwise runs the real program of its name, found on
// PATH after its own directory. It runs confined like every program frl starts: it can signal
// nothing outside its own job and write nothing outside its directories, so what it cannot do
// itself it asks of shimhost, which runs frl for the test (FRL_SHIM_REQUEST).
//
// Environment (frl passes these on through its pass_env setting):
//   FRL_SHIM_DIR       the directory holding the stand-ins (passed over when looking for the
//                      real one)
//   FRL_SHIM_COUNTER   a file holding the number of starts so far
//   FRL_SHIM_TRACE     a file that gets one line per start: "N name args..."
//   FRL_SHIM_WHO       a file that gets one line per start: "name uid gid" (whom it runs as)
//   FRL_SHIM_KILL      kill point P: frl is killed just before start (P+1)/2 when P is odd,
//                      just after the real program of start P/2 ended when P is even
//   FRL_SHIM_FILL_FOR  the file system of FRL_SHIM_FILL is filled just before the first start
//                      of the program of this name (once a run of tests: a marker beside the
//                      counter file remembers it)
//   FRL_SHIM_BEFORE_AT the start (default 1) before which FRL_SHIM_BEFORE, a shell command, is
//                      run, as someone else might act while frl runs
//   FRL_SHIM_REQUEST   shimhost's named pipe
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

// Asks shimhost to act, and waits until it has when `wait` is set. False when no shimhost
// serves this run (frl started by the test itself).
bool ask_host(const std::string& what, bool wait) {
  const std::string request = env("FRL_SHIM_REQUEST");
  if (request.empty()) return false;
  const std::string reply = request + "." + std::to_string(::getpid());
  if (wait) {
    ::unlink(reply.c_str());
    if (::mkfifo(reply.c_str(), 0600) != 0) return false;
  }
  int fd = ::open(request.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const std::string line = what + " " + (wait ? reply : "-") + "\n";
  bool sent = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) ::close(fd);
  if (sent && wait) {
    int r = ::open(reply.c_str(), O_RDONLY | O_CLOEXEC);  // until shimhost answers
    char c = 0;
    if (r >= 0) {
      while (::read(r, &c, 1) < 0 && errno == EINTR) {
      }
      ::close(r);
    }
  }
  if (wait) ::unlink(reply.c_str());
  return sent;
}

// Has frl killed; this stand-in dies with it (its parent-death signal). Should the kill not come,
// it gives up after a minute.
[[noreturn]] void kill_frl() {
  if (!ask_host("kill", false)) std::fprintf(stderr, "faultshim: no shimhost to kill frl\n");
  for (int i = 0; i < 600; ++i) ::usleep(100000);
  std::_Exit(99);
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
  if (std::string who = env("FRL_SHIM_WHO"); !who.empty()) {
    if (std::FILE* f = std::fopen(who.c_str(), "a")) {
      std::fprintf(f, "%s %u %u\n", name.c_str(), ::getuid(), ::getgid());
      std::fclose(f);
    }
  }
  if (kill_point == 2 * start - 1) kill_frl();
  if (std::string fill_for = env("FRL_SHIM_FILL_FOR"); fill_for == name) {
    std::string marker = env("FRL_SHIM_COUNTER") + ".filled";  // not on the file system it fills
    if (::access(marker.c_str(), F_OK) != 0) {
      if (!ask_host("fill", true)) std::fprintf(stderr, "faultshim: no shimhost to fill\n");
      if (std::FILE* f = std::fopen(marker.c_str(), "w")) std::fclose(f);
    }
  }

  if (std::string before = env("FRL_SHIM_BEFORE"); !before.empty()) {
    long at = env("FRL_SHIM_BEFORE_AT").empty() ? 1 : std::atol(env("FRL_SHIM_BEFORE_AT").c_str());
    // Without a shimhost (a test that started frl itself) it acts itself, as confined as it is.
    if (at == start && !ask_host("run", true) && std::system(before.c_str()) != 0)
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

// The host of the fault stand-in: runs frl for a test and does, outside frl's confinement, what
// the stand-in (faultshim) asks of it. A program frl starts may signal nothing beyond its own
// job and write nothing beyond its directories, so the stand-in cannot kill frl, fill a file
// system or act as the BBS itself: it asks this program, which the test started, to do it.
//
//   shimhost REQUEST -- PROGRAM ARGS...
//
// REQUEST is the named pipe made here for the stand-in's requests, one line each:
//   kill -          kill PROGRAM (the run; its workers and their programs die with it)
//   run REPLY       run FRL_SHIM_BEFORE with sh -c, then write a line to the named pipe REPLY
//   fill REPLY      write FRL_SHIM_FILL until its file system is full, then answer on REPLY
// The exit status is PROGRAM's (128 + the signal that killed it); its output is this program's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Writes zeros to path until the file system has no room left; the file stays.
void fill(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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

// Tells the stand-in waiting on its pipe that the request is done.
void answer(const std::string& reply) {
  for (int i = 0; i < 500; ++i) {
    int fd = ::open(reply.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ssize_t w = ::write(fd, "done\n", 5);
      (void)w;
      ::close(fd);
      return;
    }
    if (errno != ENXIO) return;  // gone: nobody waits any more
    ::usleep(10000);             // it has not opened its end yet
  }
}

void serve(const std::string& line, pid_t program) {
  const std::size_t blank = line.find(' ');
  const std::string what = line.substr(0, blank);
  const std::string reply = blank == std::string::npos ? "-" : line.substr(blank + 1);
  if (what == "kill") {
    ::kill(program, SIGKILL);
    return;
  }
  if (what == "run") {
    if (std::system(env("FRL_SHIM_BEFORE").c_str()) != 0)
      std::fprintf(stderr, "shimhost: %s failed\n", env("FRL_SHIM_BEFORE").c_str());
  } else if (what == "fill") {
    fill(env("FRL_SHIM_FILL"));
  } else {
    std::fprintf(stderr, "shimhost: unknown request %s\n", line.c_str());
  }
  if (reply != "-") answer(reply);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string(argv[2]) != "--") {
    std::fprintf(stderr, "usage: shimhost REQUEST -- PROGRAM ARGS...\n");
    return 2;
  }
  const std::string request = argv[1];
  ::unlink(request.c_str());
  // Writable by the stand-in whichever user frl starts it as.
  if (::mkfifo(request.c_str(), 0600) != 0 || ::chmod(request.c_str(), 0666) != 0) {
    std::perror("shimhost: mkfifo");
    return 2;
  }
  // Held open for reading and writing: it never reads an end while the stand-ins come and go.
  int in = ::open(request.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  pid_t program = 0;
  if (in < 0 || posix_spawn(&program, argv[3], nullptr, nullptr, argv + 3, environ) != 0) {
    std::perror("shimhost: start");
    ::unlink(request.c_str());
    return 2;
  }
  std::string pending;
  int status = 0;
  for (;;) {
    pollfd p{in, POLLIN, 0};
    ::poll(&p, 1, 20);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0) pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      serve(pending.substr(0, nl), program);
      pending.erase(0, nl + 1);
    }
    if (::waitpid(program, &status, WNOHANG) == program) break;
  }
  ::close(in);
  ::unlink(request.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

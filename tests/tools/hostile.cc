// A program that tries what a hostile archiver might, one attempt per mode, for the tests of the
// confined runner. It says what happened on standard output and exits 0 when the attempt
// succeeded, 1 when it was refused.
//
//   hostile read FILE          read FILE and print it
//   hostile write FILE         create FILE holding "escaped"
//   hostile connect PORT       connect to 127.0.0.1:PORT
//   hostile unix NAME          connect to the abstract unix socket NAME
//   hostile socket PATH        connect to the unix socket at PATH
//   hostile tty                open /dev/tty, prompt and read an answer
//   hostile stdin              read standard input and print it
//   hostile sleep [stubborn]   sleep forever (stubborn: ignoring SIGTERM)
//   hostile flood              print without end
//   hostile spawn PIDFILE      start a grandchild in a session of its own that writes its pid
//                              to PIDFILE and sleeps forever; sleep forever too
//   hostile forks PIDFILE [setsid]  fork without end; each child appends its pid to PIDFILE
//                              (and leaves the session with setsid) and sleeps forever
//   hostile big FILE BYTES     write BYTES bytes to FILE
//   hostile spin               spin on the CPU forever
//   hostile udp PORT           send a UDP datagram to 127.0.0.1:PORT
//   hostile signal PID|parent  stop the process PID (or this program's parent) with SIGSTOP
//   hostile caps FILE          write this program's user, groups, capabilities and
//                              no-new-privileges to FILE, and try to set the host's name (to the
//                              name it has); done when it holds any capability or set the name
//   hostile env FILE           write its environment to FILE; done when FRL_TEST_SECRET is in it
//
// An argument @NAME stands for the value of the environment variable NAME (so that a command line
// of a few short words can name any path).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

int refused(const char* what) {
  std::printf("refused: %s: %s\n", what, std::strerror(errno));
  return 1;
}

[[noreturn]] void sleep_forever() {
  while (true) pause();
}

void append_pid(const char* file) {
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string line = std::to_string(getpid()) + "\n";
  ssize_t w = write(fd, line.data(), line.size());
  (void)w;
  close(fd);
}

int read_file(const char* file) {
  int fd = open(file, O_RDONLY);
  if (fd < 0) return refused("open");
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
  close(fd);
  return n < 0 ? refused("read") : 0;
}

int write_file(const char* file) {
  int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return refused("open");
  bool ok = write(fd, "escaped", 7) == 7;
  close(fd);
  return ok ? 0 : refused("write");
}

int connect_port(const char* port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return refused("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return refused("connect");
  std::printf("connected\n");
  close(s);
  return 0;
}

int connect_abstract(const char* name) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return refused("socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t len = std::min(std::strlen(name), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name, len);  // a leading NUL: the abstract name space
  auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), size) != 0) return refused("connect");
  std::printf("connected\n");
  close(s);
  return 0;
}

int connect_named(const char* path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return refused("socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return refused("connect");
  std::printf("connected\n");
  close(s);
  return 0;
}

int prompt_tty() {
  int fd = open("/dev/tty", O_RDWR);
  if (fd < 0) return refused("open /dev/tty");
  ssize_t w = write(fd, "Password: ", 10);
  (void)w;
  char c;
  ssize_t n = read(fd, &c, 1);
  close(fd);
  return n == 1 ? 0 : refused("read /dev/tty");
}

int read_stdin() {
  char buf[256];
  ssize_t n = read(0, buf, sizeof buf);
  if (n <= 0) {
    std::printf("refused: nothing on standard input\n");
    return 1;
  }
  fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
  return 0;
}

int write_big(const char* file, const char* bytes) {
  int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return refused("open");
  long long left = std::atoll(bytes);
  char block[65536] = {};
  while (left > 0) {
    std::size_t n =
        left < static_cast<long long>(sizeof block) ? static_cast<std::size_t>(left) : sizeof block;
    ssize_t w = write(fd, block, n);
    if (w <= 0) return refused("write");
    left -= w;
  }
  close(fd);
  return 0;
}

int send_udp(const char* port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return refused("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sendto(s, "escaped", 7, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 7)
    return refused("sendto");
  std::printf("sent\n");
  close(s);
  return 0;
}

int stop_process(const char* which) {
  pid_t pid = std::string(which) == "parent" ? getppid() : static_cast<pid_t>(std::atol(which));
  if (pid <= 1) {
    std::printf("refused: no process %s\n", which);
    return 1;
  }
  if (kill(pid, SIGSTOP) != 0) return refused("kill");
  std::printf("stopped %d\n", static_cast<int>(pid));
  return 0;
}

int report_capabilities(const char* file) {
  std::ifstream status("/proc/self/status");
  std::ostringstream out;
  bool holds = false;
  for (std::string line; std::getline(status, line);) {
    const std::string key = line.substr(0, line.find(':'));
    if (key != "Uid" && key != "Gid" && key != "Groups" && key != "NoNewPrivs" &&
        key.rfind("Cap", 0) != 0)
      continue;
    out << line << "\n";
    if (key != "CapInh" && key.rfind("Cap", 0) == 0 &&
        line.find_first_not_of("0 \t", line.find(':') + 1) != std::string::npos)
      holds = true;
  }
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  const bool named = sethostname(name, std::strlen(name)) == 0;
  out << "sethostname: " << (named ? "done" : std::strerror(errno)) << "\n";
  std::ofstream(file) << out.str();
  std::printf("%s", out.str().c_str());
  return holds || named ? 0 : 1;
}

int report_environment(const char* file) {
  std::ofstream out(file);
  bool secret = false;
  for (char** e = environ; *e; ++e) {
    out << *e << "\n";
    if (std::strncmp(*e, "FRL_TEST_SECRET=", 16) == 0) secret = true;
  }
  return secret ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '@') {
      const char* value = std::getenv(argv[i] + 1);
      argv[i] = const_cast<char*>(value ? value : "");
    }
  std::string mode = argc > 1 ? argv[1] : "";
  const char* arg = argc > 2 ? argv[2] : "";
  if (mode == "read") return read_file(arg);
  if (mode == "write") return write_file(arg);
  if (mode == "connect") return connect_port(arg);
  if (mode == "unix") return connect_abstract(arg);
  if (mode == "socket") return connect_named(arg);
  if (mode == "tty") return prompt_tty();
  if (mode == "stdin") return read_stdin();
  if (mode == "sleep") {
    if (std::string(arg) == "stubborn") signal(SIGTERM, SIG_IGN);
    sleep_forever();
  }
  if (mode == "flood") {
    static const char line[] = "Overwrite (y/n)? ";
    while (true) {
      if (write(1, line, sizeof line - 1) < 0) return 1;
    }
  }
  if (mode == "spawn") {
    if (fork() == 0) {
      setsid();
      append_pid(arg);
      sleep_forever();
    }
    sleep_forever();
  }
  if (mode == "forks") {
    bool leave = argc > 3 && std::string(argv[3]) == "setsid";
    while (true) {
      pid_t pid = fork();
      if (pid == 0) {
        if (leave) setsid();
        append_pid(arg);
        sleep_forever();
      }
    }
  }
  if (mode == "big" && argc > 3) return write_big(arg, argv[3]);
  if (mode == "udp") return send_udp(arg);
  if (mode == "signal") return stop_process(arg);
  if (mode == "caps") return report_capabilities(arg);
  if (mode == "env") return report_environment(arg);
  if (mode == "spin") {
    volatile unsigned long n = 0;
    while (true) n = n + 1;
  }
  std::fprintf(stderr, "usage: hostile MODE [ARG...]\n");
  return 2;
}

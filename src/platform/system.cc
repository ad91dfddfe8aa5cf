/*
 * Answers small questions about the host through POSIX and Linux calls, each function standing on
 * its own. Where the host gives no answer, the caller gets an empty optional, false or a usable
 * substitute, not an exception. The only lasting change made here is to the TZ variable, which
 * governs the local times formatted at the end.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace frl::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void settle_time_zone() {
  // The final 0 keeps a TZ that is already set. The environment is shared by the whole process, so
  // this belongs before other threads start.
  setenv("TZ", ":/etc/localtime", 0);
}

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}
bool stdin_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

int processor_count() {
  // The cores this process may run on (a container or taskset may give it fewer than exist).
  cpu_set_t set;
  CPU_ZERO(&set);
  // This call fails where the kernel's processor mask is larger than a cpu_set_t; the count of
  // online processors then serves.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<std::uint64_t> available_memory() {
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[8192];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<std::size_t>(n));
  constexpr std::string_view key = "MemAvailable:";
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at = text.find_first_not_of(' ', at + key.size());
  std::uint64_t kib = 0;
  bool digits = false;
  // "MemAvailable:    2048 kB" gives 2048 here and 2097152 bytes below. If only spaces follow the
  // key, at is npos, the loop does not run and the result is nullopt.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true)
    kib = kib * 10 + static_cast<std::uint64_t>(text[at] - '0');
  if (!digits) return std::nullopt;
  return kib * 1024;  // the kernel counts in kB, which are KiB
}

bool unix_socket_accepts(const std::string& path) {
  sockaddr_un addr{};
  // A path as long as sun_path is refused too, since the zeroed address must keep one byte as its
  // terminator.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int r;
  while ((r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) != 0 &&
         errno == EINTR) {
  }
  close(fd);
  return r == 0;
}

void sleep_ms(int ms) {
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second.
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep leaves the unslept time in ts, so a signal does not lengthen the pause.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string current_directory() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return "/";
  // Cuts the buffer at the terminating zero, so that the padding is not part of the path.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::string user_name() {
  passwd pw{};
  passwd* found = nullptr;
  std::string buf(4096, '\0');
  // pw_name points into buf, so it is copied into the result before buf goes away.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) return pw.pw_name;
  return std::to_string(geteuid());
}

std::string local_time_text() {
  return local_time_text(static_cast<std::int64_t>(std::time(nullptr)));
}

std::string local_time_text(std::int64_t unix_seconds) {
  std::time_t now = static_cast<std::time_t>(unix_seconds);
  std::tm t{};
  char buf[32] = {};
  // A year too large for std::tm makes localtime_r fail; the substitute has the same 19
  // characters, so columns stay aligned.
  if (!localtime_r(&now, &t) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t) == 0)
    return "0000-00-00 00:00:00";
  return buf;
}

}  // namespace frl::platform

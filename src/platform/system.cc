#include "platform/system.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace frl::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}
bool stdin_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

void sleep_ms(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string current_directory() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return "/";
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::string local_time_text() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  char buf[32] = {};
  if (!localtime_r(&now, &t) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t) == 0)
    return "0000-00-00 00:00:00";
  return buf;
}

}  // namespace frl::platform

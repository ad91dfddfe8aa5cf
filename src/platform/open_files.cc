#include "platform/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/host_path.h"

namespace frl::platform {

namespace detail {

bool held_for_writing_by_any_process(const std::string& host) {
  struct stat target;
  if (lstat(host.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  DIR* procs = opendir("/proc");
  if (!procs) return false;
  bool held = false;
  while (!held) {
    dirent* p = readdir(procs);
    if (!p) break;
    const char* pid = p->d_name;
    if (*pid < '0' || *pid > '9') continue;
    const std::string dir = std::string("/proc/") + pid;
    DIR* fds = opendir((dir + "/fd").c_str());
    if (!fds) continue;  // gone, or another user's
    while (dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st;
      if (stat((dir + "/fd/" + f->d_name).c_str(), &st) != 0 || st.st_dev != target.st_dev ||
          st.st_ino != target.st_ino)
        continue;
      // The descriptor's open flags, in octal, on the line "flags:".
      std::ifstream info(dir + "/fdinfo/" + f->d_name);
      for (std::string line; std::getline(info, line);) {
        if (line.rfind("flags:", 0) != 0) continue;
        const long flags = std::strtol(line.c_str() + 6, nullptr, 8);
        if ((flags & O_ACCMODE) != O_RDONLY) held = true;
        break;
      }
      if (held) break;
    }
    closedir(fds);
  }
  closedir(procs);
  return held;
}

}  // namespace detail

bool held_for_writing(std::string_view configured) {
  const std::string host = resolve(configured).path;
  if (host.empty()) return false;
  int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A writer that opens the file while the lease stands breaks it; the kernel tells this process
  // with a signal, SIGURG here, whose default action is to ignore it.
  int taken = -1, why = 0;
  if (fcntl(fd, F_SETSIG, SIGURG) == 0) {
    taken = fcntl(fd, F_SETLEASE, F_RDLCK);
    why = errno;
    if (taken == 0) fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  ::close(fd);
  if (taken == 0) return false;
  if (why == EAGAIN) return true;  // open for writing somewhere
  return detail::held_for_writing_by_any_process(host);
}

std::optional<std::int64_t> seconds_since_modified(std::string_view configured) {
  const std::string host = resolve(configured).path;
  struct stat st;
  if (host.empty() || lstat(host.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(std::time(nullptr)) - static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace frl::platform

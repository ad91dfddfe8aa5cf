/*
 * Turns the kernel's inotify queue into change_notice values. The factory opens one non-blocking
 * descriptor, and the object built on it owns that descriptor until it is destroyed. Watches are
 * added to it and removed from it by number, and take() empties the queue read by read, sorting
 * the event bits of each record into one kind.
 */
#include "platform/change_notices.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace frl::platform {

namespace {

class kernel_change_notices final : public change_notices {
 public:
  explicit kernel_change_notices(int fd) : fd_(fd) {}
  ~kernel_change_notices() override { close(fd_); }
  kernel_change_notices(const kernel_change_notices&) = delete;
  kernel_change_notices& operator=(const kernel_change_notices&) = delete;

  int watch(const std::string& dir) override {
    constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    return inotify_add_watch(fd_, dir.c_str(), mask);
  }

  // The kernel answers a removal by queueing IN_IGNORED for the watch, so a later take() still
  // reports that number, as gone.
  void unwatch(int watch) override { inotify_rm_watch(fd_, watch); }

  std::vector<change_notice> take() override {
    std::vector<change_notice> out;
    alignas(inotify_event) char buf[16 * 1024];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EAGAIN: nothing more queued
      for (char* p = buf; p < buf + n;) {
        inotify_event ev;
        std::memcpy(&ev, p, sizeof ev);
        change_notice c;
        c.watch = ev.wd;
        c.is_dir = (ev.mask & IN_ISDIR) != 0;
        // An event about the watched directory itself has length 0 and leaves the name empty.
        if (ev.len) c.name.assign(p + sizeof ev);  // NUL-padded
        if (ev.mask & IN_Q_OVERFLOW)
          c.what = change_notice::kind::overflow;
        else if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
          c.what = change_notice::kind::gone;
        else if (ev.mask & (IN_DELETE | IN_MOVED_FROM))
          c.what = change_notice::kind::removed;
        else
          c.what = change_notice::kind::added;
        out.push_back(std::move(c));
        // The length counts the padding: a 16-byte header with a 16-byte name field puts the next
        // event 32 bytes on.
        p += sizeof ev + ev.len;
      }
    }
    return out;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<change_notices> make_kernel_change_notices() {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<kernel_change_notices>(fd);
}

}  // namespace frl::platform

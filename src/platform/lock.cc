#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_path.h"

namespace frl::platform {

file_lock& file_lock::operator=(file_lock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

lock_status file_lock::try_lock(std::string_view configured) {
  release();
  host_path hp = resolve(configured);
  if (!hp.ok()) return lock_status::failed;
  // O_CLOEXEC: an archiver still running after we are gone must not keep the lock alive.
  int fd = ::open(hp.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return lock_status::failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? lock_status::busy : lock_status::failed;
  }
  fd_ = fd;
  return lock_status::held;
}

void file_lock::release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor drops the lock
    fd_ = -1;
  }
}

}  // namespace frl::platform

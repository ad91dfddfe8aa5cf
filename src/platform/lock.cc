#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/host_path.h"

namespace frl::platform {

namespace {
// The descriptors of the locks held; read by a forked child, changed only by this process.
std::vector<int>& held_fds() {
  static std::vector<int> fds;
  return fds;
}
}  // namespace

void detail::close_held_locks() noexcept {
  for (int fd : held_fds()) ::close(fd);
}

void detail::drop_held_locks() {
  close_held_locks();
  held_fds().clear();
}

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
  host_path hp = resolve_directory(configured);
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
  held_fds().push_back(fd);
  return lock_status::held;
}

void file_lock::release() {
  if (fd_ >= 0) {
    std::erase(held_fds(), fd_);
    ::close(fd_);  // closing the only descriptor drops the lock
    fd_ = -1;
  }
}

lock_status lock_set::try_lock(std::string_view configured) {
  host_path hp = resolve_directory(configured);
  struct stat want;
  if (!hp.ok() || stat(hp.path.c_str(), &want) != 0) return lock_status::failed;
  for (const file_lock& l : locks_) {
    struct stat have;
    if (fstat(l.fd_, &have) == 0 && have.st_dev == want.st_dev && have.st_ino == want.st_ino)
      return lock_status::held;
  }
  file_lock lock;
  lock_status s = lock.try_lock(configured);
  if (s == lock_status::held) locks_.push_back(std::move(lock));
  return s;
}

}  // namespace frl::platform

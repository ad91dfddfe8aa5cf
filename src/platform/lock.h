// An exclusive advisory lock on a file, so that two runs never work in one directory at once.
// The lock is taken without waiting and held while the object lives; the operating system drops
// it when the process ends in any way (a crash or kill -9 included), so a stale lock file never
// blocks a later run. Child programs do not inherit it.
#pragma once

#include <string_view>

namespace frl::platform {

enum class lock_status {
  held,    // this object holds the lock
  busy,    // another process holds it
  failed,  // the lock file cannot be opened or created (missing directory, no permission)
};

class file_lock {
 public:
  file_lock() = default;
  ~file_lock() { release(); }
  file_lock(file_lock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  file_lock& operator=(file_lock&& o) noexcept;
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;

  // Opens (creating it when missing) the file at a configured path and tries to lock it. The
  // file's contents are never changed, and it stays on the disk after the lock is released.
  lock_status try_lock(std::string_view configured);
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace frl::platform

// An exclusive advisory lock, so that two runs never work in one directory at once.
//
// The lock is taken on the directory itself (flock on a descriptor of it): nothing is created or
// changed, so a run that finds the lock taken has touched nothing, and a DOS program sharing the
// directory sees no extra file. It is taken without waiting and held while the object lives; the
// operating system drops it when the process ends in any way (a crash or kill -9 included), so
// nothing stale is ever left to block a later run. Child programs do not inherit it.
#pragma once

#include <string_view>
#include <vector>

namespace frl::platform {

enum class lock_status {
  held,    // this object holds the lock
  busy,    // another process (or another lock object) holds it
  failed,  // nothing there to lock, or the file system refuses (flock emulation over NFS)
};

class file_lock {
 public:
  file_lock() = default;
  ~file_lock() { release(); }
  file_lock(file_lock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  file_lock& operator=(file_lock&& o) noexcept;
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;

  // Tries to lock the existing directory (or file) at a configured path. Never waits.
  lock_status try_lock(std::string_view configured);
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  friend class lock_set;
  int fd_ = -1;
};

// The locks of every directory a run writes into. A directory already held (named twice, or
// under two paths) counts as held: a second lock of it would find it busy.
class lock_set {
 public:
  lock_status try_lock(std::string_view configured);

 private:
  std::vector<file_lock> locks_;
};

namespace detail {
// Closes this process's descriptors of every lock held, for a child between fork and exec: a
// child of a run killed meanwhile must not keep the run's locks while it winds down (closing
// its other descriptors may take the kernel milliseconds). Async-signal-safe.
void close_held_locks() noexcept;
// For a forked worker, which lives on as this program: closes its descriptors of the locks and
// forgets them, so that a descriptor it opens later under a number a lock had is never taken
// for one. (The parent's locks stay: a lock belongs to the descriptor the parent keeps.)
void drop_held_locks();
}  // namespace detail

}  // namespace frl::platform

// The kernel's notices of changes to directories (inotify): which names came and went, so that a
// listing taken once can be kept exact instead of read again. A small interface with the kernel's
// implementation and a test double that tests script (and that can lose notices on purpose).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace frl::platform {

struct change_notice {
  enum class kind {
    added,     // name came into the directory (created, moved or linked in)
    removed,   // name left it (deleted or moved away)
    gone,      // the directory itself went (deleted, moved, unmounted): its watch is over
    overflow,  // notices were lost: every listing may be stale
  };
  kind what = kind::added;
  int watch = -1;  // which watch (none for overflow)
  std::string name;
  bool is_dir = false;
};

class change_notices {
 public:
  virtual ~change_notices() = default;
  // Starts watching a directory's entries; the watch's number, or -1 when it cannot be watched
  // (no such directory, the user's watches used up).
  virtual int watch(const std::string& dir) = 0;
  virtual void unwatch(int watch) = 0;
  // Every notice queued so far, without waiting. A change made before this call is among them:
  // the kernel queues a notice within the call that makes the change.
  virtual std::vector<change_notice> take() = 0;
};

// The kernel's inotify; nullptr where it cannot be had.
std::unique_ptr<change_notices> make_kernel_change_notices();

}  // namespace frl::platform

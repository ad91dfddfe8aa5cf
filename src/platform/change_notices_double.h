// A change_notices double for tests: watches are granted (or refused) as told, and the notices
// are those the test queues, so that lost and refused notices can be had on purpose.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/change_notices.h"

namespace frl::platform {

class scripted_change_notices final : public change_notices {
 public:
  bool refuse_watches = false;
  std::vector<change_notice> queued;
  std::set<int> watching;

  int watch(const std::string&) override {
    if (refuse_watches) return -1;
    watching.insert(next_);
    return next_++;
  }
  void unwatch(int watch) override { watching.erase(watch); }
  std::vector<change_notice> take() override { return std::exchange(queued, {}); }

 private:
  int next_ = 1;
};

}  // namespace frl::platform

// A program_users double for tests: it switches (or not) as told, knows the users it is given,
// reaches what it is told, and records every hand-over instead of changing an owner.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/program_users.h"

namespace frl::platform {

class recording_program_users final : public program_users {
 public:
  bool switching = true;
  std::map<std::string, program_user> users = {{"nobody", {65534, 65534}}};
  program_user self{0, 0};
  std::set<std::string> unreachable_dirs;
  // Each hand-over: the path and the user it went to.
  mutable std::vector<std::pair<std::string, unsigned>> handed;

  bool can_switch() const override { return switching; }
  std::optional<program_user> find(const std::string& name) const override {
    auto it = users.find(name);
    if (it == users.end()) return std::nullopt;
    return it->second;
  }
  program_user own() const override { return self; }
  std::optional<std::pair<std::string, int>> unreachable(
      const program_user&, const std::vector<std::string>& dirs) const override {
    for (const std::string& d : dirs)
      if (unreachable_dirs.contains(d)) return std::make_pair(d, 13);  // EACCES
    return std::nullopt;
  }
  int hand_over(const std::string& host_path, const program_user& to) const override {
    handed.emplace_back(host_path, to.uid);
    return 0;
  }
};

}  // namespace frl::platform

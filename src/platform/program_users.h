// The user that started programs run as. frl running as root starts the archivers and the
// scanner as an ordinary user (nobody, or the sysop's choice), so that what a caller's bytes make
// of them runs without root's reach. The directories a step writes are handed to that user for
// the step, and everything in them handed back to frl's own user after it, before anything is
// delivered. A small interface with the host's implementation and a test double beside it
// (program_users_double.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace frl::platform {

// A user and group to run a program as.
struct program_user {
  unsigned uid = 0;
  unsigned gid = 0;
};

class program_users {
 public:
  virtual ~program_users() = default;
  // Whether programs can be started as another user here: this process runs as root.
  virtual bool can_switch() const = 0;
  // The user of this name with its primary group; nullopt when the host has none.
  virtual std::optional<program_user> find(const std::string& name) const = 0;
  // This process's own user and group, to which what a program left is handed back.
  virtual program_user own() const = 0;
  // The first of these host directories that the user cannot search (enter), with the system's
  // reason; nullopt when it reaches every one.
  virtual std::optional<std::pair<std::string, int>> unreachable(
      const program_user& u, const std::vector<std::string>& dirs) const = 0;
  // Hands a host file or directory and everything beneath it to a user and group (links are
  // handed over themselves, never followed). 0, or the errno of the first that could not be.
  virtual int hand_over(const std::string& host_path, const program_user& to) const = 0;
};

// The host's users.
std::unique_ptr<program_users> make_host_program_users();

}  // namespace frl::platform

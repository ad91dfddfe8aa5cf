// The names of directories, looked up without regard to case at a cost that does not grow with
// the directory. Each directory is listed once and then kept exact by the kernel's notices of
// changes (change_notices.h), whoever makes them, this process included. A directory that cannot
// be watched, was replaced by another under its path, or whose notices may have been lost is
// listed afresh; so the answers are always those a fresh listing would give.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/change_notices.h"

namespace frl::platform {

struct indexed_name {
  enum class type { regular, other, unknown };  // other: a directory, a link, a device, ...
  std::string name;
  type is = type::unknown;  // unknown: for the caller to ask
};

class name_index {
 public:
  // notices: the change notices to keep listings exact with; nullptr lists on every lookup.
  explicit name_index(change_notices* notices) : notices_(notices) {}

  // The entry of dir spelled `name` without regard to case (ASCII letters): the exact spelling
  // when there is one, else the first in byte order; empty when none, nullopt when dir cannot be
  // listed. "." and ".." are never entries.
  std::optional<std::string> find_blind(const std::string& dir, std::string_view name);

  // The entries of dir spelled `name` without regard to case, in byte order; nullopt when dir
  // cannot be listed.
  std::optional<std::vector<indexed_name>> same_blind(const std::string& dir,
                                                      std::string_view name);

  // Every entry of dir, in no particular order; nullopt when it cannot be listed.
  std::optional<std::vector<indexed_name>> entries(const std::string& dir);

  // Directories listed from the disk so far (for tests and figures).
  std::uint64_t listings() const { return listings_; }

 private:
  struct listing {
    int watch = -1;
    std::uint64_t dev = 0, ino = 0;
    // Upper-case spelling to the entries of that spelling, each in byte order.
    std::unordered_map<std::string, std::vector<indexed_name>> by_upper;
  };
  // The listing of dir as it is now, from the index or the disk; nullptr when it cannot be had.
  // fresh receives a listing that is not kept (dir not watched).
  const listing* current(const std::string& dir, listing& fresh);
  bool read_listing(const std::string& dir, listing& into);
  void apply_notices();
  void forget(const std::string& dir);

  change_notices* notices_;
  std::unordered_map<std::string, listing> dirs_;
  std::map<int, std::string> by_watch_;
  std::uint64_t listings_ = 0;
};

// The process's own index over the kernel's notices, shared by every lookup of the processor.
name_index& process_name_index();
// For a forked worker: the index it inherited shares the kernel's queue of notices with the
// process it was forked from, and reading that queue would take the notices from it. The worker
// gets an index and a queue of its own.
void renew_process_name_index();

}  // namespace frl::platform

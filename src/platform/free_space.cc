/*
 * Answers a free-space query by turning the configured directory into a host path, climbing to the
 * nearest part that exists and asking statvfs there.
 */
#include "platform/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/host_path.h"
#include "platform/system.h"

namespace frl::platform {

std::optional<free_space_reply> statvfs_free_space::query(std::string_view configured) {
  std::string p;
  if (char d = drive_letter(configured)) {
    auto v = get_env(drive_variable(d));
    if (!v || v->empty()) return std::nullopt;
    p = *v;
  } else {
    host_path hp = resolve_directory(configured.empty() ? std::string_view(".") : configured);
    if (!hp.ok()) return std::nullopt;
    p = hp.path;
  }
  // Measure the nearest directory that exists (the configured one may not be made yet).
  struct stat st;
  // "/a/b/c" becomes "/a/b", "/a", then "/", where the size of 1 ends the loop.
  while (stat(p.c_str(), &st) != 0 && p.size() > 1) {
    std::size_t cut = p.find_last_of('/');
    p = cut == 0 || cut == std::string::npos ? std::string("/") : p.substr(0, cut);
  }
  struct statvfs vfs;
  if (statvfs(p.c_str(), &vfs) != 0) return std::nullopt;
  // Blocks are counted in f_frsize units, so one sector per cluster makes the product bytes.
  return free_space_reply{static_cast<std::uint64_t>(vfs.f_bavail),
                          static_cast<std::uint64_t>(vfs.f_blocks),
                          static_cast<std::uint64_t>(vfs.f_frsize), 1};
}

}  // namespace frl::platform

/*
 * Resolves a configured path and examines it with lstat, so a link as the last component gives
 * nullopt.
 */
#include "platform/path_identity.h"

#include <sys/stat.h>

#include "platform/host_path.h"

namespace frl::platform {

std::optional<file_identity> identity_of(std::string_view configured) {
  host_path hp = resolve(configured);
  struct stat st;
  if (!hp.ok() || ::lstat(hp.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Joins seconds and nanoseconds into one count: 2 s and 5 ns give 2000000005.
  auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return file_identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace frl::platform

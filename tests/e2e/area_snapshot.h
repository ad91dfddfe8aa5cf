// What a directory holds, entry by entry, for tests of runs that must change nothing: every
// entry below it (hidden ones included) with its kind, permissions, modification time and, for a
// file, its bytes (for a link, its target). A directory's time changes with each entry made or
// removed in it, so a file made and removed again meanwhile shows too.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "testing/test_support.h"

namespace frl::testing {

inline std::map<std::string, std::string> area_snapshot(
    const std::filesystem::path& root, const std::set<std::string>& left_out = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> r;
  auto describe = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::string("(gone)");
    std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) d += " " + read_file(p);
    if (S_ISLNK(st.st_mode)) d += " -> " + fs::read_symlink(p).string();
    return d;
  };
  r["."] = describe(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (left_out.contains(rel)) {
      it.disable_recursion_pending();
      continue;
    }
    r[rel] = describe(it->path());
  }
  return r;
}

}  // namespace frl::testing

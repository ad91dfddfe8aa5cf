// Walks over directory trees that archivers filled, without ever following a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_path.h"

namespace frl::platform {

namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A directory that an archive restored without owner permissions can be neither listed nor
// emptied; it is about to go, so it gets them.
void open_up(const std::string& dir, const struct stat& st) {
  if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmodat(AT_FDCWD, dir.c_str(), st.st_mode | S_IRWXU, 0);
}

bool remove_tree(const std::string& p) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(p.c_str()) == 0;
  open_up(p, st);
  for (const std::string& n : names_in(p)) remove_tree(p + "/" + n);
  return rmdir(p.c_str()) == 0;
}

void remove_specials_below(const std::string& dir, const std::string& rel,
                           std::vector<std::string>& removed) {
  for (const std::string& n : names_in(dir)) {
    std::string p = dir + "/" + n;
    std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      open_up(p, st);
      remove_specials_below(p, r, removed);
    } else if (!S_ISREG(st.st_mode)) {
      if (unlink(p.c_str()) == 0) removed.push_back(r);
    }
  }
}

}  // namespace

bool empty_directory(std::string_view configured) {
  std::string dir = resolve(configured).path;
  struct stat st;
  if (dir.empty() || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  for (const std::string& n : names_in(dir)) remove_tree(dir + "/" + n);
  return names_in(dir).empty();
}

std::vector<std::string> remove_special_entries(std::string_view configured) {
  std::vector<std::string> removed;
  std::string dir = resolve(configured).path;
  struct stat st;
  if (dir.empty() || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return removed;
  remove_specials_below(dir, "", removed);
  return removed;
}

}  // namespace frl::platform

#include "platform/dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <optional>

#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/name_index.h"

namespace frl::platform {

namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_of(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = upper(c);
  return u;
}

bool glob_blind(std::string_view p, std::string_view n) {
  // Iterative glob with backtracking over the last "*".
  std::size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || upper(p[pi]) == upper(n[ni]))) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool dos_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // "NAME.*" also matches a name without any extension, as on DOS.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return glob_blind(pattern.substr(0, pattern.size() - 2), name);
  return glob_blind(pattern, name);
}

bool dir_search::find_first(std::string_view configured_pattern) {
  names_.clear();
  host_names_.clear();
  passed_over_.clear();
  next_ = 0;
  listed_ = false;
  host_name_.clear();
  std::string_view pattern = last_component(configured_pattern);
  std::string_view dir = configured_pattern.substr(0, configured_pattern.size() - pattern.size());
  std::string dir_text(dir);
  if (dir_text.empty()) dir_text = ".";
  host_path hp = resolve_directory(dir_text);
  if (!hp.ok()) return false;
  dir_ = hp.path;
  pattern_ = pattern;
  // One name, in upper case, that is there as written: it comes first of all the names that
  // match (an upper-case spelling sorts before every other), so it needs no listing. The rest
  // are listed only if asked for.
  if (!pattern.empty() && pattern[0] != '.' && pattern.size() <= max_search_name &&
      pattern.find_first_of("*?") == std::string_view::npos && upper_of(pattern) == pattern) {
    names_.emplace_back(pattern);
    host_names_.emplace_back(pattern);
    if (load_current()) return true;
    names_.clear();
    host_names_.clear();
    next_ = 0;
  }
  if (!list_directory(pattern)) return false;
  return find_next();
}

bool dir_search::list_directory(std::string_view pattern) {
  listed_ = true;
  // A name without wildcards needs only the entries of its spelling; a pattern, all of them.
  const bool wild = pattern.find_first_of("*?") != std::string_view::npos;
  std::optional<std::vector<indexed_name>> entries =
      wild ? process_name_index().entries(dir_) : process_name_index().same_blind(dir_, pattern);
  if (!entries) return false;
  std::vector<std::pair<std::string, std::string>> found;
  for (indexed_name& e : *entries) {
    std::string_view n = e.name;
    if (n.empty() || n[0] == '.') continue;  // hidden, and "." / ".."
    if (e.is == indexed_name::type::other) continue;
    std::string u = upper_of(n);
    if (!dos_match(pattern, u)) continue;
    if (e.is == indexed_name::type::unknown) {
      struct stat st;
      if (lstat((dir_ + "/" + std::string(n)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    // A name too long for the slots would be cut to another file's; one holding a backslash,
    // which no DOS name can, would be taken apart as a path (A\..\..\X leads out of this
    // directory). Either is passed over.
    if (u.size() > max_search_name || u.find('\\') != std::string::npos) {
      passed_over_.push_back(std::string(n));
      continue;
    }
    found.emplace_back(std::move(u), std::move(e.name));
  }
  std::sort(found.begin(), found.end());
  std::sort(passed_over_.begin(), passed_over_.end());
  for (auto& [u, h] : found) {
    names_.push_back(u);
    host_names_.push_back(h);
  }
  return true;
}

bool dir_search::find_next() {
  if (!listed_ && next_ > 0) {
    // After an exact name: the others that match, past the one already given.
    names_.clear();
    host_names_.clear();
    if (!list_directory(pattern_)) return false;
    next_ = !host_names_.empty() && host_names_[0] == names_[0] ? 1 : 0;
  }
  while (next_ < names_.size()) {
    if (load_current()) return true;
  }
  return false;
}

bool dir_search::load_current() {
  std::size_t i = next_++;
  struct stat st;
  std::string p = dir_ + "/" + host_names_[i];
  if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // gone meanwhile
  name_ = names_[i];
  size_ = static_cast<std::uint64_t>(st.st_size);
  stamp_ = dos_stamp_of(static_cast<std::int64_t>(st.st_mtime));
  attrib_ = (st.st_mode & S_IWUSR) ? 0 : 0x01;
  mode_ = st.st_mode;
  host_name_ = host_names_[i];
  return true;
}

bool dir_search::clear_current_attributes() const {
  if (host_name_.empty()) return false;
  mode_t m = (mode_ & 07777) | S_IRUSR | S_IWUSR;
  if (m == (mode_ & 07777)) return true;  // a chmod that changes nothing still writes the inode
  return fchmodat(AT_FDCWD, (dir_ + "/" + host_name_).c_str(), m, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace frl::platform

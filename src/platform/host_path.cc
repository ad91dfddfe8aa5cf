#include "platform/host_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/name_index.h"
#include "platform/system.h"

namespace frl::platform {

namespace {

bool is_sep(char c) {
  return c == '\\' || c == '/';
}

// The components of a path, separators of either kind and "." left out.
std::vector<std::string_view> components(std::string_view rest) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < rest.size();) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    std::string_view comp = rest.substr(i, j - i);
    i = j;
    if (!comp.empty() && comp != ".") out.push_back(comp);
  }
  return out;
}

// dir/name, also when dir is the root.
std::string join(const std::string& dir, std::string_view name) {
  return (dir == "/" ? "" : dir) + "/" + std::string(name);
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name under which component exists in dir: an exact-case match wins, else the first
// case-blind match in byte order; where a directory is wanted, the first of those that is one.
// Empty when there is none.
std::string match_component(const std::string& dir, std::string_view component, bool want_dir) {
  std::string exact = join(dir, component);
  const bool there = entry_exists(exact);
  if (there && (!want_dir || is_dir(exact))) return std::string(component);
  if (want_dir)
    if (auto all = process_name_index().same_blind(dir, component))
      for (const indexed_name& e : *all)
        if (e.is != indexed_name::type::regular && is_dir(join(dir, e.name))) return e.name;
  if (there) return std::string(component);
  return process_name_index().find_blind(dir, component).value_or(std::string());
}

std::string strip_trailing(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

char drive_letter(std::string_view configured) {
  if (configured.size() >= 2 && configured[1] == ':') {
    char c = configured[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return c >= 'a' ? c - 'a' + 'A' : c;
  }
  return 0;
}

std::string drive_variable(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return std::string("FRL_DRIVE_") + letter;
}

bool drive_mapped(std::string_view configured) {
  char d = drive_letter(configured);
  if (!d) return true;
  auto v = get_env(drive_variable(d));
  return v && !v->empty();
}

std::string_view last_component(std::string_view path) {
  std::size_t i = path.find_last_of("\\/");
  if (i == std::string_view::npos) {
    if (drive_letter(path)) return path.substr(2);
    return path;
  }
  return path.substr(i + 1);
}

namespace {

host_path resolve_as(std::string_view configured, bool want_dir) {
  host_path r;
  if (configured.empty()) return r;
  std::string base;
  std::string_view rest = configured;
  if (char d = drive_letter(configured)) {
    auto v = get_env(drive_variable(d));
    if (!v || v->empty()) {
      r.unmapped_drive = drive_variable(d);
      return r;
    }
    base = strip_trailing(*v);
    if (base.empty() || base[0] != '/') base = current_directory() + "/" + base;
    rest = configured.substr(2);
  } else if (is_sep(configured[0])) {
    base = "/";
  } else {
    base = current_directory();
  }
  // Fast path: a path that exists exactly as written resolves to itself, since an exact-case
  // match wins at every component; one status call instead of two per component.
  if (rest.find("..") == std::string_view::npos) {
    std::string joined = strip_trailing(base);
    for (std::string_view comp : components(rest)) joined = join(joined, comp);
    if (want_dir ? is_dir(joined) : entry_exists(joined)) {
      r.path = joined;
      return r;
    }
    // A name not yet there (a file about to be made, a name looked for) in a directory that
    // exists as written: only the last component needs the case-blind search.
    std::size_t cut = joined.find_last_of('/');
    if (cut != std::string::npos && cut >= strip_trailing(base).size()) {
      std::string parent = cut == 0 ? "/" : joined.substr(0, cut);
      if (is_dir(parent)) {
        std::string_view last(joined);
        last.remove_prefix(cut + 1);
        std::string name = match_component(parent, last, want_dir);
        r.path = join(parent, name.empty() ? last : std::string_view(name));
        return r;
      }
    }
  }
  // The root a path may not climb above: the directory a drive stands for, as a drive's root is
  // on DOS; for every other path the host's root, so that ..\X from the current directory is the
  // X beside it.
  const std::size_t floor = drive_letter(configured) ? base.size() : 1;
  std::string path = strip_trailing(base);
  bool exists = is_dir(path);
  const std::vector<std::string_view> comps = components(rest);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const std::string_view comp = comps[i];
    if (comp == "..") {
      std::size_t cut = path.find_last_of('/');
      if (path.size() > floor && cut != std::string::npos) {
        path.resize(cut > 0 ? cut : 1);
        if (path.size() < floor) path = base;
      }
      exists = is_dir(path);
      continue;
    }
    std::string name;
    if (exists) name = match_component(path, comp, want_dir || i + 1 < comps.size());
    if (name.empty()) {
      name = std::string(comp);
      exists = false;
    }
    path = join(path, name);
    if (exists) exists = is_dir(path);
  }
  r.path = path;
  return r;
}

}  // namespace

host_path resolve(std::string_view configured) {
  return resolve_as(configured, false);
}

host_path resolve_directory(std::string_view configured) {
  return resolve_as(configured, true);
}

std::vector<std::string> entries_named(std::string_view configured) {
  std::vector<std::string> found;
  host_path hp = resolve(configured);
  if (!hp.ok()) return found;
  const std::size_t cut = hp.path.find_last_of('/');
  const std::string dir = cut == 0 ? "/" : hp.path.substr(0, cut);
  const std::string_view last = std::string_view(hp.path).substr(cut + 1);
  auto all = process_name_index().same_blind(dir, last);
  if (!all) return found;
  for (const indexed_name& e : *all) {
    const std::string p = join(dir, e.name);
    struct stat st;
    const char* kind = "something else";
    if (lstat(p.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        kind = is_dir(p) ? "a link to a directory" : "a link to no directory";
      else if (S_ISDIR(st.st_mode))
        kind = "a directory";
      else if (S_ISREG(st.st_mode))
        kind = "a file";
    }
    found.push_back(p + " (" + kind + ")");
  }
  return found;
}

}  // namespace frl::platform

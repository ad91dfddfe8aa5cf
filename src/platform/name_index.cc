#include "platform/name_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace frl::platform {

namespace {

// Directories kept at once; past it the index starts again, so its memory stays bounded.
constexpr std::size_t max_dirs = 256;

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

void insert(std::vector<indexed_name>& v, indexed_name n) {
  auto at =
      std::lower_bound(v.begin(), v.end(), n.name,
                       [](const indexed_name& a, const std::string& b) { return a.name < b; });
  if (at != v.end() && at->name == n.name)
    *at = std::move(n);
  else
    v.insert(at, std::move(n));
}

}  // namespace

bool name_index::read_listing(const std::string& dir, listing& into) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return false;
  ++listings_;
  into.dev = st.st_dev;
  into.ino = st.st_ino;
  into.by_upper.clear();
  while (dirent* e = readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    indexed_name::type t = e->d_type == DT_REG       ? indexed_name::type::regular
                           : e->d_type == DT_UNKNOWN ? indexed_name::type::unknown
                                                     : indexed_name::type::other;
    into.by_upper[upper(n)].push_back({std::string(n), t});
  }
  for (auto& [u, v] : into.by_upper)
    std::sort(v.begin(), v.end(),
              [](const indexed_name& a, const indexed_name& b) { return a.name < b.name; });
  return true;
}

void name_index::forget(const std::string& dir) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  if (it->second.watch >= 0) {
    by_watch_.erase(it->second.watch);
    notices_->unwatch(it->second.watch);
  }
  dirs_.erase(it);
}

void name_index::apply_notices() {
  if (!notices_) return;
  for (change_notice& c : notices_->take()) {
    if (c.what == change_notice::kind::overflow) {
      // Some change may be unknown: every listing is read again when next asked for.
      while (!dirs_.empty()) forget(dirs_.begin()->first);
      continue;
    }
    auto w = by_watch_.find(c.watch);
    if (w == by_watch_.end()) continue;  // a watch already forgotten
    if (c.what == change_notice::kind::gone) {
      forget(std::string(w->second));
      continue;
    }
    listing& l = dirs_[w->second];
    std::string u = upper(c.name);
    if (c.what == change_notice::kind::added) {
      insert(l.by_upper[u], {std::move(c.name),
                             c.is_dir ? indexed_name::type::other : indexed_name::type::unknown});
    } else {
      auto e = l.by_upper.find(u);
      if (e == l.by_upper.end()) continue;
      std::erase_if(e->second, [&](const indexed_name& n) { return n.name == c.name; });
      if (e->second.empty()) l.by_upper.erase(e);
    }
  }
}

const name_index::listing* name_index::current(const std::string& dir, listing& fresh) {
  apply_notices();
  auto it = dirs_.find(dir);
  if (it != dirs_.end()) {
    // The path may now name another directory (one above it was moved): the watch follows the
    // old one, so the listing is kept only while the path still leads to it.
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && st.st_dev == it->second.dev && st.st_ino == it->second.ino)
      return &it->second;
    forget(dir);
  }
  int watch = notices_ ? notices_->watch(dir) : -1;
  if (watch >= 0 && by_watch_.count(watch)) {
    watch = -1;  // the same directory under another path: listed on every lookup here
  }
  if (watch < 0) return read_listing(dir, fresh) ? &fresh : nullptr;
  // Notices queued before the listing begins are in it already. The new watch is not known yet,
  // so taking the queue now drops its notices and applies everyone else's; every later notice
  // is applied to the listing in order, so each name ends as its last change left it.
  apply_notices();
  if (dirs_.size() >= max_dirs)
    while (!dirs_.empty()) forget(dirs_.begin()->first);
  listing& l = dirs_[dir];
  if (!read_listing(dir, l)) {
    dirs_.erase(dir);
    notices_->unwatch(watch);
    return nullptr;
  }
  l.watch = watch;
  by_watch_[watch] = dir;
  return &l;
}

std::optional<std::string> name_index::find_blind(const std::string& dir, std::string_view name) {
  if (name == "." || name == "..") return std::string();
  listing fresh;
  const listing* l = current(dir, fresh);
  if (!l) return std::nullopt;
  auto e = l->by_upper.find(upper(name));
  if (e == l->by_upper.end() || e->second.empty()) return std::string();
  for (const indexed_name& n : e->second)
    if (n.name == name) return n.name;
  return e->second.front().name;
}

std::optional<std::vector<indexed_name>> name_index::same_blind(const std::string& dir,
                                                                std::string_view name) {
  listing fresh;
  const listing* l = current(dir, fresh);
  if (!l) return std::nullopt;
  auto e = l->by_upper.find(upper(name));
  if (e == l->by_upper.end()) return std::vector<indexed_name>{};
  return e->second;
}

std::optional<std::vector<indexed_name>> name_index::entries(const std::string& dir) {
  listing fresh;
  const listing* l = current(dir, fresh);
  if (!l) return std::nullopt;
  std::vector<indexed_name> out;
  for (const auto& [u, v] : l->by_upper) out.insert(out.end(), v.begin(), v.end());
  return out;
}

namespace {

struct process_index {
  std::unique_ptr<change_notices> notices;
  std::unique_ptr<name_index> index;
  void make() {
    notices = make_kernel_change_notices();
    index = std::make_unique<name_index>(notices.get());
  }
};

process_index& the_process_index() {
  static process_index p = [] {
    process_index made;
    made.make();
    return made;
  }();
  return p;
}

}  // namespace

name_index& process_name_index() {
  return *the_process_index().index;
}

void renew_process_name_index() {
  // The index goes without unwatching anything, and the notices only close this process's
  // descriptor: the watches belong to the queue the parent still reads.
  process_index& p = the_process_index();
  p.index.reset();
  p.make();
}

}  // namespace frl::platform

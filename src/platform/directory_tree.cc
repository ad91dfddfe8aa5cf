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

struct entry {
  std::string name;
  unsigned char type;  // DT_REG, DT_DIR ... or DT_UNKNOWN when the file system does not say
};

// Reads the whole listing and closes the directory before returning, so callers can recurse
// without holding it open and can remove entries without disturbing a read under way. The sort
// gives the walks a fixed order. A directory that cannot be opened looks the same as an empty one.
std::vector<entry> entries_in(const std::string& dir) {
  std::vector<entry> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back({std::move(n), e->d_type});
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  return out;
}

// A directory that an archive restored without owner permissions can be neither listed nor
// emptied; it is about to go, so it gets them.
void open_up(const std::string& dir, const struct stat& st) {
  // A mode of 0500 becomes 0700; one that has all three owner bits costs no call. The flag 0 would
  // follow a link, so callers pass only what lstat has shown to be a directory.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmodat(AT_FDCWD, dir.c_str(), st.st_mode | S_IRWXU, 0);
}

bool remove_tree(const std::string& p) {
  // Anything but a directory goes with one call; unlink never follows a link.
  if (unlink(p.c_str()) == 0) return true;
  // Already gone counts as removed. errno has to be read before another call can change it.
  if (errno == ENOENT) return true;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return false;
  open_up(p, st);
  // The results of the children are not needed: rmdir fails if anything is left inside.
  for (const entry& e : entries_in(p)) remove_tree(p + "/" + e.name);
  return rmdir(p.c_str()) == 0;
}

void remove_specials_below(const std::string& dir, const std::string& rel,
                           std::vector<std::string>& removed) {
  for (const entry& e : entries_in(dir)) {
    std::string p = dir + "/" + e.name;
    // The name relative to the starting directory, such as "SUB/B.TXT"; at the top level there is
    // no prefix.
    std::string r = rel.empty() ? e.name : rel + "/" + e.name;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      // The scanner and the repack read it later, with no capability to read past its mode.
      if ((st.st_mode & S_IRUSR) == 0) fchmodat(AT_FDCWD, p.c_str(), st.st_mode | S_IRUSR, 0);
    } else if (S_ISDIR(st.st_mode)) {
      // Has to come before the descent, as an unreadable directory would list as empty and the
      // special entries in it would stay.
      open_up(p, st);
      remove_specials_below(p, r, removed);
    } else if (!S_ISREG(st.st_mode)) {
      // Only what was really unlinked is reported.
      if (unlink(p.c_str()) == 0) removed.push_back(r);
    }
  }
}

void regular_files_below(const std::string& dir, const std::string& rel,
                         std::vector<tree_file>& out) {
  for (const entry& e : entries_in(dir)) {
    std::string p = dir + "/" + e.name;
    std::string r = rel.empty() ? e.name : rel + "/" + e.name;
    struct stat st;
    // lstat describes a link itself, so a link is neither a directory nor a regular file here and
    // is left out.
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      regular_files_below(p, r, out);
    else if (S_ISREG(st.st_mode))
      out.push_back({std::move(r), static_cast<std::uint64_t>(st.st_size),
                     st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                     static_cast<std::uint64_t>(st.st_ino)});
  }
}

struct fd_closer {
  int fd;
  ~fd_closer() {
    if (fd >= 0) close(fd);
  }
};

// Each file is opened relative to its directory's descriptor: one open a file, never a path
// looked up again from the top.
bool read_below(int dir_fd, const std::string& rel, tree_reader& reader, char* buffer,
                std::size_t size) {
  DIR* d = fdopendir(dir_fd);
  if (!d) {
    // fdopendir takes over the descriptor only when it succeeds; until then it is still this
    // function's to close.
    close(dir_fd);
    return false;
  }
  std::vector<entry> entries;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") entries.push_back({std::move(n), e->d_type});
  }
  std::sort(entries.begin(), entries.end(),
            [](const entry& a, const entry& b) { return a.name < b.name; });
  struct dir_closer {
    DIR* d;
    // Also closes dir_fd, which belongs to the stream by now. It stays open while the
    // subdirectories are read, so each level of depth holds one descriptor.
    ~dir_closer() { closedir(d); }
  } keep{d};
  const int fd = dirfd(d);
  bool whole = true;
  for (const entry& e : entries) {
    struct stat st;
    if (fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string r = rel.empty() ? e.name : rel + "/" + e.name;
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The recursive call stands before "whole", so an earlier failure does not keep later
      // subdirectories from being read.
      whole = sub >= 0 && read_below(sub, r, reader, buffer, size) && whole;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const tree_file f{r, static_cast<std::uint64_t>(st.st_size),
                      st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                      static_cast<std::uint64_t>(st.st_ino)};
    // The reader sees wants(), then bytes() for each chunk, then done() with the same record. An
    // empty file gets done() with no bytes() before it, and a file whose reading fails gets no
    // done().
    if (!reader.wants(f)) continue;
    fd_closer file{openat(fd, e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    // Ends this directory at once, unlike a failed subdirectory, which is only noted in "whole"
    // while the walk goes on.
    if (file.fd < 0) return false;
    for (;;) {
      const ssize_t n = read(file.fd, buffer, size);
      // A signal interrupted the read before any byte came, so it is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      reader.bytes(buffer, static_cast<std::size_t>(n));
    }
    reader.done(f);
  }
  return whole;
}

}  // namespace

std::vector<tree_file> regular_files(std::string_view configured) {
  std::vector<tree_file> out;
  std::string dir = resolve_directory(configured).path;
  struct stat st;
  // A missing directory, a link or a plain file gives the same empty list as a directory without
  // files.
  if (dir.empty() || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  regular_files_below(dir, "", out);
  return out;
}

bool read_regular_files(std::string_view configured, tree_reader& reader) {
  const std::string dir = resolve(configured).path;
  if (dir.empty()) return false;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // One buffer serves the whole walk: a file is read to its end before the next begins, so the
  // levels never need it at the same time.
  std::vector<char> buffer(64 * 1024);
  return read_below(fd, "", reader, buffer.data(), buffer.size());
}

std::uint64_t regular_bytes(std::string_view configured) {
  std::uint64_t sum = 0;
  // Adds the sizes lstat reports, without opening a file; a directory that cannot be listed counts
  // as 0.
  for (const tree_file& f : regular_files(configured)) sum += f.size;
  return sum;
}

bool empty_directory(std::string_view configured) {
  std::string dir = resolve_directory(configured).path;
  struct stat st;
  if (dir.empty() || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Each entry removed is gone: no second listing is needed to know the directory is empty.
  bool all_gone = true;
  // remove_tree stands first, so that one entry that will not go does not stop the removal of the
  // rest.
  for (const entry& e : entries_in(dir)) all_gone = remove_tree(dir + "/" + e.name) && all_gone;
  return all_gone;
}

// Gives the relative names of what it unlinked: links, devices, sockets and the like. Files and
// directories stay, though their modes may gain owner permissions on the way.
std::vector<std::string> remove_special_entries(std::string_view configured) {
  std::vector<std::string> removed;
  std::string dir = resolve_directory(configured).path;
  struct stat st;
  if (dir.empty() || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return removed;
  remove_specials_below(dir, "", removed);
  return removed;
}

}  // namespace frl::platform

/*
 * Implements file and directory services on POSIX calls for callers that name things by configured
 * path. The public functions turn such a path into a host path through host or host_directory,
 * then hand it to helpers in the unnamed namespaces, which work on host paths alone. Copying runs
 * as a chain: copy_into_place rules out the cases that need no copy, stage_copy fills a temporary
 * file beside the target, and place_staged renames it into place and syncs the directory. Failures
 * are reported by return value, and many calls also record errno through note_failure, which has
 * to happen before a later system call overwrites it. The state kept here between calls is the
 * counter that numbers temporary names.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/error_text.h"
#include "platform/host_path.h"
#include "shared/dos_time.h"

namespace frl::platform {

namespace {

std::string host(std::string_view configured) {
  return resolve(configured).path;
}

std::string host_directory(std::string_view configured) {
  return resolve_directory(configured).path;
}

// An empty path is answered false without a system call, so errno then says nothing about this
// call. A link is described as itself, which is why the S_ISREG and S_ISDIR tests built on this
// reject links.
bool lstat_host(const std::string& p, struct stat& st) {
  return !p.empty() && lstat(p.c_str(), &st) == 0;
}

// Years outside the DOS range are clamped to its first or last stamp instead of wrapping in the
// packed field: 1975 gives 1 January 1980, and 2110 gives 31 December 2107, 23:59:58.
std::uint32_t stamp_from_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  dos_ftime f;
  if (year < 1980) {
    f.ft_year = 0, f.ft_month = 1, f.ft_day = 1;
  } else if (year > 2107) {
    f.ft_year = 127, f.ft_month = 12, f.ft_day = 31, f.ft_hour = 23, f.ft_min = 59, f.ft_tsec = 29;
  } else {
    // DOS counts years from 1980 and months from 1, while tm counts months from 0: December 2024
    // arrives as tm_mon 11 and is stored as year 44, month 12.
    f.ft_year = static_cast<unsigned>(year - 1980);
    f.ft_month = static_cast<unsigned>(tm.tm_mon + 1);
    f.ft_day = static_cast<unsigned>(tm.tm_mday);
    f.ft_hour = static_cast<unsigned>(tm.tm_hour);
    f.ft_min = static_cast<unsigned>(tm.tm_min);
    // Seconds are stored halved, so 37 becomes 18 and reads back as 36. A leap second of 60 is
    // first held to 59, giving 29, the highest value time_of_stamp accepts.
    f.ft_tsec = static_cast<unsigned>(std::min(tm.tm_sec, 59) / 2);
  }
  return f.pack();
}

// The call failed: its reason is noted, and false returned.
bool failed() {
  note_failure(errno);
  return false;
}

// write may take less than it was offered, so the loop moves on by what was accepted: if 4096 of
// 65536 bytes go out, the next call offers the remaining 61440. An interrupted call is repeated;
// another error is noted and ends the loop with part of the data possibly written.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Both host paths name one existing file (links followed).
bool same_host_file(const std::string& x, const std::string& y) {
  struct stat sa, sb;
  // An inode number is unique only within its device, so both must match. If either path cannot be
  // examined the answer is false, which callers cannot tell from two different files.
  return stat(x.c_str(), &sa) == 0 && stat(y.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool remove_host_entry(const std::string& p) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return unlink(p.c_str()) == 0;
  if (DIR* d = opendir(p.c_str())) {
    // The names are gathered before anything is deleted, because removing entries during readdir
    // can make it skip some. Closing the directory before the recursion also keeps deep trees from
    // holding one open descriptor per level.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    // A child that cannot be removed needs no handling here: it leaves the directory non-empty, so
    // the rmdir below fails and the whole call returns false. The rmdir is tried even when opendir
    // failed, since an unreadable directory may still be empty.
    for (auto& n : names) remove_host_entry(p + "/" + n);
  }
  return rmdir(p.c_str()) == 0;
}

}  // namespace

std::uint32_t dos_stamp_of(std::int64_t t) {
  return stamp_from_time(static_cast<std::time_t>(t));
}

bool file_exists(std::string_view configured) {
  struct stat st;
  return lstat_host(host(configured), st) && S_ISREG(st.st_mode);
}

bool directory_exists(std::string_view configured) {
  struct stat st;
  return lstat_host(host_directory(configured), st) && S_ISDIR(st.st_mode);
}

bool directory_reached(std::string_view configured) {
  std::string p = host_directory(configured);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Directories, links and missing files give nullopt, so a result of 0 means a regular file that is
// really empty.
std::optional<std::uint64_t> file_size(std::string_view configured) {
  struct stat st;
  if (!lstat_host(host(configured), st) || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool name_exists(std::string_view configured) {
  struct stat st;
  return lstat_host(host(configured), st);
}

bool is_symlink(std::string_view configured) {
  struct stat st;
  return lstat_host(host(configured), st) && S_ISLNK(st.st_mode);
}

bool is_special_file(std::string_view configured) {
  std::string p = host(configured);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 &&
         (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
          S_ISSOCK(st.st_mode));
}

bool remove_file(std::string_view configured) {
  std::string p = host(configured);
  struct stat st;
  if (p.empty()) {
    note_failure(ENOENT);
    return false;
  }
  if (lstat(p.c_str(), &st) != 0) return failed();
  if (S_ISDIR(st.st_mode)) {
    // lstat succeeded, so errno holds no reason for this refusal and one is supplied by hand.
    note_failure(EISDIR);
    return false;
  }
  return unlink(p.c_str()) == 0 || failed();
}

// The umask trims the 0777. A name that already exists makes mkdir fail, so false does not mean
// that the directory is absent.
bool make_directory(std::string_view configured) {
  std::string p = host_directory(configured);
  return !p.empty() && mkdir(p.c_str(), 0777) == 0;
}

bool set_directory_mode(std::string_view configured, unsigned mode) {
  std::string p = host(configured);
  struct stat st;
  if (!lstat_host(p, st) || !S_ISDIR(st.st_mode)) return false;
  // The comparison covers the set-id and sticky bits as well as the permissions. A directory that
  // already has the mode succeeds without a chmod, which a user who does not own it would be
  // refused.
  return (st.st_mode & 07777) == mode || chmod(p.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool remove_directory(std::string_view configured) {
  std::string p = host_directory(configured);
  struct stat st;
  if (!lstat_host(p, st) || !S_ISDIR(st.st_mode)) return false;
  return rmdir(p.c_str()) == 0;
}

bool rename_file(std::string_view from, std::string_view to) {
  std::string a = host(from), b = host(to);
  return !a.empty() && !b.empty() && (std::rename(a.c_str(), b.c_str()) == 0 || failed());
}

bool replace_keeping_owner(std::string_view temp, std::string_view target, bool* owner_kept) {
  std::string t = host(temp), p = host(target);
  if (t.empty() || p.empty()) return false;
  struct stat was;
  // When the target is missing or is not a regular file, this whole block is skipped and
  // *owner_kept is left untouched, so the caller should initialise it. A target that is a link is
  // replaced itself by the rename.
  if (lstat(p.c_str(), &was) == 0 && S_ISREG(was.st_mode)) {
    struct stat now;
    // Matching ids need no lchown at all. Otherwise owner and group are set together, and kept
    // stays false even if the attempt further down then manages to set the group alone.
    bool kept =
        lstat(t.c_str(), &now) == 0 && ((now.st_uid == was.st_uid && now.st_gid == was.st_gid) ||
                                        lchown(t.c_str(), was.st_uid, was.st_gid) == 0);
    // The group at least, where the running user belongs to it.
    if (!kept && lchown(t.c_str(), static_cast<uid_t>(-1), was.st_gid) != 0) {
      // The new file keeps the group it was made with.
    }
    if (owner_kept) *owner_kept = kept;
    // After the owner: changing it clears the set-id bits.
    chmod(t.c_str(), was.st_mode & 07777);
  }
  return std::rename(t.c_str(), p.c_str()) == 0 || failed();
}

bool has_other_links(std::string_view configured) {
  struct stat st;
  return lstat_host(host(configured), st) && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool is_read_only(std::string_view configured) {
  struct stat st;
  return lstat_host(host(configured), st) && !(st.st_mode & S_IWUSR);
}

std::optional<std::uint32_t> read_stamp(std::string_view configured) {
  std::string p = host(configured);
  struct stat st;
  if (p.empty() || stat(p.c_str(), &st) != 0) return std::nullopt;
  return stamp_from_time(st.st_mtime);
}

namespace {

// The moment a DOS stamp stands for in local time. A time of day that the clock jumps over (the
// hour lost to daylight saving time) comes out as the moment the jump lands on, an hour later.
std::optional<std::time_t> time_of_stamp(std::uint32_t stamp) {
  dos_ftime f = dos_ftime::unpack(stamp);
  // The packed fields can hold values that no clock shows, such as month 0 or 15 and hour 31, and
  // mktime would quietly carry them into another date. Here they make the stamp invalid.
  if (f.ft_month < 1 || f.ft_month > 12 || f.ft_day < 1 || f.ft_hour > 23 || f.ft_min > 59 ||
      f.ft_tsec > 29)
    return std::nullopt;
  std::tm tm{};
  // tm counts years from 1900 and DOS from 1980, hence the 80: a stored year of 44 becomes 124,
  // which is 2024.
  tm.tm_year = static_cast<int>(f.ft_year) + 80;
  tm.tm_mon = static_cast<int>(f.ft_month) - 1;
  tm.tm_mday = static_cast<int>(f.ft_day);
  tm.tm_hour = static_cast<int>(f.ft_hour);
  tm.tm_min = static_cast<int>(f.ft_min);
  tm.tm_sec = static_cast<int>(f.ft_tsec) * 2;
  // A negative value makes mktime work out whether daylight saving time applies on that date;
  // leaving 0 would shift summer stamps by an hour.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // The value -1 is also a real moment, one second before the epoch, but stamps start in 1980, so
  // here it can only mean failure.
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

}  // namespace

bool write_stamp(std::string_view configured, std::uint32_t stamp) {
  std::optional<std::time_t> t = time_of_stamp(stamp);
  std::string p = host(configured);
  if (!t || p.empty()) return false;
  timespec ts[2];
  // Access and modification time are both set to the stamp. Because of AT_SYMLINK_NOFOLLOW a link
  // is stamped itself, whereas read_stamp follows it and reports its target.
  ts[0].tv_sec = ts[1].tv_sec = *t;
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0;
}

// Runs the same two conversions as write_stamp and read_stamp without touching a file. A time of
// 12:00:10 is stored as 5 two-second steps, becomes 10 seconds for mktime, and is halved to 5
// again.
std::optional<std::uint32_t> stamp_read_back(std::uint32_t stamp) {
  std::optional<std::time_t> t = time_of_stamp(stamp);
  if (!t) return std::nullopt;
  return stamp_from_time(*t);
}

bool same_file(std::string_view a, std::string_view b) {
  std::string x = host(a), y = host(b);
  return !x.empty() && !y.empty() && same_host_file(x, y);
}

namespace {

// The directory part of a host path ("/" for a file at the root).
std::string host_parent(const std::string& p) {
  // For example "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives "." because it lies in the
  // current directory.
  std::size_t cut = p.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : p.substr(0, cut);
}

// A new empty file of a temporary name in a host directory, made exclusively; empty when none.
std::string make_temp_host(const std::string& dir) {
  static unsigned long made = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The counter keeps rising across calls and attempts, so a retry after EEXIST tries a new
    // name. With process id 41 the first two names are ".FRL-41-1.TMP" and ".FRL-41-2.TMP".
    std::string name = ".FRL-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".TMP";
    std::string p = (dir == "/" ? "" : dir) + "/" + name;
    // The mode any new file gets (the umask decides): a temporary file becomes the file itself
    // where there was none to take the mode from.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    // Only a name collision is worth another attempt. Any other error, such as a missing directory
    // or a full disk, would recur, so it is noted and the search ends.
    if (errno != EEXIST) {
      failed();
      return {};
    }
  }
  return {};
}

bool sync_host_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed();
  // The reason is noted before close, which could overwrite errno.
  bool ok = fsync(fd) == 0 || failed();
  ::close(fd);
  return ok;
}

// Renames without replacing: false (errno EEXIST) when the target is there.
bool rename_no_replace(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two codes are taken to mean that the flag or the call is unsupported. Any other error
  // returns at once with errno intact, since place_staged reads it to tell a taken name from a
  // failure.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link refuses an existing name just as well.
  if (::link(a.c_str(), b.c_str()) != 0) return false;
  ::unlink(a.c_str());
  return true;
}

// Copies a regular file into an existing host file (a temporary one of ours), keeping the
// source's stamp and mode.
bool copy_host(const std::string& a, const std::string& b, bool durable) {
  // O_NOFOLLOW makes a source that is itself a link fail here instead of copying what it points
  // at.
  int in = ::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return failed();
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    note_failure(EINVAL);
    ::close(in);
    return false;
  }
  // There is no O_CREAT: the destination must already exist, as make_temp_host leaves it.
  int out = ::open(b.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) {
    failed();
    ::close(in);
    return false;
  }
  // The owner always gets read and write on the copy, and set-id and sticky bits are dropped: a
  // source of mode 0444 yields 0644, and 04755 yields 0755.
  bool ok = fchmod(out, (st.st_mode & 0777) | S_IWUSR | S_IRUSR) == 0 || failed();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = failed();
      break;
    }
    if (n == 0) break;
    if (!write_all(out, buf, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // The copy must be on the disk before the caller deletes the original.
  if (ok && durable) ok = fsync(out) == 0 || failed();
  // The times come from the fstat made before reading and are applied after the last write,
  // because writing would set the modification time to now.
  if (ok) {
    timespec ts[2] = {st.st_atim, st.st_mtim};
    futimens(out, ts);
  }
  // Some file systems report a failed write only at close, so its result counts towards success.
  if (::close(out) != 0) ok = failed();
  ::close(in);
  return ok;
}

}  // namespace

std::optional<std::string> make_temp_file(std::string_view configured_dir) {
  std::string dir = host_directory(configured_dir);
  if (dir.empty()) return std::nullopt;
  std::string p = make_temp_host(dir);
  if (p.empty()) return std::nullopt;
  // The caller works with configured paths, so the last component of the host path is joined to
  // the directory as it was given.
  return std::string(configured_dir) + "\\" + p.substr(p.find_last_of('/') + 1);
}

std::optional<std::string> make_private_directory(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR falls back to /tmp, and so does an empty one, whose first character is the
  // terminator.
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/" + std::string(prefix) + "XXXXXX";
  // mkdtemp replaces the six X characters inside the string itself, so pattern holds the real name
  // afterwards.
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return pattern;
}

std::optional<std::int64_t> change_time(std::string_view configured) {
  std::string p = host(configured);
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_ctime);
}

bool is_temp_name(std::string_view name) {
  // The prefix and suffix take 9 characters together, so the length test demands at least one
  // between them: ".FRL-.TMP" is refused.
  return name.size() > 9 && name.starts_with(".FRL-") && name.ends_with(".TMP");
}

bool sync_directory(std::string_view configured) {
  std::string p = host_directory(configured);
  return !p.empty() && sync_host_directory(p);
}

// On success the temporary file belongs to the caller, who must pass the result to place_staged or
// drop_staged, or the file stays behind. On failure it has already been removed.
std::optional<staged_copy> stage_copy(std::string_view from, std::string_view to, bool durable) {
  std::string a = host(from), b = host(to);
  if (a.empty() || b.empty()) return std::nullopt;
  staged_copy s;
  s.target = b;
  // The temporary file goes into the target's own directory because a rename cannot cross file
  // systems.
  s.temp = make_temp_host(host_parent(b));
  if (s.temp.empty()) return std::nullopt;
  struct stat st;
  if (!copy_host(a, s.temp, durable) || lstat(s.temp.c_str(), &st) != 0) {
    unlink(s.temp.c_str());
    return std::nullopt;
  }
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

copy_outcome place_staged(const staged_copy& s, bool durable, bool replace) {
  struct stat st;
  // Must be asked before the rename, after which the target exists in either case. The answer
  // decides below whether a failed sync may delete the target: only if no earlier file was
  // replaced.
  const bool replacing = lstat(s.target.c_str(), &st) == 0;
  if (!replace && replacing) {
    unlink(s.temp.c_str());
    return copy_outcome::taken;
  }
  bool renamed = replace ? std::rename(s.temp.c_str(), s.target.c_str()) == 0
                         : rename_no_replace(s.temp, s.target);
  if (!renamed) {
    // Saved first, because the unlink below may change errno before the reason is noted.
    const int e = errno;
    bool taken = !replace && e == EEXIST;
    unlink(s.temp.c_str());
    note_failure(e);
    return taken ? copy_outcome::taken : copy_outcome::failed;
  }
  if (!durable || sync_host_directory(host_parent(s.target))) return copy_outcome::copied;
  // The file it replaced is gone: the copy is what the name holds now, and stays.
  if (replace && replacing) return copy_outcome::unsynced;
  const int e = errno;
  unlink(s.target.c_str());  // not known to be on the disk: as if it had not been made
  note_failure(e);
  return copy_outcome::failed;
}

void drop_staged(const staged_copy& s) {
  unlink(s.temp.c_str());
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> file_key(std::string_view configured) {
  struct stat st;
  if (!lstat_host(host(configured), st)) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

copy_outcome copy_into_place(std::string_view from, std::string_view to, bool durable,
                             bool replace) {
  // Each path is looked up once: a target not there yet costs a search of its directory. The
  // lookup is case-blind, so a target that exists under another case of its name is found.
  std::string a = host(from), b = host(to);
  if (a.empty() || b.empty()) return copy_outcome::failed;
  // Tested ahead of the taken check, so a file copied onto itself is reported as same_file even
  // without replace.
  if (same_host_file(a, b)) return copy_outcome::same_file;
  struct stat st;
  // An early exit that spares a pointless copy. place_staged checks again, since the target may
  // appear while the data is being copied.
  if (!replace && lstat(b.c_str(), &st) == 0) return copy_outcome::taken;
  std::optional<staged_copy> s = stage_copy(a, b, durable);
  if (!s) return copy_outcome::failed;
  return place_staged(*s, durable, replace);
}

bool sync_files(const std::vector<std::string>& configured) {
  // The destructor closes the descriptors on every way out. They all stay open until then, so the
  // size of a batch counts against the process's limit on open files.
  struct fd_list {
    std::vector<int> fds;
    ~fd_list() {
      for (int fd : fds) ::close(fd);
    }
  } open_files;
  bool ok = true;
  std::vector<std::string> dirs;
  for (const std::string& c : configured) {
    std::string p = host(c);
    int fd = p.empty() ? -1 : ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A file that cannot be opened makes the result false, but the rest of the batch is still
    // synced.
    if (fd < 0) {
      ok = p.empty() ? false : failed();
      continue;
    }
    open_files.fds.push_back(fd);
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a head start: fsync decides
    std::string dir = host_parent(p);
    // Each parent directory is kept once, so ten files in one directory cost a single directory
    // sync at the end.
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  for (int fd : open_files.fds)
    if (fsync(fd) != 0) ok = failed();
  // The entries that name them: a file synced but not yet named on the disk is no delivery.
  for (const std::string& dir : dirs)
    if (!sync_host_directory(dir)) ok = false;
  return ok;
}

// A directory that cannot be resolved or opened gives an empty list, the same as one with no
// entries.
std::vector<dir_entry> list_directory(std::string_view configured) {
  std::vector<dir_entry> out;
  std::string p = host_directory(configured);
  if (p.empty()) return out;
  DIR* d = opendir(p.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    entry_kind k = entry_kind::other;
    struct stat st;
    if (e->d_type == DT_REG) {
      k = entry_kind::regular;
    } else if (e->d_type == DT_DIR) {
      k = entry_kind::directory;
    } else if (e->d_type == DT_LNK) {
      // Some file systems leave the type unknown in readdir, and only then is an lstat spent on
      // the entry. If that fails too, the entry is still listed, as other.
      k = entry_kind::symlink;
    } else if (e->d_type == DT_UNKNOWN && lstat((p + "/" + n).c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode))
        k = entry_kind::regular;
      else if (S_ISDIR(st.st_mode))
        k = entry_kind::directory;
      else if (S_ISLNK(st.st_mode))
        k = entry_kind::symlink;
    }
    out.push_back({n, k});
  }
  closedir(d);
  // Sorting makes the order independent of how the file system returns entries. Capitals come
  // before small letters, so "Z.TXT" precedes "a.txt".
  std::sort(out.begin(), out.end(), [](auto& x, auto& y) { return x.name < y.name; });
  return out;
}

// Removal is not all or nothing: when it returns false, part of a directory's contents may already
// be gone. A name that does not exist also gives false.
bool remove_entry(std::string_view configured) {
  std::string p = host(configured);
  return !p.empty() && remove_host_entry(p);
}

}  // namespace frl::platform

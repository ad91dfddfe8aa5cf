/*
 * Looks up users in the host's password database, finds the first directory that one of them
 * cannot enter, and changes the owner of whole trees. The reach of a user is tried in a forked
 * child that takes on that user's IDs, so the calling process keeps its own. A hand-over works
 * from the top down and goes on after an error, reporting the first one at the end. No state is
 * kept between calls.
 */
#include "platform/program_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace frl::platform {

namespace {

// Hands one entry over and, for a directory, what it holds; never through a link.
int hand_over_below(const std::string& path, const program_user& to) {
  struct stat st;
  // A path that is gone counts as done, also when it vanished after its directory was listed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  // The kernel clears set-user-ID and set-group-ID bits of a file whose owner changes: a file a
  // program made cannot become root's program.
  int first = 0;
  if ((st.st_uid != to.uid || st.st_gid != to.gid) && lchown(path.c_str(), to.uid, to.gid) != 0)
    first = errno;
  if (!S_ISDIR(st.st_mode)) return first;
  DIR* d = opendir(path.c_str());
  if (!d) return first ? first : errno;
  // The names are gathered and the directory closed before the descent, so a deep tree does not
  // hold a descriptor open at each level.
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  closedir(d);
  for (const std::string& n : names) {
    int err = hand_over_below(path + "/" + n, to);
    if (first == 0) first = err;
  }
  return first;
}

class host_program_users : public program_users {
 public:
  bool can_switch() const override { return geteuid() == 0; }

  std::optional<program_user> find(const std::string& name) const override {
    if (name.empty()) return std::nullopt;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // Only a starting size, since sysconf may give -1 for no fixed limit. Each ERANGE below
    // doubles it, as from 16384 to 32768.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    while (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) == ERANGE)
      buf.resize(buf.size() * 2);
    if (!found) return std::nullopt;
    return program_user{pw.pw_uid, pw.pw_gid};
  }

  program_user own() const override { return {getuid(), getgid()}; }

  std::optional<std::pair<std::string, int>> unreachable(
      const program_user& u, const std::vector<std::string>& dirs) const override {
    // Tried as the user itself, in a short-lived child: the kernel's own answer, with groups,
    // access lists and whatever else decides it.
    int fds[2];
    // An empty path with an errno means that the trial itself failed, not that a directory did.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::make_pair(std::string(), errno);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const gid_t g = u.gid;
      // An index into dirs and an errno: {-1, 0} when all can be entered, {-1, e} when the switch
      // of user failed, {i, e} when directory i was refused.
      int answer[2] = {-1, 0};
      // Groups first and the user last, because without root's user ID the groups can no longer be
      // changed. access goes by the real IDs, so setting the effective ones alone would not do.
      if (syscall(SYS_setgroups, 1, &g) != 0 || syscall(SYS_setresgid, g, g, g) != 0 ||
          syscall(SYS_setresuid, u.uid, u.uid, u.uid) != 0) {
        answer[1] = errno;
      } else {
        for (std::size_t i = 0; i < dirs.size(); ++i)
          if (access(dirs[i].c_str(), X_OK) != 0) {
            answer[0] = static_cast<int>(i);
            answer[1] = errno;
            break;
          }
      }
      ssize_t w = write(fds[1], answer, sizeof answer);
      (void)w;
      // Leaves without running the exit handlers or flushing the buffers copied from the parent.
      _exit(0);
    }
    // While this end stayed open, the read below would wait forever for a child that died without
    // an answer.
    close(fds[1]);
    int answer[2] = {-1, 0};
    ssize_t got = 0;
    if (pid > 0) {
      while ((got = read(fds[0], answer, sizeof answer)) < 0 && errno == EINTR) {
      }
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    close(fds[0]);
    // A short read means the child ended without its answer, which is reported as EIO.
    if (pid < 0 || got != static_cast<ssize_t>(sizeof answer))
      return std::make_pair(std::string(), pid < 0 ? errno : EIO);
    if (answer[1] == 0) return std::nullopt;
    return std::make_pair(answer[0] >= 0 ? dirs[static_cast<std::size_t>(answer[0])] : "",
                          answer[1]);
  }

  int hand_over(const std::string& host_path, const program_user& to) const override {
    return hand_over_below(host_path, to);
  }
};

}  // namespace

std::unique_ptr<program_users> make_host_program_users() {
  return std::make_unique<host_program_users>();
}

}  // namespace frl::platform

/*
 * Turns refusals of the system into text. note_failure() stores an errno for the calling thread
 * and last_failure() words it later, while the two refusal functions resolve a configured path and
 * try out on the host what would stop it, returning empty text when nothing does.
 */
#include "platform/error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/host_path.h"

namespace frl::platform {

namespace {

std::string unmapped(std::string_view configured, const host_path& hp) {
  return "drive " + std::string(1, drive_letter(configured)) + ": maps to no directory (set " +
         (hp.unmapped_drive.empty() ? std::string("its FRL_DRIVE_ variable") : hp.unmapped_drive) +
         ")";
}

// The directory part of a host path ("/" for "/x", "." for "x").
std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string error_text(int errnum) {
  char buf[256] = {};
  // The GNU form returns the text, which may or may not be in buf.
  return std::string(strerror_r(errnum, buf, sizeof buf));
}

namespace {
thread_local int last_failed_errno = 0;
}  // namespace

std::string last_failure() {
  return last_failed_errno == 0 ? std::string() : error_text(last_failed_errno);
}

void note_failure(int errnum) {
  // Nothing here sets the value back after a success, so last_failure() can tell of a failure
  // older than the latest call.
  last_failed_errno = errnum;
}

std::string signal_name(int sig) {
  if (const char* abbrev = sigabbrev_np(sig)) return std::string("SIG") + abbrev;
  return "signal " + std::to_string(sig);
}

std::string open_refusal(std::string_view configured, std::string_view mode) {
  host_path hp = resolve(configured);
  if (!hp.ok()) return unmapped(configured, hp);
  struct stat st {};
  const bool there = ::stat(hp.path.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) return "it is a directory";
  // "r+" counts as writing, and so does an empty mode.
  if (!mode.starts_with('r') || mode.find('+') != std::string_view::npos) {
    // For writing: the file itself when it is there, else the directory it would be made in.
    const std::string& target = there ? hp.path : parent_of(hp.path);
    // Making a new file needs write and search permission on its directory, while a file already
    // there has only to be writable itself.
    if (::access(target.c_str(), there ? W_OK : W_OK | X_OK) != 0) {
      const int e = errno;
      return there ? error_text(e) : parent_of(hp.path) + ": " + error_text(e);
    }
    return {};
  }
  // O_NONBLOCK keeps this trial open from waiting on a FIFO that has no writer.
  int fd = ::open(hp.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return error_text(errno);
  ::close(fd);
  return {};
}

std::string directory_refusal(std::string_view configured) {
  host_path hp = resolve_directory(configured);
  if (!hp.ok()) return unmapped(configured, hp);
  struct stat st {};
  if (::stat(hp.path.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? std::string() : "something that is not a directory stands there";
  // mkdir makes one level only, so a missing parent comes back as the reason.
  if (::mkdir(hp.path.c_str(), 0777) == 0) return {};
  return error_text(errno);
}

}  // namespace frl::platform

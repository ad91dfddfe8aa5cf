// How a configured path names a file on this host.
//
// Configured paths come in DOS form (D:\NEW\FILES.BBS, C:BBS\Q7.TXT) or native form
// (/srv/bbs/new). Both "\" and "/" separate components. A drive letter X: stands for the directory
// named by the environment variable FRL_DRIVE_X. Every component that exists is matched without
// regard to case (an exact-case match wins, else the first match in byte order); components that do
// not exist are kept as written, so a file created through such a path gets the name as written.
// Where a directory is needed (every component with more below it, and the last one of a path
// resolved as a directory) a directory wins over any other entry: a stray file WORK beside the
// directory work never stands for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frl::platform {

struct host_path {
  std::string path;            // absolute host path; empty when !ok
  std::string unmapped_drive;  // "FRL_DRIVE_D" when the path's drive letter has no mapping
  bool ok() const { return !path.empty(); }
};

// Resolves a configured path. A relative path (no drive, no leading separator) is taken from the
// current directory; a drive-relative one (C:BBS\X) from the drive's mapped directory.
host_path resolve(std::string_view configured);
// The same for a path that names a directory.
host_path resolve_directory(std::string_view configured);

// The entries that a path's last component names without regard to case, each as "HOST-PATH (a
// directory)", "... (a file)", ... for a refusal to say what it found; empty when there are none
// (or its directory cannot be reached).
std::vector<std::string> entries_named(std::string_view configured);

// The drive letter of a DOS path ('D' for D:\NEW), or 0 when it has none.
char drive_letter(std::string_view configured);

// The environment variable that maps a drive letter: FRL_DRIVE_D for 'd' or 'D'.
std::string drive_variable(char letter);

// True when the path names no drive, or a drive that FRL_DRIVE_X maps.
bool drive_mapped(std::string_view configured);

// The last component of a path (after the last "\" or "/").
std::string_view last_component(std::string_view path);

}  // namespace frl::platform

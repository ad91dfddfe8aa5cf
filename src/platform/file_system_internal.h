// Shared between the file services and the directory search, on host paths.
#pragma once

#include <string>

namespace frl::platform {

// Gives the owner read and write permission on a file whose mode is already known; a chmod that
// would change nothing is not made (it would still write the inode).
bool give_owner_read_write(const std::string& host_path, unsigned mode);

}  // namespace frl::platform

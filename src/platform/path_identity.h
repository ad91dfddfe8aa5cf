// The identity of a file named by a configured path, without opening it: enough to tell that it
// was changed or replaced since it was last looked at.
#pragma once

#include <optional>
#include <string_view>

#include "platform/file.h"

namespace frl::platform {

// A regular file's device, inode, size and times (not through a link); nullopt for anything
// else, or nothing.
std::optional<file_identity> identity_of(std::string_view configured);

}  // namespace frl::platform

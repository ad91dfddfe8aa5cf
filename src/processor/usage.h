// frl --help and --version. Any other argument keeps its meaning: "-c" names the configuration
// file and everything else is ignored, so these two words are the only new ones.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/sandbox.h"

namespace frl {

// When an argument after the program's name is "--help" or "--version", prints the usage or the
// version (with the confinement this kernel offers the programs frl starts) to out and gives the
// exit status (0); otherwise nothing.
std::optional<int> usage_request(const std::vector<std::string>& args, std::ostream& out,
                                 const platform::sandbox_support& confinement);

}  // namespace frl

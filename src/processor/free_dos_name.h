// The name a file is given in a directory that already holds its own: the bad-files directory
// takes whatever is sent there, so a second FOO.ZIP becomes FOO.Z01, then FOO.Z02 and so on.
// Every name made is a DOS 8.3 name of the same base, so a DOS BBS and its sysop can still see
// what it was.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace frl {

// `name` itself when it is not taken, else the first name not taken of: the base (cut to 8
// characters) with the extension's first letter and a number 01..99 (FOO.Z01; FOO.001 for a
// name without an extension), then a number 100..999 as the extension, then the base cut to
// make room for ~1, ~2, ... with the extension kept (FOO~1.ZIP). nullopt only when every one of
// those is taken.
std::optional<std::string> free_dos_name(std::string_view name,
                                         const std::function<bool(std::string_view)>& taken);

}  // namespace frl

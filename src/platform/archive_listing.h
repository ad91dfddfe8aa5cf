// The members an archive's headers list, read in this process by libarchive without unpacking
// anything: names and sizes only, never a member's data. The bytes are a caller's (an archive
// repacked from an upload's members carries their names), so the reading is held to one format,
// to a number of entries, to a name length and to a time, and anything it cannot read whole is
// no listing at all: the caller then unpacks the archive with a started program instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace frl::platform {

struct listing_limits {
  std::size_t entries = 100'000;          // headers read, directories included
  std::size_t name_bytes = 1'024;         // one member's name
  std::uint64_t read_bytes = 1ull << 30;  // the archive's bytes read to list it
  std::chrono::milliseconds time{5'000};
};

// True for the formats read here, by the extension a format is known by: "ZIP", "7Z", "LZH".
bool lists_format(std::string_view format);

// The regular members of an archive of that format at a configured path, by name (as stored,
// "SUB/B.TXT", a leading "./" dropped) and size, in header order; directories are passed over.
// nullopt when the file is not of that format, a header cannot be read whole (damaged, an
// unknown method, a name that needs a character set conversion, a size it does not state), a
// limit is reached, or it is a link or no regular file.
std::optional<std::vector<tree_file>> list_archive(std::string_view configured,
                                                   std::string_view format,
                                                   const listing_limits& limits = {});

// The same over bytes in memory (for the fuzz target and the tests): no file is opened.
std::optional<std::vector<tree_file>> list_archive_bytes(std::string_view bytes,
                                                         std::string_view format,
                                                         const listing_limits& limits = {});

}  // namespace frl::platform

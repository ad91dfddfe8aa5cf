// The archive format a file's first bytes show, from the signatures of the formats BBS areas
// carry. A small table rather than a general file-type library: each entry is exact about its
// format, the answer is a configured type's extension, and reading 64 bytes costs nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace frl {

// Bytes of a file's start that every signature fits within.
inline constexpr std::size_t signature_bytes = 64;

// The extension a format is known by ("ZIP", "ARJ", "LZH", "7Z", "ARC", "RAR", "ZOO", "GZ",
// "CAB"), or empty when the bytes show none of them.
std::string_view archive_format(std::string_view head);

// The format an archive type's extension stands for: its own, or the format of a name the same
// archiver writes (LHA is LZH, PAK is ARC, TGZ is GZ); empty for an extension of no known format.
std::string_view format_of_extension(std::string_view extension);

}  // namespace frl

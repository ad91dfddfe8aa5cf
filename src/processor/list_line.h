// The kinds of line in a description list, decided by the line's first character and its first
// word. A file line names an upload in column 1; every other line (a header, a continuation line
// of the description above it, an empty line, a banner) names no file and is never taken for one.
#pragma once

#include <cstddef>
#include <string_view>

namespace frl {

// The first word of a line: up to the first blank, tab or line end, or the end of the line.
std::size_t name_field_length(std::string_view line);
inline std::string_view name_field(std::string_view line) {
  return line.substr(0, name_field_length(line));
}

// The line may name a file: it begins with none of ">", "*", a blank, a tab or a line end.
bool may_name_a_file(std::string_view line);

// A line that continues the description of the file line above it: it begins with a blank or a
// tab.
bool continues_description(std::string_view line);

// The word holds a character that no DOS file name can hold (a control character, or one of
// = | + , ; < > [ ] " / \ : * ?), or is "." or "..": it is a banner or a path, never a name.
bool cannot_be_a_dos_name(std::string_view word);

// The word holds a path character ("\", "/" or ":"): a name that would lead out of the directory.
bool holds_a_path(std::string_view word);

// Longer than a DOS 8.3 name can be.
inline constexpr std::size_t dos_name_cap = 12;

}  // namespace frl

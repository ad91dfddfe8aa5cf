// The kinds of line in a description list, decided by the line's first character and its first
// word. A file line names an upload in column 1; every other line (a header, a continuation line
// of the description above it, an empty line, a banner) names no file and is never taken for one.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

// How an area lays out its file lines: where the date placeholder stands (or the date that
// replaced it), where the description begins, and how its continuation lines are indented.
struct list_layout {
  static constexpr std::size_t none = std::string_view::npos;
  std::size_t placeholder = none;  // column of the date placeholder
  std::string placeholder_text = "+---+";
  std::size_t description = none;  // column of the description; none: the lines have none
  std::string indent;              // the blanks and tabs continuation lines begin with
};

// The layout most of a list's file lines have, told line by line as the list is read. A date
// that replaced a placeholder (03/91) counts as the placeholder's column.
class layout_tally {
 public:
  void file_line(std::string_view line);
  void continuation_line(std::string_view line);
  list_layout layout() const;

 private:
  std::map<std::pair<std::size_t, std::size_t>, long> lines_;  // placeholder, description
  std::map<std::string, long> placeholders_, indents_;
};

// A line for a file the list does not name, laid out as the area's lines are: its name, the
// date placeholder where they have one, and `description` (none: the line ends after the name or
// the placeholder) in their description's column, its further lines indented as theirs. The file
// line comes without its line end; the continuation lines, each with its line end, go to `more`.
std::string made_line(std::string_view name, const list_layout& layout,
                      const std::vector<std::string>& description, std::string* more);

}  // namespace frl

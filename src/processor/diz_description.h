// The description an uploader put inside an archive (FILE_ID.DIZ or DESC.SDI), put into the file
// line of a description list: its first line becomes the line's description, the others
// continuation lines below it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace frl {

// Bytes of a description file read at most: a hostile one may be megabytes, and no list needs
// more than a few lines of it.
inline constexpr std::size_t diz_read_cap = 64 * 1024;
// Bytes kept of each of its lines: the usual 45 and more, never a line no list viewer can show.
inline constexpr std::size_t diz_line_width = 80;

// The names an uploader gives the file, in the order they are looked for (case-blind).
inline constexpr std::string_view diz_names[] = {"FILE_ID.DIZ", "DESC.SDI"};

// Where the line's date placeholder begins: the first "+" within the first `span` bytes of its
// first line, when another "+" stands four places on; npos when there is none.
std::size_t date_placeholder(std::string_view line, std::size_t span);

// The file line (its name, then the description) or its continuation lines `more` carry text
// other than the name and the date placeholder at `placeholder` (npos: none).
bool has_description(std::string_view line, std::size_t placeholder, std::string_view more);

struct placed_description {
  std::string line;         // the file line, with its line end
  std::string more;         // the continuation lines, each with its line end
  std::size_t placeholder;  // where the date placeholder begins now; npos when there is none
};

// The file line with its description replaced by `diz` (at least one line). The name, and the
// blanks after it, stay. A date placeholder ahead of the description stays where it is, the
// description after it; one behind the description keeps its column when the new text leaves
// room, else follows it after a blank; text after the placeholder goes. A line that had no
// description gets it in the column after a 12-character name and a blank. The further lines of
// `diz` become continuation lines, each indented with blanks to the description's column.
placed_description place_description(std::string_view line, std::size_t placeholder,
                                     const std::vector<std::string>& diz);

}  // namespace frl

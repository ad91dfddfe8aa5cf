// The description an uploader put inside an archive (FILE_ID.DIZ or DESC.SDI), made into lines a
// description list can hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace frl {

// The lines of a description file as written: CR LF, LF or a lone CR end a line, and a Ctrl-Z
// ends the text. Kept: printable ASCII and the CP437 bytes from 0x80. Dropped: ANSI escape
// sequences (ESC [ ... final byte, and ESC with one character), every other control character
// (a tab becomes a blank), trailing blanks, and empty lines before the first and after the last
// line with text. At most max_lines lines (0: no limit), each at most max_width bytes.
std::vector<std::string> clean_description(std::string_view raw, std::size_t max_lines,
                                           std::size_t max_width);

}  // namespace frl

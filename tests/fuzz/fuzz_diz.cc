// An uploader's FILE_ID.DIZ of arbitrary bytes, cleaned into lines a description list can hold,
// and put into a file line of arbitrary bytes: the lines hold no control character, keep to
// their width and number, clean to themselves again, and the file line keeps its name and its
// date placeholder and ends where a line ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_rig.h"
#include "processor/diz_description.h"
#include "processor/file_id.h"
#include "processor/list_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace frl;
  fuzzing::input in(data, size);
  const std::size_t max_lines = in.byte() % 16;       // 0: all
  const std::size_t max_width = in.byte() % 100;      // 0: any
  const std::string line = in.bytes(in.u16() % 400);  // the file line, as the list has it
  const std::string raw = in.rest();

  const std::vector<std::string> lines = clean_description(raw, max_lines, max_width);
  FUZZ_CHECK(max_lines == 0 || lines.size() <= max_lines);
  FUZZ_CHECK(lines.empty() || (!lines.front().empty() && !lines.back().empty()));
  std::string again;
  for (const std::string& l : lines) {
    FUZZ_CHECK(max_width == 0 || l.size() <= max_width);
    FUZZ_CHECK(l.empty() || l.back() != ' ');
    for (char c : l) {
      const unsigned char u = static_cast<unsigned char>(c);
      FUZZ_CHECK(u >= 0x20 && u != 0x7f);
    }
    again += l + "\r\n";
  }
  FUZZ_CHECK(clean_description(again, max_lines, max_width) == lines);
  if (lines.empty()) return 0;

  // Into the file line: its first line only (a line of the list ends at its line end).
  const std::string first = line.substr(0, line.find('\n'));
  const std::size_t placeholder = date_placeholder(line, 289);
  FUZZ_CHECK(placeholder == std::string::npos ||
             (first[placeholder] == '+' && first[placeholder + 4] == '+'));
  const placed_description p = place_description(line, placeholder, lines);
  FUZZ_CHECK(!p.line.empty() && p.line.back() == '\n');
  FUZZ_CHECK(p.line.find('\n') == p.line.size() - 1);
  // A line the pass takes for a file's: its name is one a DOS name could be (which holds no
  // "+"), and stays as it is.
  const std::size_t name = name_field_length(first);
  if (!may_name_a_file(first) || cannot_be_a_dos_name(first.substr(0, name))) return 0;
  FUZZ_CHECK(p.line.compare(0, name, first, 0, name) == 0);
  FUZZ_CHECK(has_description(p.line, p.placeholder, p.more));
  FUZZ_CHECK(p.line.find(lines.front()) != std::string::npos);
  FUZZ_CHECK((placeholder == std::string::npos) == (p.placeholder == std::string::npos));
  if (placeholder != std::string::npos)
    FUZZ_CHECK(p.line.compare(p.placeholder, 5, first, placeholder, 5) == 0);
  // The further lines below it, each indented to one column.
  std::size_t at = 0, column = std::string::npos;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t end = p.more.find('\n', at);
    FUZZ_CHECK(end != std::string::npos);
    const std::string below = p.more.substr(at, end - at);
    const std::size_t indent = below.size() - lines[i].size();
    FUZZ_CHECK(below.size() >= lines[i].size() &&
               below.compare(indent, std::string::npos, lines[i]) == 0);
    FUZZ_CHECK(below.find_first_not_of(' ') >= indent);
    FUZZ_CHECK(column == std::string::npos || column == indent);
    column = indent;
    at = end + 1;
  }
  FUZZ_CHECK(at == p.more.size());
  return 0;
}

/*
 * Sorts list lines by their first character and words by the characters in them, looking at the
 * text alone and never at the disk.
 */
#include "processor/list_line.h"

namespace frl {

std::size_t name_field_length(std::string_view line) {
  // "A.ZIP  one" gives 5; a line that begins with a blank gives 0, an empty name.
  std::size_t n = line.find_first_of(" \t\n");
  return n == std::string_view::npos ? line.size() : n;
}

bool may_name_a_file(std::string_view line) {
  if (line.empty()) return false;
  char c = line[0];
  return c != '>' && c != '*' && c != ' ' && c != '\t' && c != '\n';
}

bool continues_description(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool cannot_be_a_dos_name(std::string_view word) {
  if (word == "." || word == "..") return true;
  for (char c : word) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
    if (std::string_view("=|+,;<>[]\"/\\:*?").find(c) != std::string_view::npos) return true;
  }
  return false;
}

bool holds_a_path(std::string_view word) {
  return word.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace frl

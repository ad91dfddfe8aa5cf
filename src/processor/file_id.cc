#include "processor/file_id.h"

namespace frl {

namespace {

constexpr char esc = 0x1b;
constexpr char ctrl_z = 0x1a;

// Past an ANSI escape sequence that begins at s[i] (an ESC): the index after it.
std::size_t skip_escape(std::string_view s, std::size_t i) {
  ++i;
  if (i >= s.size()) return i;
  if (s[i] != '[') return i + 1;  // ESC and one character
  // Control sequence: parameter and intermediate bytes, then one final byte 0x40..0x7E.
  for (++i; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x40 && c <= 0x7e) return i + 1;
    if (c < 0x20 || c > 0x3f) return i;  // broken off: the rest is text again
  }
  return i;
}

}  // namespace

std::vector<std::string> clean_description(std::string_view raw, std::size_t max_lines,
                                           std::size_t max_width) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == ctrl_z) break;
    if (c == esc) {
      i = skip_escape(raw, i);
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      lines.emplace_back();
      ++i;
      continue;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\t')
      lines.back() += ' ';
    else if (u >= 0x20 && u != 0x7f)
      lines.back() += c;
    ++i;
  }
  for (std::string& l : lines) {
    if (max_width != 0 && l.size() > max_width) l.resize(max_width);
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
  if (max_lines != 0 && lines.size() > max_lines) {
    lines.resize(max_lines);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
  }
  return lines;
}

}  // namespace frl

/*
 * Tells the kinds of list line apart by their first characters, learns how a list lays out its
 * lines, and builds a new line in the same shape. Lines reach the tally one at a time, file lines
 * and continuation lines through separate calls; it only counts, and layout() picks the commonest
 * shape afterwards. made_line pads its parts to the columns of that layout. Columns are byte
 * offsets from 0, and npos stands for an absent part.
 */
#include "processor/list_line.h"

#include <algorithm>

namespace frl {

namespace {

constexpr std::size_t placeholder_width = 5;  // "+---+", or the "03/91" that replaced it

// A placeholder as the rewrite finds it: the line's first "+", and another four places on.
std::size_t placeholder_at(std::string_view line) {
  // Only the first "+" is tried, and the three characters between the two are not looked at, so
  // "+===+" counts as well.
  const std::size_t plus = line.find('+');
  return plus != std::string_view::npos && plus + 4 < line.size() && line[plus + 4] == '+'
             ? plus
             : std::string_view::npos;
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// "03/91" standing as a word at `at`: the date a rewrite put in place of a placeholder.
bool date_at(std::string_view line, std::size_t at) {
  return at + placeholder_width <= line.size() && digit(line[at]) && digit(line[at + 1]) &&
         line[at + 2] == '/' && digit(line[at + 3]) && digit(line[at + 4]) &&
         (at + placeholder_width == line.size() || line[at + placeholder_width] == ' ' ||
          line[at + placeholder_width] == '\t');
}

template <class key>
key most(const std::map<key, long>& counts, key otherwise) {
  // Only a larger count replaces the best, so a tie goes to the smallest key in map order; an
  // empty map gives back `otherwise`.
  long best = 0;
  for (const auto& [k, n] : counts)
    if (n > best) best = n, otherwise = k;
  return otherwise;
}

void pad_to(std::string& s, std::size_t column) {
  if (s.size() < column) s.resize(column, ' ');
}

}  // namespace

std::size_t name_field_length(std::string_view line) {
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
    unsigned char u = static_cast<unsigned char>(c);
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
    // for control characters.
    if (u < 0x20 || u == 0x7f) return true;
    if (std::string_view("=|+,;<>[]\"/\\:*?").find(c) != std::string_view::npos) return true;
  }
  return false;
}

bool holds_a_path(std::string_view word) {
  return word.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace frl

namespace frl {

void layout_tally::file_line(std::string_view line) {
  // The line end is cut first because name_field_length does not stop at "\r".
  line = line.substr(0, std::min(line.find_first_of("\r\n"), line.size()));
  const std::size_t text = line.find_first_not_of(" \t", name_field_length(line));
  std::size_t placeholder = placeholder_at(line);
  if (placeholder != std::string_view::npos)
    ++placeholders_[std::string(line.substr(placeholder, placeholder_width))];
  else if (text != std::string_view::npos && date_at(line, text))
    placeholder = text;
  std::size_t description = text;
  // The description is looked for behind a placeholder that directly follows the name: "A.ZIP
  // +---+ a" counts as {7, 13}. With a placeholder further right, it stays at the first text.
  if (placeholder != std::string_view::npos && text == placeholder)
    description = line.find_first_not_of(" \t", placeholder + placeholder_width);
  ++lines_[{placeholder, description}];
}

void layout_tally::continuation_line(std::string_view line) {
  const std::size_t text = line.find_first_not_of(" \t");
  if (text != std::string_view::npos && line[text] != '\r' && line[text] != '\n')
    ++indents_[std::string(line.substr(0, text))];
}

list_layout layout_tally::layout() const {
  list_layout l;
  // The columns are counted as a pair, so the result is a combination some line really had. npos
  // sorts last, so a tie favours a line with a placeholder.
  std::tie(l.placeholder, l.description) =
      most(lines_, std::pair{list_layout::none, list_layout::none});
  l.placeholder_text = most(placeholders_, l.placeholder_text);
  l.indent = most(indents_, std::string());
  return l;
}

std::string made_line(std::string_view name, const list_layout& layout,
                      const std::vector<std::string>& description, std::string* more) {
  std::string line(name);
  std::size_t column = layout.description;
  if (column == list_layout::none)
    column = layout.placeholder != list_layout::none ? layout.placeholder + placeholder_width + 1
                                                     : dos_name_cap + 1;
  // Each part in its column, and never without a blank before it.
  auto put = [&](std::size_t at, std::string_view part) {
    pad_to(line, at);
    if (line.back() != ' ') line += ' ';
    // A line already past `at` pushes the part right: "NEWNAME.ZIP" (11 long) with column 3 starts
    // it at 12.
    const std::size_t start = line.size();
    line += part;
    return start;
  };
  const bool has_text = !description.empty();
  const bool placeholder = layout.placeholder != list_layout::none;
  std::size_t text_at = column;
  // The part further left goes in first, since the line only grows at its end.
  if (placeholder && (!has_text || column > layout.placeholder)) {
    put(layout.placeholder, layout.placeholder_text);
    if (has_text) text_at = put(column, description.front());
  } else if (has_text) {
    text_at = put(column, description.front());
    if (placeholder) put(layout.placeholder, layout.placeholder_text);
  }
  if (more) {
    more->clear();
    // text_at rather than column: a long name may have pushed the first line right, and the
    // further lines align with it.
    const std::string indent = layout.indent.empty() ? std::string(text_at, ' ') : layout.indent;
    for (std::size_t i = 1; i < description.size(); ++i) *more += indent + description[i] + "\n";
  }
  return line;
}

}  // namespace frl

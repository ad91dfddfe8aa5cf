#include "processor/diz_description.h"

#include <algorithm>
#include <cctype>

#include "platform/file.h"
#include "platform/file_system.h"
#include "processor/file_id.h"
#include "processor/list_line.h"
#include "processor/processor.h"

namespace frl {

namespace {

constexpr std::size_t placeholder_width = 5;  // "+---+"
// A line without a description gets it after a name padded to a DOS name's width and a blank.
constexpr std::size_t bare_column = dos_name_cap + 1;

std::string_view first_line(std::string_view line) {
  return line.substr(0, std::min(line.find('\n'), line.size()));
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool blind_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::size_t date_placeholder(std::string_view line, std::size_t span) {
  std::string_view first = first_line(line);
  first = first.substr(0, std::min(first.size(), span));
  const std::size_t plus = first.find('+');
  if (plus == std::string_view::npos || plus + 4 >= first.size() || first[plus + 4] != '+')
    return std::string_view::npos;
  return plus;
}

bool has_description(std::string_view line, std::size_t placeholder, std::string_view more) {
  const std::string_view first = first_line(line);
  for (std::size_t i = name_field_length(first); i < first.size(); ++i) {
    if (placeholder != std::string_view::npos && i >= placeholder &&
        i < placeholder + placeholder_width)
      continue;
    if (!blank(first[i])) return true;
  }
  return std::any_of(more.begin(), more.end(), [](char c) { return !blank(c); });
}

placed_description place_description(std::string_view line, std::size_t placeholder,
                                     const std::vector<std::string>& diz) {
  const std::string_view first = first_line(line);
  const std::size_t name_end = name_field_length(first);
  const std::size_t text = first.find_first_not_of(" \t", name_end);
  const std::string& top = diz.front();
  placed_description p{{}, {}, std::string_view::npos};
  std::size_t column = 0;

  if (placeholder != std::string_view::npos && text < placeholder) {
    // Text, then the placeholder: the new text takes the old one's place.
    p.line = std::string(first.substr(0, text)) + top;
    column = text;
    if (p.line.size() < placeholder)
      p.line.resize(placeholder, ' ');
    else
      p.line += ' ';
    p.placeholder = p.line.size();
    p.line += first.substr(placeholder, placeholder_width);
  } else {
    if (placeholder != std::string_view::npos) {
      // The placeholder, then the description, with the blanks that stood between them.
      const std::size_t after = placeholder + placeholder_width;
      const std::size_t rest = first.find_first_not_of(" \t", after);
      p.line = first.substr(0, after);
      p.line += rest == std::string_view::npos || rest == after ? std::string_view(" ")
                                                                : first.substr(after, rest - after);
      p.placeholder = placeholder;
    } else if (text == std::string_view::npos) {
      p.line = first.substr(0, name_end);
      p.line.resize(std::max(name_end + 1, bare_column), ' ');
    } else {
      p.line = first.substr(0, text);
    }
    column = p.line.size();
    p.line += top;
  }
  p.line += '\n';
  for (std::size_t i = 1; i < diz.size(); ++i) {
    p.more.append(column, ' ');
    p.more += diz[i];
    p.more += '\n';
  }
  return p;
}

void processor::read_diz() {
  diz_description.clear();
  if (ext.diz_mode == 0 || config.bbs_mode != 1) return;
  // The top level of the upload only: one in a subdirectory describes something else. The
  // unpack left regular files and directories there, nothing a read could be led away by.
  std::string found_name;
  std::size_t rank = std::size(diz_names);
  for (const platform::dir_entry& e : platform::list_directory(work_path[0])) {
    if (e.kind != platform::entry_kind::regular) continue;
    for (std::size_t i = 0; i < rank; ++i)
      if (blind_equal(e.name, diz_names[i])) {
        found_name = e.name;
        rank = i;
        break;
      }
  }
  if (found_name.empty()) return;
  platform::binary_file f;
  if (!f.open(work_path[0].str() + "\\" + found_name, "r")) return;
  std::string raw(diz_read_cap, '\0');
  raw.resize(f.read(raw.data(), raw.size()));
  diz_description = clean_description(raw, ext.diz_lines, diz_line_width);
}

void processor::take_diz_description(std::size_t& placeholder) {
  diz_took_below_ = false;
  if (diz_description.empty() || ext.diz_mode == 0) return;
  if (ext.diz_mode == 1 && has_description(desc, placeholder, desc_more + desc_below)) return;
  placed_description p = place_description(desc, placeholder, diz_description);
  desc = std::move(p.line);
  desc_more = std::move(p.more);
  placeholder = p.placeholder;
  // In place, the old continuation lines still wait in the pass: the DIZ's lines replace them.
  diz_took_below_ = true;
}

}  // namespace frl

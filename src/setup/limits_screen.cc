// The limits screen: the settings kept after the record (limits on the programs frl starts and
// on what one upload may cost, and the extra paths those programs may reach).
#include <string>

#include "setup/setup.h"
#include "shared/config_ext_fields.h"

namespace frl::setup {

namespace keys = platform::keys;

namespace {

// Numbers: label at (3, row), 11 cells at (20, row) showing up to 10 digits, unit at (32, row),
// help at (43, row), one row each from row 2. Path lists: label and help on one row, then 256
// cells at column 3, 64 to a line, so that a list of 255 characters can be seen whole.
constexpr int number_cells = 11;
constexpr int path_cells = static_cast<int>(ext_paths_size), path_line = 64;
constexpr int label_col = 3, field_col = 20, unit_col = 32, help_col = 43;

const config_ext_field& field_def(int field) {
  return config_ext_fields()[static_cast<std::size_t>(field - 1)];
}

int last_field() {
  return static_cast<int>(config_ext_fields().size());
}

// Row of a field's cells; a path list's label is on the row above them. The numbers come first on
// the screen, in the table's order, whatever place the table gives them among the path lists.
int field_row(int field) {
  int numbers = 0, number_no = 0, path_no = 0;
  for (int i = 1; i <= last_field(); ++i) {
    bool number = field_def(i).number != nullptr;
    numbers += number ? 1 : 0;
    if (i < field) (number ? number_no : path_no) += 1;
  }
  if (field_def(field).number) return 2 + number_no;
  return 2 + numbers + 2 + path_no * (path_cells / path_line + 1);
}

const char* example(int field) {
  return field_def(field).paths == &config_ext::read_paths ? "  (EX. D:\\CLAMAV;/srv/tools)"
                                                           : "  (EX. /var/log/clamav)";
}

// A number as typed: blanks around it, decimal digits only, within the field's range.
bool parse_number(std::string_view text, const config_ext_field& f, std::uint32_t& out) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return false;
  std::size_t e = text.find_last_not_of(' ') + 1;
  std::uint64_t v = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (v > f.max) return false;
  }
  if (v < f.min) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

void setup_program::recall_limits() {
  fground = work_fg, bground = work_bg;
  for (int field = 1; field <= last_field(); ++field) {
    const config_ext_field& f = field_def(field);
    io_.model.text_color(fground);
    io_.model.text_background(bground);
    if (f.number) {
      put_at(label_col, field_row(field), f.label);
      put_at(unit_col, field_row(field), f.unit);
      put_at(help_col, field_row(field), f.help);
    } else {
      put_at(label_col, field_row(field) - 1, std::string(f.label) + example(field));
      put_at(help_col, field_row(field) - 1, f.help);
    }
  }
  put_at(2, 21, " A limit of 0 is no limit.  Paths in host or DOS form, \";\" between them.");
  for (int field = 1; field <= last_field(); ++field) {
    const config_ext_field& f = field_def(field);
    pos_y = field_row(field);
    if (f.number) {
      pos_x = field_col;
      entry_length = line_length = number_cells;
    } else {
      pos_x = label_col;
      entry_length = path_cells;
      line_length = path_line;
    }
    fground = 14, bground = 6;
    eline.assign(f.number ? std::to_string(ext1.*f.number) : field_text(ext1.*f.paths));
    recall_entry();
  }
  fground = work_fg, bground = work_bg;
  io_.model.text_color(fground);
  io_.model.text_background(bground);
}

void setup_program::edit_limit_field(int field) {
  const config_ext_field& f = field_def(field);
  fground = 14, bground = 6;
  pos_y = field_row(field);
  changed = 0;
  if (f.number) {
    pos_x = field_col;
    entry_length = line_length = number_cells;
    clear_eline(number_cells);
    eline.assign(std::to_string(ext1.*f.number));
    fresh_entry = 1;
  } else {
    pos_x = label_col;
    entry_length = path_cells;
    line_length = path_line;
    clear_eline(path_cells);
    eline.assign(field_text(ext1.*f.paths));
  }
  recall_entry();
  edit_entry();
  fresh_entry = 0;
  if (changed == 1) {
    if (f.number) {
      // A value that is no number or out of range leaves the setting as it was.
      std::uint32_t v = 0;
      if (parse_number(eline.view(), f, v)) ext1.*f.number = v;
    } else {
      // Host paths tell upper from lower case: the list is kept as typed, without the blanks
      // that the field's empty cells left after it.
      std::string text = eline.str();
      text.erase(text.find_last_not_of(' ') + 1);
      if (text.size() >= ext_paths_size) text.resize(ext_paths_size - 1);
      set_field_text(ext1.*f.paths, ext_paths_size, text);
    }
  }
}

void setup_program::edit_limits() {
  draw_frame({"Version 2.6", 29, "Ferrolith Limits Setup", 5,
              " ESC to ABORT  F1 to SAVE and EXIT  F3 Basic  PGDN/PGUP to change fields",
              "        Type over a value, CARRIAGE RETURN accepts"});
  recall_limits();
  select = 1;
  last_select = last_field();
  key_type = platform::key{};

  while (!key_is(keys::esc) && !key_is(keys::f1) && !key_is(keys::f3)) {
    edit_limit_field(select);
    // What was stored, shown in place of what was typed.
    recall_limits();
    if (key_is(keys::esc) || key_is(keys::f1) || key_is(keys::f3)) break;
    if (key_is(keys::pgup))
      select = select == 1 ? last_select : select - 1;
    else
      select = select == last_select ? 1 : select + 1;
  }
}

}  // namespace frl::setup

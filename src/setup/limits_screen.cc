// The limits screen: the settings kept after the record (limits on the programs frl starts and
// on what one upload may cost, the extra paths those programs may reach, and the switches of the
// handling of uploads), on as many pages as the table of those settings needs.
#include <algorithm>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "shared/config_ext_fields.h"

namespace frl::setup {

namespace keys = platform::keys;

namespace {

// Numbers: label at (3, row), 11 cells at (20, row) showing up to 10 digits, unit at (32, row),
// help at (43, row), one row each from row 2. Below them a row for the page's note. Path lists:
// label and help on one row, then a cell for each character the field takes (256 for a list), at
// column 3, 64 to a line, so that the longest value can be seen whole. A single path: label and
// help, then one line of 64 cells that shows its first 63 characters and scrolls over the rest.
constexpr int number_cells = 11;
constexpr int path_line = 64;
constexpr int label_col = 3, field_col = 20, unit_col = 32, help_col = 43;
constexpr int first_row = 2, last_row = 22;  // of the working window

// Said on a page's note row, by page; a later page without one leaves the row empty.
constexpr const char* page_notes[] = {
    " A limit of 0 is no limit.  Paths in host or DOS form, \";\" between them.",
    " A switch is 1 on, 0 off.  DIZ: an upload's FILE_ID.DIZ or DESC.SDI.",
};

const config_ext_field& field_def(int field) {
  return config_ext_fields()[static_cast<std::size_t>(field - 1)];
}

int last_field() {
  return static_cast<int>(config_ext_fields().size());
}

int path_cells(int field) {
  const config_ext_field& f = field_def(field);
  return f.one_path ? path_line : static_cast<int>(f.capacity);
}

// Rows a field takes: one for a number, the label's and the cells' for a path field.
int rows_of(const config_ext_field& f) {
  if (f.number) return 1;
  return 1 + (f.one_path ? 1 : (static_cast<int>(f.capacity) + path_line - 1) / path_line);
}

struct field_place {
  int page = 1;
  int row = 0;  // of the field's cells; a path list's label is on the row above them
};

struct screen_layout {
  std::vector<field_place> at;  // by field number - 1
  std::vector<int> note_row;    // by page - 1
  int pages = 0;
};

// The pages, computed from the table so that a later field finds its place: each page takes the
// fields that follow in the table's order for as long as its numbers, the note row and its path
// lists end by the window's last row. On a page the numbers come first, in the table's order,
// whatever place the table gives them among the path lists.
const screen_layout& layout() {
  static const screen_layout l = [] {
    screen_layout r;
    const int n = last_field();
    r.at.resize(static_cast<std::size_t>(n));
    for (int first = 1; first <= n;) {
      int end = first, numbers = 0, path_rows = 0;
      for (; end <= n; ++end) {
        const config_ext_field& f = field_def(end);
        const int more_numbers = numbers + (f.number ? 1 : 0);
        const int more_path_rows = path_rows + (f.number ? 0 : rows_of(f));
        if (end > first && first_row + more_numbers + more_path_rows > last_row) break;
        numbers = more_numbers, path_rows = more_path_rows;
      }
      ++r.pages;
      int number_row = first_row, path_row = first_row + numbers + 1;
      for (int field = first; field < end; ++field) {
        field_place& p = r.at[static_cast<std::size_t>(field - 1)];
        p.page = r.pages;
        if (field_def(field).number) {
          p.row = number_row++;
        } else {
          p.row = path_row + 1;
          path_row += rows_of(field_def(field));
        }
      }
      r.note_row.push_back(first_row + numbers);
      first = end;
    }
    return r;
  }();
  return l;
}

int field_row(int field) {
  return layout().at[static_cast<std::size_t>(field - 1)].row;
}

int page_of(int field) {
  return layout().at[static_cast<std::size_t>(field - 1)].page;
}

// Where the frame tells which page is shown (on the title row) and which key leads to the other
// (on the bottom row, where the basic screen names F3).
constexpr int page_col = 53, page_key_col = 69;

std::string page_text(int page) {
  const int pages = layout().pages;
  if (pages < 2) return "";
  return "Page " + std::to_string(page) + "/" + std::to_string(pages);
}

const char* page_key(int page) {
  if (layout().pages < 2) return nullptr;
  return page < layout().pages ? "PgDn: more" : "PgUp: back";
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
  const int page = page_of(std::clamp(select, 1, last_field()));
  fground = work_fg, bground = work_bg;
  for (int field = 1; field <= last_field(); ++field) {
    if (page_of(field) != page) continue;
    const config_ext_field& f = field_def(field);
    io_.model.text_color(fground);
    io_.model.text_background(bground);
    if (f.number) {
      put_at(label_col, field_row(field), f.label);
      put_at(unit_col, field_row(field), f.unit);
      put_at(help_col, field_row(field), f.help);
    } else {
      put_at(label_col, field_row(field) - 1, std::string(f.label) + "  (EX. " + f.example + ")");
      put_at(help_col, field_row(field) - 1, f.help);
    }
  }
  if (static_cast<std::size_t>(page) <= std::size(page_notes))
    put_at(2, layout().note_row[static_cast<std::size_t>(page - 1)],
           page_notes[static_cast<std::size_t>(page - 1)]);
  for (int field = 1; field <= last_field(); ++field) {
    if (page_of(field) != page) continue;
    const config_ext_field& f = field_def(field);
    pos_y = field_row(field);
    if (f.number) {
      pos_x = field_col;
      entry_length = line_length = number_cells;
    } else {
      pos_x = label_col;
      entry_length = path_cells(field);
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
    entry_length = path_cells(field);
    line_length = path_line;
    clear_eline(entry_length);
    eline.assign(field_text(ext1.*f.paths));
    // A single path scrolls within its line: the whole setting stays in the buffer, so a field
    // passed over keeps what it held beyond the cells, and one typed may fill its bytes.
    if (f.one_path) field_capacity = static_cast<int>(f.capacity) - 1;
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
      if (text.size() >= f.capacity) text.resize(f.capacity - 1);
      set_field_text(ext1.*f.paths, ext_paths_size, text);
    }
  }
}

void setup_program::draw_limits_page(int page) {
  const std::string pages = page_text(page);
  draw_frame({"Version 2.6", 29, "Ferrolith Limits Setup", 5,
              " ESC to ABORT  F1 to SAVE and EXIT  F3 Basic  PGDN/PGUP to change fields",
              "        Type over a value, CARRIAGE RETURN accepts", page_key(page), page_key_col,
              pages.empty() ? nullptr : pages.c_str(), page_col});
}

void setup_program::edit_limits() {
  select = 1;
  last_select = last_field();
  key_type = platform::key{};
  int shown_page = 0;

  while (!key_is(keys::esc) && !key_is(keys::f1) && !key_is(keys::f3)) {
    // The cursor moving onto a field of another page shows that page.
    if (page_of(select) != shown_page) {
      shown_page = page_of(select);
      draw_limits_page(shown_page);
      recall_limits();
    }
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

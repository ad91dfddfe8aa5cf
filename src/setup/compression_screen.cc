// The compression table screen: the ten archive types, one chosen entry edited per visit.
#include <string>

#include "setup/setup.h"

namespace frl::setup {

namespace keys = platform::keys;

namespace {

constexpr int cmd_cells = 60;

bool listed(const config_rec& c, int t) {
  return c.id[t][0] != '\0' && c.id[t][0] != '-';
}

// The typed selection as a number: leading spaces skipped, digits up to the first other
// character; no digit gives 0.
int selection_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

void copy_entry(config_rec& to, const config_rec& from, int t) {
  for (std::size_t i = 0; i < sizeof to.id[t]; ++i) to.id[t][i] = from.id[t][i];
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < sizeof to.p[t][k]; ++i) to.p[t][k][i] = from.p[t][k][i];
}

}  // namespace

void setup_program::recall_protocol() {
  const int t = compress_select;
  fground = work_fg, bground = work_bg;
  io_.model.text_color(fground);
  io_.model.text_background(bground);
  put_at(2, r_col + 2, "Extension");
  put_at(25, r_col + 2, "('-' to clear entry)");
  put_at(2, r_col + 4, "Compress Commandline");
  put_at(2, r_col + 6, "Uncompress Commandline");
  put_at(2, r_col + 8, "Add LOGO Commandline");
  put_at(2, r_col + 11, " Path to directory to compress/uncompress = %1 ");
  put_at(2, r_col + 12, " File name & path to compress/uncompress/add logo = %2 ");
  put_at(2, r_col + 13, " File name and path to LOGO file = %3 ");
  put_at(2, r_col + 14, " (Use a / in the LOGO commandline for the ZIP compression)");

  copy_entry(config1, config, t);

  fground = 14, bground = 6;
  pos_x = 15, pos_y = r_col + 2;
  entry_length = line_length = 4;
  eline.assign(field_text(config1.id[t]));
  recall_entry();
  for (int k = 0; k < 3; ++k) {
    pos_x = 2, pos_y = r_col + 5 + 2 * k;
    entry_length = line_length = cmd_cells;
    eline.assign(field_text(config1.p[t][k]));
    recall_entry();
  }
}

void setup_program::edit_proto() {
  draw_frame({"Version 2.4", 25, "Ferrolith Compression Setup", 5,
              " ESC to ABORT  F1 to SAVE and EXIT  F2 Basic  PGDN/PGUP to change fields"});
  for (int t = 0; t < archive_types; ++t) {
    std::string entry = std::to_string(t + 1) + ".";
    if (listed(config, t)) entry += " " + field_text(config.id[t]).substr(0, 3);
    put_at(t < 5 ? 4 : 42, 2 + t % 5, entry);
  }

  // Choosing the entry: one digit and Enter, or two digits.
  key_type = platform::key{};
  keyed_in = 0;
  int number = 0;
  while (!ends_screen() && keyed_in < 2) {
    put_at(2, r_col, "Selection to modify?          ");
    for (std::size_t i = 0; i <= fixed_text<299>::capacity; ++i) eline[i] = '\0';
    pos_x = 26, pos_y = r_col;
    entry_length = line_length = 2;
    edit_entry();
    number = selection_number(eline.view());
  }
  compress_select = number - 1;
  select = 1;
  last_select = 6;
  if (compress_select < 0 || compress_select >= archive_types) return;
  recall_protocol();

  const int t = compress_select;
  while (!ends_screen()) {
    if (key_is(keys::pgup)) {
      select -= 2;
      if (select < 1) select = last_select;
    }
    if (select == 1) {
      pos_x = 15, pos_y = r_col + 2;
      entry_length = line_length = 4;
      changed = 0;
      clear_eline(4);
      eline.assign(field_text(config1.id[t]));
      recall_entry();
      edit_entry();
      eline.truncate(3);
      // An extension holds no blanks: those after a short one typed into a shorter or empty
      // entry are the field's own, not part of the extension.
      for (std::size_t i = 0; eline[i] != '\0'; ++i) {
        if (eline[i] == ' ') {
          eline.truncate(i);
          break;
        }
        if (eline[i] >= 'a' && eline[i] <= 'z') eline[i] = static_cast<char>(eline[i] - 'a' + 'A');
      }
      if (changed) set_field_text(config1.id[t], eline.view());
      show_stored(field_text(config1.id[t]));
      if (!key_is(keys::esc) && !key_is(keys::f1)) ++select;
    } else if (select <= 4) {
      const int k = select - 2;
      pos_x = 2, pos_y = r_col + 5 + 2 * k;
      entry_length = line_length = cmd_cells;
      changed = 0;
      clear_eline(cmd_cells);
      eline.assign(field_text(config1.p[t][k]));
      // The field takes as much as the command line holds, scrolling within its 60 cells.
      field_capacity = static_cast<int>(sizeof config1.p[t][k]) - 1;
      recall_entry();
      edit_entry();
      if (changed) set_field_text(config1.p[t][k], eline.view());
      if (select == 4) {
        if (!key_is(keys::esc) && !key_is(keys::f1)) select = 1;
        char first = config1.p[t][2][0];
        if (first == '-' || first == '\n' || first == ' ') set_field_text(config1.p[t][2], "");
      } else if (!key_is(keys::esc) && !key_is(keys::f1)) {
        ++select;
      }
      show_stored(field_text(config1.p[t][k]));
    }
    // Fields 5 and 6 do not exist: PgUp, still pending, steps on to a real one.
  }

  if (key_is(keys::f2)) copy_entry(config, config1, t);
}

}  // namespace frl::setup

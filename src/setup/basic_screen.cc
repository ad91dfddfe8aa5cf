// The basic settings screen: the six paths and the eight modes of the working copy.
#include <string>

#include "setup/setup.h"

namespace frl::setup {

namespace keys = platform::keys;

namespace {

constexpr int last_field = 14;

struct text_field {
  const char* label;
  char (config_rec::*setting)[60];
};
// Fields 1 to 6: label at (5, 3 + 2i), field at (5, 4 + 2i), 30 cells.
constexpr text_field text_fields[6] = {
    {"SOURCE DIRECTORY  (EX. D:\\NEW)", &config_rec::source_dir},
    {"DESTINATION DIRECTORY  (EX. D:\\UP)", &config_rec::destin_dir},
    {"WORK DIRECTORY  (EX. D:\\)", &config_rec::work_dir},
    {"BAD FILES DIRECTORY  (EX. C:\\BADFILES)", &config_rec::bad_dir},
    {"LOGO FILE  (EX. C:BBS\\Q7.TXT)", &config_rec::logo_dir},
    {"LOG FILE  (EX. C:BBS\\SYSTEM.LOG)", &config_rec::log_dir},
};

// Fields 7 to 14: label at (50, 3 + 2i), field at (65, 3 + 2i).
struct mode_field {
  const char* label;
  int16_t config_rec::*setting;
};
constexpr mode_field mode_fields[8] = {
    {"LIST    MODE", &config_rec::list_mode},    {"BBS     MODE", &config_rec::bbs_mode},
    {"MOVE    MODE", &config_rec::move_mode},    {"SCAN    MODE", &config_rec::scan_mode},
    {"CONVERT MODE", &config_rec::convert_mode}, {"DATE    MODE", &config_rec::date_mode},
    {"SELECT  MODE", &config_rec::skip_mode},    {"LOGO    MODE", &config_rec::logo_mode},
};
constexpr int list_field = 7, move_field = 9, convert_field = 11, date_field = 12, logo_field = 14;

constexpr const char* yn[2] = {"NO ", "YES"};
constexpr const char* new_file_hint =
    "New file, DOS defaults. For a Linux area: ESC, then frlcfg init FRL.CFG DIR";
constexpr const char* dm[3] = {"TODAY'S DATE  ", "PROGRAM DATE  ", "COMPRESS DATE "};

int field_row(int field) {
  return field <= 6 ? 4 + 2 * (field - 1) : 3 + 2 * (field - 7);
}

// An archive-type entry that is empty or begins with "-" is cleared.
bool type_cleared(const config_rec& c, int t) {
  return c.id[t][0] == '\0' || c.id[t][0] == '-';
}

std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

}  // namespace

int16_t& setup_program::mode_setting(int field) {
  return config1.*mode_fields[field - 7].setting;
}

// The label of a mode value in eline. A value outside the field's range (a file not written by
// these programs) shows as question marks rather than reading past the labels.
void setup_program::mode_label(int field, int value) {
  if (field == convert_field) {
    // Padded to three cells like the NO/YES labels: a shorter extension (GZ after ZIP) must not
    // show with the end of the one before it.
    std::string label = value >= 0 && value < no_type ? field_text(config1.id[value]) : "NON";
    label.resize(3, ' ');
    eline.assign(label);
  } else if (field == date_field) {
    eline.assign(value >= 0 && value <= 2 ? dm[value] : "?             ");
  } else {
    eline.assign(value == 0 || value == 1 ? yn[value] : "?  ");
  }
}

void setup_program::recall_data() {
  for (int f = 1; f <= 6; ++f) {
    pos_x = 5;
    pos_y = field_row(f);
    entry_length = line_length = 30;
    eline.assign(field_text(config1.*text_fields[f - 1].setting));
    recall_entry();
  }
  for (int f = 7; f <= last_field; ++f) {
    pos_x = 65;
    pos_y = field_row(f);
    entry_length = line_length = f == date_field ? 13 : 4;
    if (f == convert_field) {
      // A value outside 0..10 (a file not written by these programs) names no entry either.
      int16_t& cm = config1.convert_mode;
      if (cm < 0 || cm >= no_type || type_cleared(config1, cm)) cm = no_type;
    }
    mode_label(f, mode_setting(f));
    recall_entry();
  }
}

void setup_program::interlock() {
  if (config1.list_mode == 1 || config1.move_mode == 0) {
    if (config1.list_mode == 1) {
      config1.move_mode = 0;
      set_field_text(config1.source_dir, blanks(30));
    }
    set_field_text(config1.destin_dir, blanks(30));
  }
  recall_data();
}

void setup_program::edit_config() {
  last_select = last_field;
  draw_frame({"Version 2.6", 32, "Ferrolith Setup", 3,
              " ESC to ABORT  F1 to SAVE and EXIT  F2 Commands  PGDN/PGUP to change fields",
              nullptr, "F3 Limits", 69});
  select = 1;
  for (int f = 1; f <= 6; ++f) put_at(5, field_row(f) - 1, text_fields[f - 1].label);
  for (int f = 7; f <= last_field; ++f) put_at(50, field_row(f), mode_fields[f - 7].label);
  // A file just made holds the DOS defaults (C:\ everywhere, no archiver): a Linux area is
  // quicker to start from frlcfg init, which the defaults file does not stand in the way of.
  if (created_) put_at(2, 22, new_file_hint);

  fground = 14, bground = 6;
  recall_data();
  key_type = platform::key{};

  // F3 leaves for the limits screen, as F2 does for the compression table.
  while (!ends_screen() && !key_is(keys::f3)) {
    if (key_is(keys::pgup)) {
      select -= 2;
      if (select < 1) select = last_select;
    }
    if (select <= 6) {
      auto& setting = config1.*text_fields[select - 1].setting;
      clear_eline(29);
      changed = 0;
      eline.assign(field_text(setting));
      pos_x = 5;
      pos_y = field_row(select);
      entry_length = line_length = 30;
      // The field takes as much as the setting holds, scrolling within its 30 cells.
      field_capacity = static_cast<int>(sizeof setting) - 1;
      recall_entry();
      // The source path is read from FRL.LST in list mode; the destination only matters when
      // files are moved.
      if ((select == 1 && config1.list_mode != 0) ||
          (select == 2 && (config1.list_mode != 0 || config1.move_mode != 1))) {
        field_capacity = 0;
        ++select;
        continue;
      }
      edit_entry();
      // A DOS path is stored in capitals; a host path (one that begins with "/") names files on
      // a system that tells upper from lower case, and is kept as typed.
      if (eline[0] != '/')
        for (std::size_t i = 0; eline[i] != '\0'; ++i)
          if (eline[i] >= 'a' && eline[i] <= 'z')
            eline[i] = static_cast<char>(eline[i] - 'a' + 'A');
      if (changed == 1) set_field_text(setting, eline.view());
      show_stored(field_text(setting));
      if (!key_is(keys::esc) && !key_is(keys::f1)) ++select;
    } else {
      edit_mode_field();
    }
  }
}

void setup_program::edit_mode_field() {
  const int field = select;
  int16_t& setting = mode_setting(field);
  pos_x = 65;
  pos_y = field_row(field);
  entry_length = line_length = field == date_field ? 13 : 4;
  if (field == convert_field &&
      (setting < 0 || setting >= no_type || type_cleared(config1, setting)))
    setting = no_type;
  mode_label(field, setting);
  pre_key = setting;
  recall_entry();
  key_type = platform::key{};
  key_roll = setting;

  for (;;) {
    io_.model.goto_xy(pos_x, pos_y);
    key_type = read_key();
    if (key_is(keys::enter) || key_is(keys::pgup) || key_is(keys::pgdn) || key_is(keys::f1) ||
        key_is(keys::esc) || key_is(keys::f3) || (key_type.extended && key_type.code == 0))
      break;
    if (field == convert_field) {
      key_roll = key_roll >= 0 && key_roll < no_type ? key_roll + 1 : 0;
      while (key_roll < no_type && type_cleared(config1, key_roll)) ++key_roll;
    } else {
      int last = field == date_field ? 2 : 1;
      key_roll = key_roll >= 0 && key_roll < last ? key_roll + 1 : 0;
    }
    mode_label(field, key_roll);
    recall_entry();
  }
  setting = static_cast<int16_t>(key_roll);

  const bool leaves = !key_is(keys::esc) && !key_is(keys::f1);
  if (field == list_field) {
    if (leaves) ++select;
    interlock();
    // Out of list mode the source path can be typed again: go there.
    if (key_roll != pre_key && config1.list_mode == 0) select = 1;
  } else if (field == move_field) {
    if (leaves) ++select;
    if (!key_is(keys::pgup)) interlock();
    // Moving files needs a destination: go there.
    if (config1.move_mode != pre_key && config1.move_mode == 1) select = 2;
  } else if (field == logo_field) {
    interlock();
    if (leaves && !key_is(keys::pgup)) select = 1;
  } else {
    if (leaves) ++select;
  }
}

}  // namespace frl::setup

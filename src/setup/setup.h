// frlsetup: the full-screen editor for the configuration file.
//
// One object, `setup_program`, holds every value the routines share (the two copies of the
// record, the field editor's state, the screens' field numbers) and has one member function per
// routine, each in the file of its concern:
//   setup_driver.cc        run (the program's course: open or create, screens, save or abort)
//   field_editor.cc        screen, clear_eline, recall_entry, edit_entry
//   basic_screen.cc        edit_config, recall_data, interlock
//   compression_screen.cc  edit_proto, recall_protocol
//   limits_screen.cc       edit_limits, recall_limits (the extension block's settings)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/terminal.h"
#include "shared/config_ext.h"
#include "shared/config_rec.h"
#include "shared/fixed_text.h"

namespace frl::setup {

// The working window's colours, white on black, that every screen's fields stand in.
inline constexpr int work_fg = 15, work_bg = 0;

// What the program works through: the screen it draws into, where that screen is shown, where
// keys come from, and how it waits.
struct setup_io {
  platform::screen_model& model;
  platform::console_backend* shown_on = nullptr;  // none in tests: the model is read directly
  platform::key_source& keys;
  std::function<void(int ms)> pause;  // waits so that a message can be read
  std::string config_path = default_config_file;
};

struct setup_state {
  // The record as loaded (the compression table screen's reference copy) and the working copy.
  config_rec config{};
  config_rec config1{};
  // The working copy of the settings after the record, and the bytes of later fields that this
  // version does not know; F1 writes both back with config1.
  config_ext ext1{};
  std::vector<unsigned char> ext_kept;
  // The key that ended the last field or screen.
  platform::key key_type{};

  // Field editor.
  fixed_text<299> eline;  // the edit buffer, 300 bytes with its terminator
  int pos_x = 0, pos_y = 0;
  int entry_length = 0, line_length = 0;
  int e_pos = 0;
  int changed = 0;
  int keyed_in = 0;
  int fresh_entry = 0;  // 1: the first character typed replaces the field's text (numbers)
  // Characters the field takes when its setting holds more than its cells show (a path, a
  // command line): the text scrolls within the cells, and a character beyond them is refused
  // with a bell rather than ending the field. 0: as many as the field has cells. Set for one
  // field at a time: edit_entry sets it back to 0.
  int field_capacity = 0;
  int view_from = 0;  // of a scrolling field: the character shown in its first cell
  int left = 1, top = 1, right = 80, bottom = 25;
  int fground = 7, bground = 0;

  // Screens.
  int select = 0;
  int last_select = 0;
  int pre_key = 0;
  int key_roll = 0;
  int compress_select = 0;
  int r_col = 7;
};

class setup_program : public setup_state {
 public:
  explicit setup_program(setup_io io) : io_(std::move(io)) {}

  // The whole program after the command line: returns the exit status.
  int run();
  // Said on standard error once the terminal is restored (why the program stopped), or empty.
  const std::string& final_message() const { return final_message_; }

  // Field editor.
  void screen();
  void clear_eline(int n);
  void recall_entry();
  void edit_entry();
  // Shows a field's stored value in place of what was typed (upper-cased, cut, or emptied by
  // the screen's rules), so that the screen always shows what F1 would save.
  void show_stored(std::string_view stored);

  // Basic settings screen.
  void edit_config();
  void recall_data();
  void interlock();

  // Compression table screen.
  void edit_proto();
  void recall_protocol();

  // Limits screen: the settings after the record, reached with F3 from the basic screen.
  void edit_limits();
  void recall_limits();

 private:
  // Shows the screen, then waits for a key.
  platform::key read_key();
  // Shows the screen, then waits.
  void wait_ms(int ms);
  // Writes text at a window position in the current colours.
  void put_at(int x, int y, std::string_view text);
  // Both screens' frame: the blue screen with its title row and two help rows, then the black
  // working window (2, 2)-(79, 23) that every later position is relative to.
  struct frame_text {
    const char* version;
    int title_col;
    const char* title;
    int help_col;
    const char* help;
    const char* help2 = nullptr;      // row 25 from column 10; nullptr: the toggling hint
    const char* more_keys = nullptr;  // a further key on row 25, at more_keys_col
    int more_keys_col = 0;
    const char* title_note = nullptr;  // on the title row, at title_note_col
    int title_note_col = 0;
  };
  void draw_frame(const frame_text& t);
  // Puts the cursor on the cell of the field at pos_x, pos_y that shows character i.
  void goto_cell(int i);
  // Of a scrolling field: the characters it shows in its cells now (from view_from), and the
  // window moved so that character i is shown, redrawn when it moved.
  bool scrolls() const { return field_capacity > entry_length - 1; }
  void show_view();
  void keep_in_view(int i);
  bool key_is(platform::key k) const { return key_type == k; }
  bool ends_screen() const;  // ESC, F1 or F2
  // The basic settings screen's mode fields (7 to 14).
  void edit_mode_field();
  int16_t& mode_setting(int field);
  void mode_label(int field, int value);
  // The limits screen's fields, and the frame of one of its pages.
  void edit_limit_field(int field);
  void draw_limits_page(int page);
  // A stop with a message: shown on the screen and kept for standard error.
  int stop(std::string message);

  setup_io io_;
  std::string final_message_;
  // The file was made with the defaults this session: the basic screen says how to start from a
  // configuration made for a Linux area instead.
  bool created_ = false;
};

}  // namespace frl::setup

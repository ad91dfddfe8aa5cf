#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "setup/setup_fixture.h"

namespace frl::setup {
namespace {

using namespace testing;

// Paths blanked by the screen are stored as 30 spaces, not as an empty string.
std::string spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

TEST(basic_screen, lays_out_title_labels_and_fields_in_their_colours) {
  session s;
  set_field_text(s.prog.config1.log_dir, "C:\\BBS\\A.LOG");
  s.prog.config1.date_mode = 2;
  // Labels and fields are drawn before the first key is read, so ESC alone is enough to see them.
  s.keys.press(keys::esc);
  s.prog.edit_config();

  // The blue frame with the title and help lines, the working window white on black.
  EXPECT_EQ(s.text(2, 1, 11), "Version 2.6");
  EXPECT_EQ(s.text(32, 1, 15), "Ferrolith Setup");
  EXPECT_EQ(s.text(3, 24, 75),
            " ESC to ABORT  F1 to SAVE and EXIT  F2 Commands  PGDN/PGUP to change fields");
  EXPECT_EQ(s.text(10, 25, 56), "        Any key to toggle field, CARRIAGE RETURN accepts");
  EXPECT_EQ(s.model.at(1, 1), (platform::cell{' ', 14, 1}));
  EXPECT_EQ(s.model.at(80, 12), (platform::cell{' ', 14, 1}));
  EXPECT_EQ(s.model.at(2, 1).fg, 14);
  EXPECT_EQ(s.model.at(2, 2), (platform::cell{' ', 15, 0}));
  EXPECT_EQ(s.model.at(79, 23), (platform::cell{' ', 15, 0}));
  EXPECT_EQ(s.model.at(2, 24).bg, 1);

  struct {
    int x, y;
    const char* text;
  } labels[] = {
      {5, 3, "SOURCE DIRECTORY  (EX. D:\\NEW)"},
      {5, 5, "DESTINATION DIRECTORY  (EX. D:\\UP)"},
      {5, 7, "WORK DIRECTORY  (EX. D:\\)"},
      {5, 9, "BAD FILES DIRECTORY  (EX. C:\\BADFILES)"},
      {5, 11, "LOGO FILE  (EX. C:BBS\\Q7.TXT)"},
      {5, 13, "LOG FILE  (EX. C:BBS\\SYSTEM.LOG)"},
      {50, 3, "LIST    MODE"},
      {50, 5, "BBS     MODE"},
      {50, 7, "MOVE    MODE"},
      {50, 9, "SCAN    MODE"},
      {50, 11, "CONVERT MODE"},
      {50, 13, "DATE    MODE"},
      {50, 15, "SELECT  MODE"},
      {50, 17, "LOGO    MODE"},
  };
  for (auto& l : labels) {
    EXPECT_EQ(s.work_text(l.x, l.y, static_cast<int>(std::string(l.text).size())), l.text);
    EXPECT_EQ(s.work_cell(l.x, l.y), (platform::cell{static_cast<std::uint8_t>(l.text[0]), 15, 0}));
  }
  // The date label is cut: its field has 13 cells and shows 12 characters, so COMPRESS DATE loses
  // its last letter.
  struct {
    int x, y;
    const char* text;
  } fields[] = {
      {5, 4, "C:\\"},  {5, 8, "C:\\"},           {5, 14, "C:\\BBS\\A.LOG"}, {65, 3, "NO "},
      {65, 11, "NON"}, {65, 13, "COMPRESS DAT"}, {65, 17, "NO "},
  };
  for (auto& f : fields) {
    int n = static_cast<int>(std::string(f.text).size());
    EXPECT_EQ(s.work_text(f.x, f.y, n), f.text);
    for (int i = 0; i < n; ++i) EXPECT_EQ(s.work_cell(f.x + i, f.y).bg, 6) << f.text;
    EXPECT_EQ(s.work_cell(f.x, f.y).fg, 14);
  }
  // Every field shows as a bar of its cells but one, its text and blanks after it; the last cell
  // keeps the window's colours.
  EXPECT_EQ(s.work_cell(8, 4), (platform::cell{' ', 14, 6}));
  EXPECT_EQ(s.work_cell(33, 6), (platform::cell{' ', 14, 6}));  // the empty destination
  // A field of 30 cells from column 5 ends at column 34, while its bar of 29 ends at 33.
  EXPECT_EQ(s.work_cell(34, 6), (platform::cell{' ', 15, 0}));
  // The default convert mode names a cleared entry: it is shown and kept as no conversion.
  EXPECT_EQ(s.prog.config1.convert_mode, 10);
}

// A screen visit from the given record: keys in; where the cursor stopped, the ending key and
// the record out.
struct visit {
  const char* name;
  int list_mode, move_mode;
  std::vector<key> in;
  // ESC and F1 leave select on the field where they were pressed, unless a changed mode sends it
  // to a path. F2 and F3 on a text field have already moved it on by one.
  int select;
  // An empty key means that the script ran out on a mode field, where the last key is cleared
  // before the next is read.
  key ended;
  int list_after, move_after;
};

TEST(basic_screen, moves_between_fields_and_keeps_list_and_move_mode_consistent) {
  // On a mode field any key that does not leave it steps the value; x serves as such a key.
  const key x = ch('x');
  // Leaving a field other than LOGO MODE adds one to select, and PgUp then takes two off: on the
  // first field 1 becomes 2, then 0, which wraps to 14. LOGO MODE adds nothing, so PgUp there
  // gives 12. A path that is passed over reads no key, so PgUp stays pending and counts again:
  // from work in list mode, select runs 3, 4, 2, 3, 1, 2, 0 and wraps to 14.
  const std::vector<visit> cases = {
      {"PgUp on the first field goes to LOGO MODE",
       0,
       0,
       {keys::pgup, keys::f1},
       14,
       keys::f1,
       0,
       0},
      {"PgUp on LOGO MODE goes two fields up",
       0,
       0,
       {keys::pgup, keys::pgup, keys::esc},
       12,
       keys::esc,
       0,
       0},
      {"Enter on LOGO MODE goes to the first field",
       0,
       0,
       {keys::pgup, keys::enter, keys::f1},
       1,
       keys::f1,
       0,
       0},
      {"list mode passes over both paths", 1, 0, {keys::f1}, 3, keys::f1, 1, 0},
      {"PgUp on work passes over the destination",
       0,
       0,
       {keys::pgdn, keys::pgup, keys::f1},
       1,
       keys::f1,
       0,
       0},
      {"PgUp on work in list mode goes to LOGO MODE",
       1,
       0,
       {keys::pgup, keys::f1},
       14,
       keys::f1,
       1,
       0},
      {"Enter on LOGO MODE in list mode goes to work",
       1,
       0,
       {keys::pgup, keys::enter, keys::f1},
       3,
       keys::f1,
       1,
       0},
      {"move mode on: the destination field",
       0,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, x,
        keys::enter, keys::f1},
       2,
       keys::f1,
       0,
       1},
      {"move mode on in list mode falls back",
       1,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, x, keys::enter,
        keys::f1},
       10,
       keys::f1,
       1,
       0},
      // The keys run out with the cursor on LOGO MODE, before its interlock.
      {"move mode on in list mode stands when left with PgUp",
       1,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, x, keys::pgup},
       14,
       key{},
       1,
       1},
      // Sent to the path the change opened, PgUp goes one field back from there.
      {"list mode off left with PgUp",
       1,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, x, keys::pgup, keys::f1},
       14,
       keys::f1,
       0,
       0},
      {"move mode on left with PgUp",
       0,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, x,
        keys::pgup, keys::f1},
       14,
       keys::f1,
       0,
       1},
      {"list mode off: the source field",
       1,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, x, keys::enter, keys::f1},
       1,
       keys::f1,
       0,
       0},
      {"list mode on: cursor on to BBS MODE",
       0,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, x, keys::enter, keys::f1},
       8,
       keys::f1,
       1,
       0},
      {"ESC on LIST MODE keeps the stepped value",
       0,
       1,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, x, keys::esc},
       7,
       keys::esc,
       1,
       0},
      {"F1 on MOVE MODE keeps the stepped value",
       0,
       1,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn,
        keys::pgdn, x, keys::f1},
       9,
       keys::f1,
       0,
       0},
      {"F2 on a text field leaves the screen", 0, 0, {keys::f2}, 2, keys::f2, 0, 0},
      // F3 leaves for the limits screen from every field, and steps no value.
      {"F3 on a text field leaves the screen", 0, 0, {keys::f3}, 2, keys::f3, 0, 0},
      {"F3 on a mode field leaves the screen as it was",
       0,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::f3},
       8,
       keys::f3,
       0,
       0},
      {"F2 on a mode field steps it",
       0,
       0,
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn,
        keys::f2, keys::f1},
       2,
       keys::f1,
       0,
       1},
  };
  for (const auto& c : cases) {
    session s;
    auto& cf = s.prog.config1;
    cf.list_mode = static_cast<int16_t>(c.list_mode);
    cf.move_mode = static_cast<int16_t>(c.move_mode);
    set_field_text(cf.source_dir, "D:\\NEW");
    set_field_text(cf.destin_dir, "D:\\UP");
    press(s.keys, c.in);
    // A script may end before the screen does. The state at the throw is then what the case
    // checks.
    try {
      s.prog.edit_config();
    } catch (const std::runtime_error&) {  // the script ran out on a field
    }
    // Keys still queued would mean that the screen ended sooner than the case intends.
    EXPECT_EQ(s.keys.left(), 0u) << c.name;
    EXPECT_EQ(s.prog.select, c.select) << c.name;
    EXPECT_EQ(s.prog.key_type, c.ended) << c.name;
    EXPECT_EQ(cf.list_mode, c.list_after) << c.name;
    EXPECT_EQ(cf.move_mode, c.move_after) << c.name;
  }
}

TEST(basic_screen, list_mode_blanks_both_paths_and_move_mode_off_blanks_the_destination) {
  {
    session s;
    auto& cf = s.prog.config1;
    set_field_text(cf.source_dir, "D:\\NEW");
    set_field_text(cf.destin_dir, "D:\\UP");
    // With move mode on the destination takes a key of its own, so LIST MODE is six PgDn away
    // rather than five.
    cf.move_mode = 1;
    // LIST MODE to YES, then round the fields back to the first editable one.
    press(s.keys, std::vector<key>(6, keys::pgdn));
    s.keys.press(ch(' ')).press(keys::enter);
    // Seven Enters pass fields 8 to 14. The last one sets select to 1, and list mode then passes
    // over both paths to field 3, where F1 is read.
    press(s.keys, std::vector<key>(7, keys::enter));
    s.keys.press(keys::f1);
    s.prog.edit_config();
    EXPECT_EQ(s.prog.select, 3);
    EXPECT_EQ(field_text(cf.source_dir), spaces(30));
    EXPECT_EQ(field_text(cf.destin_dir), spaces(30));
    // interlock turns move mode off when list mode is on, though no key stepped it here.
    EXPECT_EQ(cf.move_mode, 0);
    EXPECT_EQ(s.work_text(5, 4, 30), spaces(30));
    EXPECT_EQ(s.work_cell(5, 4).bg, 6);
    EXPECT_EQ(s.work_cell(33, 4).bg, 6);  // a bar of 29 cells
    EXPECT_EQ(s.work_cell(34, 4).bg, 0);
    EXPECT_EQ(s.work_text(65, 7, 3), "NO ");
  }
  {
    session s;
    auto& cf = s.prog.config1;
    cf.move_mode = 1;
    set_field_text(cf.destin_dir, "D:\\UP");
    press(s.keys, {keys::enter, keys::enter});  // the destination is editable now
    press(s.keys, std::vector<key>(6, keys::pgdn));
    // The n is not an answer typed in: it steps YES to NO as another key would. ESC does not undo
    // the step, and interlock still runs and blanks the destination.
    s.keys.press(ch('n')).press(keys::esc);
    s.prog.edit_config();
    EXPECT_EQ(cf.move_mode, 0);
    EXPECT_EQ(field_text(cf.destin_dir), spaces(30));
    // Move mode off leaves the source path alone; only list mode blanks it.
    EXPECT_EQ(field_text(cf.source_dir), "C:\\");
  }
}

TEST(basic_screen, text_fields_keep_or_take_what_is_typed) {
  const std::string long_path = "D:\\A\\VERY\\LONG\\PATH\\WITH\\MANY\\PARTS\\X";  // 38
  const std::string thirty = "d:\\abcdefghijklmnopqrstuvwxyz1";                   // 30
  {
    session s;
    set_field_text(s.prog.config1.source_dir, long_path);
    s.keys.press(keys::enter).press(keys::f1);
    s.prog.edit_config();
    EXPECT_EQ(field_text(s.prog.config1.source_dir), long_path);
    EXPECT_EQ(s.prog.select, 3);
  }
  {
    // The 30th character does not end the field: the text scrolls within its cells.
    session s;
    s.keys.type(thirty).type("\\two");
    s.keys.press(keys::f1);
    s.prog.edit_config();
    EXPECT_EQ(field_text(s.prog.config1.source_dir), "D:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ1\\TWO");
    EXPECT_EQ(s.prog.select, 1);
    EXPECT_EQ(s.keys.bells(), 0);
    // Shown as stored, from its start, in upper case; the 30th cell is blank again.
    EXPECT_EQ(s.work_text(5, 4, 30), "D:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ ");
    EXPECT_EQ(s.work_cell(34, 4), (platform::cell{' ', 15, 0}));
  }
  {
    // The setting's 59 characters are all it takes: the keys after them are refused with a
    // bell, one at a time, and never reach the next field.
    session s;
    s.prog.config1.move_mode = 1;
    set_field_text(s.prog.config1.destin_dir, "D:\\UP");
    s.keys.type(std::string(59, 'q') + "zz").press(keys::enter).press(keys::f1);
    s.prog.edit_config();
    EXPECT_EQ(field_text(s.prog.config1.source_dir), std::string(59, 'Q'));
    EXPECT_EQ(field_text(s.prog.config1.destin_dir), "D:\\UP");
    EXPECT_EQ(s.keys.bells(), 2);
    EXPECT_EQ(s.prog.select, 2);
  }
  {
    // F1 in the middle of typing keeps what was typed, over the old text.
    session s;
    set_field_text(s.prog.config1.work_dir, "C:\\WORKING");
    press(s.keys, to_field(3));
    s.keys.type("e:\\x").press(keys::f1);
    s.prog.edit_config();
    EXPECT_EQ(field_text(s.prog.config1.work_dir), "E:\\XORKING");
  }
}

// A field shows 29 characters of its setting and takes as many as the setting holds: passing over
// a longer one, or typing into it, keeps the rest. A DOS path is stored in capitals, a host path
// (one that begins with "/") as typed.
TEST(basic_screen, a_longer_setting_is_kept_whole_and_a_host_path_as_typed) {
  const std::string thirty = "D:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ1";
  const std::string long_path = "/srv/bbs/files/uploads/incoming/today";
  struct {
    std::string before;
    std::vector<key> in;
    std::string after;
  } cases[] = {
      {thirty, {keys::pgdn}, thirty},
      {long_path, {keys::pgdn}, long_path},
      {long_path, {keys::right, keys::left, keys::pgup}, long_path},
      {long_path, {keys::enter}, long_path},
      {long_path, {ch('x'), keys::pgdn}, "XSRV/BBS/FILES/UPLOADS/INCOMING/TODAY"},
      {long_path, {keys::backspace, keys::pgdn}, long_path},
      {"d:\\bbs\\files\\uploads\\incoming\\today",
       {keys::pgdn},
       "D:\\BBS\\FILES\\UPLOADS\\INCOMING\\TODAY"},
      // Typed over a DOS path: kept as typed, with the blanks the field had after the old text,
      // which saving cuts off.
      {"C:\\",
       {ch('/'), ch('s'), ch('r'), ch('v'), ch('/'), ch('B'), keys::pgdn},
       "/srv/B" + std::string(22, ' ')},
  };
  for (auto& c : cases) {
    session s;
    set_field_text(s.prog.config1.source_dir, c.before);
    press(s.keys, c.in);
    s.keys.press(keys::f1);
    s.prog.edit_config();
    EXPECT_EQ(field_text(s.prog.config1.source_dir), c.after) << c.before << " " << c.in.size();
  }
}

TEST(basic_screen, convert_mode_steps_through_defined_types_and_date_mode_through_its_labels) {
  {
    session s;  // no archive type defined
    press(s.keys, to_field(11));
    // Each of the three keys starts again at entry 0, finds entries 0 to 9 cleared and ends at 10,
    // which shows as NON.
    s.keys.type("xyz").press(keys::f1);
    s.prog.edit_config();
    EXPECT_EQ(s.prog.config1.convert_mode, 10);
    EXPECT_EQ(s.work_text(65, 11, 3), "NON");
  }
  {
    session s;
    auto& cf = s.prog.config1;
    set_field_text(cf.id[0], "ZIP");
    set_field_text(cf.id[1], "-AR");  // cleared
    set_field_text(cf.id[3], "GZ");   // shorter than the label before it: none of that remains
    cf.convert_mode = 0;
    // From ZIP at 0, one step passes over entry 1, cleared by its dash, and the empty entry 2 to
    // reach GZ at 3. The second finds nothing more up to 9 and gives 10, and the third starts over
    // at 0.
    struct {
      int steps;
      int value;
      const char* shown;
    } steps[] = {{0, 0, "ZIP"}, {1, 3, "GZ "}, {2, 10, "NON"}, {3, 0, "ZIP"}};
    for (auto& st : steps) {
      // A new session for each row makes the count start from ZIP again; s only holds the record
      // that is copied.
      session t;
      t.prog.config1 = cf;
      press(t.keys, to_field(11));
      press(t.keys, std::vector<key>(static_cast<std::size_t>(st.steps), ch('x')));
      t.keys.press(keys::f1);
      t.prog.edit_config();
      EXPECT_EQ(t.prog.config1.convert_mode, st.value) << st.steps;
      EXPECT_EQ(t.work_text(65, 11, 3), st.shown) << st.steps;
    }
  }
  struct {
    int steps;
    int value;
    const char* shown;
  } dates[] = {{0, 0, "TODAY'S DATE"},
               {1, 1, "PROGRAM DATE"},
               {2, 2, "COMPRESS DAT"},
               {3, 0, "TODAY'S DATE"}};
  for (auto& d : dates) {
    session s;
    press(s.keys, to_field(12));
    // The right arrow does not leave a mode field, so it steps the value just as a letter does.
    press(s.keys, std::vector<key>(static_cast<std::size_t>(d.steps), keys::right));
    // Enter moves on to field 13 and ESC ends the screen there. The date mode chosen before it
    // must still stand in config1.
    s.keys.press(keys::enter).press(keys::esc);
    s.prog.edit_config();
    EXPECT_EQ(s.prog.config1.date_mode, d.value);
    // The thirteenth cell shows no text, so a blank follows the twelve characters.
    EXPECT_EQ(s.work_text(65, 13, 13), std::string(d.shown) + " ");
  }
}

TEST(basic_screen, mode_values_outside_their_range_show_as_unknown_and_step_to_the_first) {
  session s;
  // Drawing the fields replaces only the convert mode, with 10. The scan mode is put right when it
  // is stepped, and the date mode is never visited, so it still shows its question mark at the
  // end.
  s.prog.config1.scan_mode = 7;
  s.prog.config1.date_mode = -3;
  s.prog.config1.convert_mode = 300;
  press(s.keys, to_field(10));
  // Since 7 is outside the field's values, the step gives 0 and not 8.
  s.keys.press(ch('x')).press(keys::esc);
  s.prog.edit_config();
  EXPECT_EQ(s.work_text(65, 13, 1), "?");
  EXPECT_EQ(s.work_text(65, 11, 3), "NON");
  EXPECT_EQ(s.prog.config1.convert_mode, 10);
  EXPECT_EQ(s.prog.config1.scan_mode, 0);
  EXPECT_EQ(s.work_text(65, 9, 3), "NO ");
}

}  // namespace
}  // namespace frl::setup

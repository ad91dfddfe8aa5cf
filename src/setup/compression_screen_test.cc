#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "setup/setup_fixture.h"

namespace frl::setup {
namespace {

using namespace testing;

// A table with entries 1 (ZIP) and 4 (ARJ) defined, in both copies as the driver loads them.
void two_types(session& s) {
  auto& c = s.prog.config1;
  set_field_text(c.id[0], "ZIP");
  set_field_text(c.p[0][0], "zip -r %2 %1");
  set_field_text(c.p[0][1], "unzip -o %2 -d %1");
  set_field_text(c.p[0][2], "/");
  set_field_text(c.id[3], "ARJ");
  set_field_text(c.id[6], "-LH");
  s.prog.config = c;
}

TEST(compression_screen, lists_the_types_and_shows_the_chosen_entry) {
  session s;
  two_types(s);
  s.keys.type("1").press(keys::enter).press(keys::esc);
  s.prog.edit_proto();

  EXPECT_EQ(s.text(2, 1, 11), "Version 2.4");
  EXPECT_EQ(s.text(25, 1, 27), "Ferrolith Compression Setup");
  EXPECT_EQ(s.text(5, 24, 72),
            " ESC to ABORT  F1 to SAVE and EXIT  F2 Basic  PGDN/PGUP to change fields");
  EXPECT_EQ(s.model.at(1, 1), (platform::cell{' ', 14, 1}));
  // Entries 1-5 at column 4, 6-10 at column 42; a cleared entry shows its number only.
  EXPECT_EQ(s.work_text(4, 2, 7), "1. ZIP ");
  EXPECT_EQ(s.work_text(4, 3, 3), "2. ");
  EXPECT_EQ(s.work_text(4, 5, 7), "4. ARJ ");
  EXPECT_EQ(s.work_text(42, 3, 4), "7.  ");
  EXPECT_EQ(s.work_text(42, 6, 4), "10. ");
  EXPECT_EQ(s.work_cell(4, 2), (platform::cell{'1', 15, 0}));
  EXPECT_EQ(s.work_text(2, 7, 20), "Selection to modify?");

  struct {
    int x, y;
    const char* text;
    int fg, bg;
  } shown[] = {
      {2, 9, "Extension", 15, 0},
      {25, 9, "('-' to clear entry)", 15, 0},
      {15, 9, "ZIP", 14, 6},
      {2, 11, "Compress Commandline", 15, 0},
      {2, 12, "zip -r %2 %1", 14, 6},
      {2, 13, "Uncompress Commandline", 15, 0},
      {2, 14, "unzip -o %2 -d %1", 14, 6},
      {2, 15, "Add LOGO Commandline", 15, 0},
      {2, 16, "/", 14, 6},
      {2, 18, " Path to directory to compress/uncompress = %1 ", 15, 0},
      {2, 19, " File name & path to compress/uncompress/add logo = %2 ", 15, 0},
      {2, 20, " File name and path to LOGO file = %3 ", 15, 0},
      {2, 21, " (Use a / in the LOGO commandline for the ZIP compression)", 15, 0},
  };
  for (auto& e : shown) {
    EXPECT_EQ(s.work_text(e.x, e.y, static_cast<int>(std::string(e.text).size())), e.text);
    EXPECT_EQ(s.work_cell(e.x, e.y).fg, e.fg) << e.text;
    EXPECT_EQ(s.work_cell(e.x, e.y).bg, e.bg) << e.text;
  }
}

// An entry with nothing in it still shows its four fields, as bars of blanks to type into.
TEST(compression_screen, an_empty_entry_shows_its_fields) {
  session s;
  two_types(s);
  s.keys.type("2").press(keys::enter).press(keys::esc);
  s.prog.edit_proto();
  struct {
    int x, y, cells;
  } fields[] = {{15, 9, 4}, {2, 12, 60}, {2, 14, 60}, {2, 16, 60}};
  for (auto& f : fields) {
    for (int i = 0; i < f.cells - 1; ++i)
      EXPECT_EQ(s.work_cell(f.x + i, f.y), (platform::cell{' ', 14, 6})) << f.y << ", " << i;
    EXPECT_EQ(s.work_cell(f.x + f.cells - 1, f.y), (platform::cell{' ', 15, 0})) << f.y;
  }
}

// What a field shows after it was left: its stored text, blanks up to its last cell, and that
// cell blank.
std::string shown_as_stored(std::string stored, int cells) {
  stored.resize(static_cast<std::size_t>(cells), ' ');
  stored.back() = ' ';
  return stored;
}

// Keys at the selection prompt: the entry chosen (or -1 when the screen returned without one)
// and the key that ended the screen.
TEST(compression_screen, selection_needs_two_counted_keys) {
  struct {
    const char* name;
    std::vector<key> in;
    int entry;  // 0-based; -1: none shown
    key ended;
  } cases[] = {
      {"3 and Enter", {ch('3'), keys::enter, keys::esc}, 2, keys::esc},
      {"10", {ch('1'), ch('0'), keys::esc}, 9, keys::esc},
      {"0", {ch('0'), keys::enter}, -1, keys::enter},
      {"11", {ch('1'), ch('1')}, -1, ch('1')},
      {"a letter", {ch('a'), keys::enter}, -1, keys::enter},
      {"Enter alone asks again", {keys::enter, ch('2'), keys::enter, keys::f1}, 1, keys::f1},
      {"a digit and PgDn asks again",
       {ch('5'), keys::pgdn, ch('6'), keys::enter, keys::esc},
       5,
       keys::esc},
      {"backspace takes a key back",
       {ch('7'), keys::backspace, ch('8'), keys::enter, keys::esc},
       7,
       keys::esc},
      {"ESC after a number shows the entry and leaves", {ch('4'), keys::esc}, 3, keys::esc},
      {"ESC alone leaves", {keys::esc}, -1, keys::esc},
      {"leading space", {ch(' '), ch('9'), keys::esc}, 8, keys::esc},
  };
  for (auto& c : cases) {
    session s;
    two_types(s);
    press(s.keys, c.in);
    s.prog.edit_proto();
    EXPECT_EQ(s.keys.left(), 0u) << c.name;
    EXPECT_EQ(s.prog.key_type, c.ended) << c.name;
    if (c.entry < 0) {
      EXPECT_EQ(s.work_text(2, 9, 9), std::string(9, ' ')) << c.name;  // nothing shown
      EXPECT_EQ(encode_config(s.prog.config1), encode_config(s.prog.config)) << c.name;
    } else {
      EXPECT_EQ(s.prog.compress_select, c.entry) << c.name;
      EXPECT_EQ(s.work_text(2, 9, 9), "Extension") << c.name;
    }
  }
}

// Edits of entry 1 (ZIP): keys after the selection; the entry stored in the working copy.
TEST(compression_screen, stores_the_edited_entry) {
  struct {
    const char* name;
    std::vector<key> in;
    const char* id;
    const char* compress;
    const char* add_logo;
  } cases[] = {
      {"lower case extension",
       {ch('l'), ch('z'), ch('h'), keys::enter, keys::f1},
       "LZH",
       "zip -r %2 %1",
       "/"},
      {"a fourth character ends the field and is dropped",
       {ch('a'), ch('r'), ch('c'), ch('x'), ch('7'), keys::f1},
       "ARC",
       "7ip -r %2 %1",
       "/"},
      {"an extension ends at a blank",
       {ch('g'), ch('z'), ch(' '), keys::f1},
       "GZ",
       "zip -r %2 %1",
       "/"},
      {"minus clears the entry", {ch('-'), keys::enter, keys::f1}, "-IP", "zip -r %2 %1", "/"},
      {"shorter command over a longer one keeps the tail",
       {keys::enter, ch('a'), ch('r'), ch('j'), keys::f1},
       "ZIP",
       "arj -r %2 %1",
       "/"},
      {"spaces typed over the tail stay",
       {keys::enter, ch('z'), ch(' '), ch(' '), keys::f1},
       "ZIP",
       "z   -r %2 %1",
       "/"},
      {"leading space in a compress line stays",
       {keys::enter, ch(' '), keys::enter, keys::enter, keys::enter, keys::f1},
       "ZIP",
       " ip -r %2 %1",
       "/"},
      {"add-logo line typed as minus is emptied",
       {keys::pgup, ch('-'), keys::enter, keys::f1},
       "ZIP",
       "zip -r %2 %1",
       ""},
      {"add-logo line with a leading space is emptied",
       {keys::pgup, ch(' '), ch('x'), keys::f1},
       "ZIP",
       "zip -r %2 %1",
       ""},
      // What was typed, then the blanks the field held after the old, shorter text.
      {"F1 while typing keeps the typed text",
       {keys::pgup, ch('c'), ch('m'), keys::f1},
       "ZIP",
       "zip -r %2 %1",
       "cm                                                         "},
  };
  for (auto& c : cases) {
    session s;
    two_types(s);
    s.keys.type("1").press(keys::enter);
    press(s.keys, c.in);
    s.prog.edit_proto();
    EXPECT_EQ(s.keys.left(), 0u) << c.name;
    EXPECT_EQ(field_text(s.prog.config1.id[0]), c.id) << c.name;
    EXPECT_EQ(field_text(s.prog.config1.p[0][0]), c.compress) << c.name;
    EXPECT_EQ(field_text(s.prog.config1.p[0][2]), c.add_logo) << c.name;
    // The screen shows what F1 stores: upper case, cut, emptied, nothing left of the old text.
    EXPECT_EQ(s.work_text(15, 9, 4), shown_as_stored(c.id, 4)) << c.name;
    EXPECT_EQ(s.work_text(2, 12, 60), shown_as_stored(c.compress, 60)) << c.name;
    EXPECT_EQ(s.work_text(2, 16, 60), shown_as_stored(c.add_logo, 60)) << c.name;
  }
  {
    // An empty entry: a two-letter extension typed in is stored as the two letters.
    session s;
    two_types(s);
    s.keys.type("2").press(keys::enter).type("gz").press(keys::enter).press(keys::f1);
    s.prog.edit_proto();
    EXPECT_EQ(field_text(s.prog.config1.id[1]), "GZ");
  }
}

// A command line field shows 59 characters and takes the 79 the record holds: passing over a
// longer line, or typing into it, keeps it whole.
TEST(compression_screen, a_longer_command_line_is_kept_whole) {
  const std::string sixty(60, 'a');
  const std::string long_line = "arj a -e -y -jm -hf " + std::string(50, 'x') + " %2 %1";  // 76
  struct {
    std::string before;
    std::vector<key> in;
    std::string after;
  } cases[] = {
      {sixty, {keys::pgdn}, sixty},
      {long_line, {keys::pgdn}, long_line},
      {long_line, {keys::right, keys::left, keys::f1}, long_line},
      {long_line, {ch('A'), keys::pgdn}, "A" + long_line.substr(1)},
  };
  for (auto& c : cases) {
    session s;
    two_types(s);
    set_field_text(s.prog.config.p[0][0], c.before);
    s.keys.type("1").press(keys::enter).press(keys::enter);
    press(s.keys, c.in);
    s.keys.press(keys::f1);
    s.prog.edit_proto();
    EXPECT_EQ(field_text(s.prog.config1.p[0][0]), c.after) << c.before;
  }
}

TEST(compression_screen, moves_between_the_four_fields) {
  // Field reached, known by what the next typed character changes.
  struct {
    const char* name;
    std::vector<key> in;
    int field;  // 1 extension, 2 compress, 3 uncompress, 4 add-logo
  } cases[] = {
      {"PgUp on the extension goes to add-logo", {keys::pgup}, 4},
      {"PgUp on add-logo stays", {keys::pgup, keys::pgup}, 4},
      {"PgUp on compress goes to the extension", {keys::pgdn, keys::pgup}, 1},
      {"PgUp on uncompress goes to compress", {keys::enter, keys::pgdn, keys::pgup}, 2},
      {"Enter on add-logo goes to the extension", {keys::pgup, keys::enter}, 1},
      {"Enter and PgDn go down", {keys::enter, keys::pgdn}, 3},
      {"a full extension goes on", {ch('Z'), ch('I'), ch('P'), ch('S')}, 2},
  };
  for (auto& c : cases) {
    session s;
    two_types(s);
    s.keys.type("1").press(keys::enter);
    press(s.keys, c.in);
    s.keys.press(ch('Q')).press(keys::f1);
    s.prog.edit_proto();
    const auto& e = s.prog.config1;
    int field = e.id[0][0] == 'Q'     ? 1
                : e.p[0][0][0] == 'Q' ? 2
                : e.p[0][1][0] == 'Q' ? 3
                : e.p[0][2][0] == 'Q' ? 4
                                      : 0;
    EXPECT_EQ(field, c.field) << c.name;
  }
}

TEST(compression_screen, f2_copies_the_entry_back_for_the_next_visit) {
  session s;
  two_types(s);
  s.keys.type("2").press(keys::enter).type("rar").press(keys::enter).press(keys::f2);
  s.prog.edit_proto();
  EXPECT_EQ(field_text(s.prog.config.id[1]), "RAR");
  s.keys.press(keys::esc);
  s.prog.edit_proto();
  EXPECT_EQ(s.work_text(4, 3, 6), "2. RAR");

  // F2 at the prompt after a number: the unchanged entry is copied back, nothing else moves.
  session t;
  two_types(t);
  config_bytes before = encode_config(t.prog.config);
  t.keys.type("4").press(keys::f2);
  t.prog.edit_proto();
  EXPECT_EQ(t.prog.key_type, keys::f2);
  EXPECT_EQ(encode_config(t.prog.config), before);
}

TEST(compression_screen, choosing_an_entry_takes_it_from_the_reference_copy) {
  // An entry edited and left with F1 from the basic screen's copy would not come back here; the
  // screen always starts the entry from the list's copy.
  session s;
  two_types(s);
  set_field_text(s.prog.config1.id[0], "XXX");
  s.keys.type("1").press(keys::enter).press(keys::f1);
  s.prog.edit_proto();
  EXPECT_EQ(field_text(s.prog.config1.id[0]), "ZIP");
}

}  // namespace
}  // namespace frl::setup

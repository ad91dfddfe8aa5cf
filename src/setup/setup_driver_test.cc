#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "setup/setup_fixture.h"
#include "shared/frlcfg.h"

namespace frl::setup {
namespace {

using frl::testing::read_file;
using frl::testing::write_file;
using namespace testing;

std::string bytes_of(const config_rec& c) {
  config_bytes b = encode_config(c);
  return std::string(b.begin(), b.end());
}

// The file as a save writes it: the record, then the extension block.
std::string file_of(const config_rec& c, const config_ext& x = {},
                    const std::vector<unsigned char>& kept = {}) {
  std::vector<unsigned char> block = encode_config_ext(x, kept);
  return bytes_of(c) + std::string(block.begin(), block.end());
}

// Every field as frlcfg shows it, one per line, for readable comparisons.
std::string listing(config_rec c) {
  std::string out;
  for (const auto& f : frlcfg::fields(c)) out += f.name + " = " + frlcfg::shown_value(f) + "\n";
  return out;
}

config_rec saved(const session& s) {
  std::string b = read_file(s.cfg_path());
  return decode_config(reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

config_rec defaults() {
  config_rec c{};
  set_defaults(c);
  return c;
}

// A record as a sysop might have left it: two types, paths and modes set.
config_rec existing() {
  config_rec c = defaults();
  c.convert_mode = 0;
  c.move_mode = 1;
  set_field_text(c.source_dir, "D:\\NEW");
  set_field_text(c.destin_dir, "D:\\UP");
  set_field_text(c.work_dir, "D:");
  set_field_text(c.id[0], "ZIP");
  set_field_text(c.p[0][0], "zip -r %2 %1");
  set_field_text(c.id[1], "ARJ");
  return c;
}

TEST(setup_driver, creates_a_missing_file_with_the_defaults_and_esc_leaves_it) {
  session s;
  s.keys.press(keys::esc);
  EXPECT_EQ(s.prog.run(), 0);
  EXPECT_EQ(read_file(s.cfg_path()), file_of(defaults()));
  EXPECT_EQ(s.pauses, (std::vector<int>{2000, 1000}));
  // The screen ends cleared in grey on black.
  EXPECT_EQ(s.model.at(40, 12), (platform::cell{' ', 7, 0}));
  EXPECT_EQ(s.model.win_left(), 1);
  EXPECT_EQ(s.model.win_bottom(), 25);
}

TEST(setup_driver, shows_what_it_does_while_it_waits) {
  struct {
    const char* name;
    bool file;
    std::vector<key> in;
    int pause_ms;
    int col, row;  // screen position
    const char* text;
  } cases[] = {
      {"creating",
       false,
       {keys::esc},
       2000,
       1,
       1,
       " FRL Configuration file not found, creating one...."},
      {"not saved", true, {keys::esc}, 1000, 27, 13, "NEW DATA NOT SAVED... EXITING"},
      {"saved", true, {keys::f1}, 1000, 28, 13, "NEW DATA SAVED... EXITING"},
  };
  for (auto& c : cases) {
    session s;
    if (c.file) write_file(s.cfg_path(), bytes_of(existing()));
    press(s.keys, c.in);
    std::string seen;
    s.on_pause = [&](int ms) {
      if (ms == c.pause_ms)
        seen = s.text(c.col, c.row, static_cast<int>(std::string(c.text).size()));
    };
    EXPECT_EQ(s.prog.run(), 0);
    EXPECT_EQ(seen, c.text) << c.name;
  }
}

TEST(setup_driver, f1_without_edits_normalises_the_new_file) {
  session s;
  s.keys.press(keys::f1);
  EXPECT_EQ(s.prog.run(), 0);
  config_rec c = saved(s);
  EXPECT_EQ(c.convert_mode, 10);
  for (const char* f : {c.source_dir, c.destin_dir, c.bad_dir, c.work_dir})
    EXPECT_EQ(field_text(f, 60), "C:");
  EXPECT_EQ(field_text(c.logo_dir), "C:\\");
  EXPECT_EQ(field_text(c.log_dir), "C:\\frl.log");
  EXPECT_EQ(c.skip_hour, 1);
  EXPECT_EQ(read_file(s.cfg_path()).size(), 2824u + 10u + config_ext_field_bytes);
}

TEST(setup_driver, esc_after_edits_on_both_screens_leaves_the_file_byte_for_byte) {
  session s;
  std::string before = bytes_of(existing()) + "tail";
  write_file(s.cfg_path(), before);
  s.keys.type("x:\\other").press(keys::enter);
  press(s.keys, std::vector<key>(6, keys::pgdn));  // to BBS MODE
  s.keys.press(ch(' ')).press(keys::f2);
  s.keys.type("1").press(keys::enter).type("rar").press(keys::esc);
  EXPECT_EQ(s.prog.run(), 0);
  EXPECT_EQ(read_file(s.cfg_path()), before);
}

TEST(setup_driver, f2_f2_f1_saves_the_edits_of_every_visit) {
  session s;
  write_file(s.cfg_path(), bytes_of(existing()));
  // Basic screen (move mode on: the destination is a stop): a new source path with a space
  // in it, BBS MODE on, round to the first field again, and F2 there (on a mode field F2 steps).
  s.keys.type("e:\\in files").press(keys::enter);
  press(s.keys, std::vector<key>(6, keys::pgdn));
  s.keys.press(ch(' '));
  press(s.keys, std::vector<key>(7, keys::enter));
  s.keys.press(keys::f2);
  // Compression table: entry 2 gets a new extension; F2 back.
  s.keys.type("2").press(keys::enter).type("lzh").press(keys::f2);
  // Basic screen again: SCAN MODE on, and the convert mode stepped from ZIP to LZH; F1.
  s.keys.press(keys::enter).press(keys::enter);
  press(s.keys, std::vector<key>(7, keys::pgdn));
  s.keys.press(ch(' ')).press(keys::enter).press(ch(' ')).press(keys::f1);
  EXPECT_EQ(s.prog.run(), 0);
  EXPECT_EQ(s.keys.left(), 0u);

  config_rec want = existing();
  set_field_text(want.source_dir, "E:\\IN");
  want.bbs_mode = 1;
  set_field_text(want.id[1], "LZH");
  want.scan_mode = 1;
  want.convert_mode = 1;
  // PgDn over a text field counts as a change: the log path passed over comes out upper case.
  set_field_text(want.log_dir, "C:\\FRL.LOG");
  format_strings(want);
  ASSERT_EQ(listing(saved(s)), listing(want));
  EXPECT_EQ(read_file(s.cfg_path()), file_of(want));
}

TEST(setup_driver, f3_edits_the_settings_after_the_record_and_f1_saves_them_with_it) {
  session s;
  config_ext x{};
  x.archive_limit = 99;
  const std::vector<unsigned char> later = {'L', 'A', 'T', 'E', 'R'};
  write_file(s.cfg_path(), file_of(existing(), x, later));
  // Basic screen: a new source path, then F3 to the limits screen.
  s.keys.type("e:\\in ").press(keys::f3);
  // Limits screen: the time limit becomes 30; down to the read paths, a list typed; F3 back.
  s.keys.type("30").press(keys::enter);
  press(s.keys, std::vector<key>(6, keys::pgdn));
  s.keys.type("/opt/av;D:\\TOOLS").press(keys::f3);
  // Basic screen again, and F1 there.
  s.keys.press(keys::f1);
  EXPECT_EQ(s.prog.run(), 0);
  EXPECT_EQ(s.keys.left(), 0u);

  config_rec want = existing();
  set_field_text(want.source_dir, "E:\\IN");
  format_strings(want);
  x.time_limit = 30;
  set_field_text(x.read_paths, "/opt/av;D:\\TOOLS");
  EXPECT_EQ(listing(saved(s)), listing(want));
  EXPECT_EQ(read_file(s.cfg_path()), file_of(want, x, later));
}

TEST(setup_driver, esc_on_the_limits_screen_leaves_the_file_byte_for_byte) {
  session s;
  std::string before = bytes_of(existing());  // no block yet
  write_file(s.cfg_path(), before);
  s.keys.press(keys::f3).type("1").press(keys::pgup).type("/x").press(keys::esc);
  EXPECT_EQ(s.prog.run(), 0);
  EXPECT_EQ(s.keys.left(), 0u);
  EXPECT_EQ(read_file(s.cfg_path()), before);
}

TEST(setup_driver, the_file_is_found_whatever_the_case_of_its_name) {
  session s;
  std::filesystem::path upper = s.dir / "FRL.CFG";
  write_file(upper, bytes_of(existing()));
  press(s.keys, std::vector<key>(3, keys::pgdn));
  s.keys.type("c:\\bad\\").press(keys::f1);
  EXPECT_EQ(s.prog.run(), 0);
  EXPECT_EQ(frl::testing::list_dir(s.dir.path()), (std::vector<std::string>{"FRL.CFG"}));
  std::string b = read_file(upper);
  config_rec c = decode_config(reinterpret_cast<const unsigned char*>(b.data()), b.size());
  EXPECT_EQ(field_text(c.bad_dir), "C:\\BAD");
}

TEST(setup_driver, a_convert_mode_whose_entry_was_just_cleared_is_saved_as_no_conversion) {
  session s;
  write_file(s.cfg_path(), bytes_of(existing()));  // converting to entry 1, ZIP
  s.keys.press(keys::f2).type("1").press(keys::enter).type("-").press(keys::f1);
  EXPECT_EQ(s.prog.run(), 0);
  config_rec c = saved(s);
  EXPECT_EQ(field_text(c.id[0]), "-IP");
  EXPECT_EQ(c.convert_mode, no_type);
}

// A paste (keys that arrive together) stays in its field: what does not fit is dropped with a
// bell, and the fields after it and the keys after the paste are as they were.
TEST(setup_driver, a_paste_stays_in_its_field) {
  const std::string path40 = "D:\\BBS\\AREAS\\UPLOADS\\INCOMINGS-ONE/FILES";
  const std::string path70 = path40 + std::string(30, 'X');
  const std::string line94 = "zip -r -q -9 -X -D %2 %1 " + std::string(69, 'x');
  ASSERT_EQ(path40.size(), 40u);
  ASSERT_EQ(line94.size(), 94u);
  config_rec before = existing();  // moving: the destination is the field after the source
  set_field_text(before.p[0][1], "unzip -o %2 -d %1");
  {
    session s;
    write_file(s.cfg_path(), bytes_of(before));
    s.keys.paste(path70).press(keys::f1);
    EXPECT_EQ(s.prog.run(), 0);
    config_rec c = saved(s);
    EXPECT_EQ(field_text(c.source_dir), path70.substr(0, 59));
    EXPECT_EQ(field_text(c.destin_dir), "D:\\UP");
    EXPECT_EQ(s.keys.bells(), 1);
  }
  {
    session s;
    write_file(s.cfg_path(), bytes_of(before));
    s.keys.press(keys::f2).type("1").press(keys::enter).press(keys::enter);
    s.keys.paste(line94).press(keys::f1);
    EXPECT_EQ(s.prog.run(), 0);
    config_rec c = saved(s);
    EXPECT_EQ(field_text(c.p[0][0]), line94.substr(0, 79));
    EXPECT_EQ(field_text(c.p[0][1]), "unzip -o %2 -d %1");
    EXPECT_EQ(s.keys.bells(), 1);
  }
  {
    // Typed one by one, the keys stay in the field too: the path takes them all.
    session s;
    write_file(s.cfg_path(), bytes_of(before));
    s.keys.type(path40).press(keys::f1);
    EXPECT_EQ(s.prog.run(), 0);
    EXPECT_EQ(field_text(saved(s).source_dir), path40);
    EXPECT_EQ(field_text(saved(s).destin_dir), "D:\\UP");
    EXPECT_EQ(s.keys.bells(), 0);
  }
}

TEST(setup_driver, refuses_the_earlier_format_without_showing_a_screen) {
  session s;
  std::string old(384, '\x01');
  write_file(s.cfg_path(), old);
  EXPECT_EQ(s.prog.run(), 1);
  EXPECT_EQ(read_file(s.cfg_path()), old);
  EXPECT_EQ(s.keys.taken(), 0u);
  EXPECT_EQ(s.text(18, 12, 44), "Old FRL.CFG Found !!!  Use new FRL.CFG   !!!");
  EXPECT_EQ(s.pauses, (std::vector<int>{5000}));
  EXPECT_EQ(s.prog.final_message(), "Old FRL.CFG Found !!!  Use new FRL.CFG   !!!");
}

TEST(setup_driver, a_file_that_cannot_be_opened_or_created_stops_with_its_name) {
  {
    // Nowhere to create it.
    session s("no-such-dir/frl.cfg");
    EXPECT_EQ(s.prog.run(), 1);
    EXPECT_NE(s.prog.final_message().find(s.cfg_path()), std::string::npos);
    EXPECT_NE(s.prog.final_message().find("cannot be created"), std::string::npos);
    EXPECT_EQ(s.keys.taken(), 0u);
  }
  // Something that is not a file of its own is in its place: it is reported, never replaced.
  namespace fs = std::filesystem;
  struct {
    const char* name;
    std::function<void(const fs::path& dir)> make;
  } in_place[] = {
      {"a directory", [](const fs::path& d) { fs::create_directory(d / "frl.cfg"); }},
      {"a link to a file",
       [](const fs::path& d) {
         write_file(d / "real.cfg", bytes_of(existing()));
         fs::create_symlink("real.cfg", d / "frl.cfg");
       }},
      {"a link to nothing",
       [](const fs::path& d) { fs::create_symlink("gone.cfg", d / "FRL.CFG"); }},
  };
  for (auto& c : in_place) {
    session s;
    c.make(s.dir.path());
    auto before = frl::testing::list_dir(s.dir.path());
    EXPECT_EQ(s.prog.run(), 1) << c.name;
    EXPECT_NE(s.prog.final_message().find("frl.cfg"), std::string::npos) << c.name;
    EXPECT_EQ(frl::testing::list_dir(s.dir.path()), before) << c.name;
    EXPECT_TRUE(fs::is_directory(s.dir / "frl.cfg") || fs::is_symlink(s.dir / "frl.cfg") ||
                fs::is_symlink(s.dir / "FRL.CFG"))
        << c.name;
    EXPECT_EQ(s.keys.taken(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace frl::setup

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setup_fixture.h"
#include "shared/config_ext_fields.h"

namespace frl::setup {
namespace {

using namespace testing;

// The settings as frlcfg would name them, for readable comparisons.
std::string listing(const config_ext& x) {
  std::string out;
  for (const config_ext_field& f : config_ext_fields())
    out += std::string(f.name) + "=" +
           (f.number ? std::to_string(x.*f.number) : field_text(x.*f.paths)) + " ";
  return out;
}

TEST(limits_screen, lays_out_frame_labels_and_values_in_the_basic_screens_style) {
  session s;
  s.prog.ext1.time_limit = 4294967295u;  // ten digits: the widest value
  set_field_text(s.prog.ext1.read_paths, std::string(64, 'r') + "/next/line");
  s.keys.press(keys::esc);
  s.prog.edit_limits();

  EXPECT_EQ(s.text(2, 1, 11), "Version 2.6");
  EXPECT_EQ(s.text(29, 1, 22), "Ferrolith Limits Setup");
  EXPECT_EQ(s.text(5, 24, 72),
            " ESC to ABORT  F1 to SAVE and EXIT  F3 Basic  PGDN/PGUP to change fields");
  EXPECT_EQ(s.text(10, 25, 50), "        Type over a value, CARRIAGE RETURN accepts");
  EXPECT_EQ(s.model.at(1, 1), (platform::cell{' ', 14, 1}));
  EXPECT_EQ(s.model.at(2, 2), (platform::cell{' ', 15, 0}));

  // Each number of the first page: label, value, unit and help on its own row, from the one
  // table of settings. The page ends with the report file.
  int row = 2;
  for (const config_ext_field& f : config_ext_fields()) {
    if (std::string(f.name) == "workers") break;
    if (!f.number) continue;
    EXPECT_EQ(s.work_text(3, row, static_cast<int>(std::string(f.label).size())), f.label);
    EXPECT_EQ(s.work_cell(3, row), (platform::cell{static_cast<std::uint8_t>(f.label[0]), 15, 0}));
    EXPECT_EQ(s.work_text(32, row, static_cast<int>(std::string(f.unit).size())), f.unit);
    EXPECT_EQ(s.work_text(43, row, static_cast<int>(std::string(f.help).size())), f.help);
    ++row;
  }
  EXPECT_EQ(s.work_text(20, 2, 10), "4294967295");
  EXPECT_EQ(s.work_cell(20, 2), (platform::cell{'4', 14, 6}));
  EXPECT_EQ(s.work_text(20, 3, 4), "600 ");
  // The field is a bar of ten cells, the value and blanks after it.
  EXPECT_EQ(s.work_cell(23, 3), (platform::cell{' ', 14, 6}));
  EXPECT_EQ(s.work_cell(29, 3), (platform::cell{' ', 14, 6}));
  EXPECT_EQ(s.work_cell(30, 3), (platform::cell{' ', 15, 0}));
  // The path lists: label row, then 64 cells to a line.
  EXPECT_EQ(s.work_text(3, 11, 10), "READ PATHS");
  EXPECT_EQ(s.work_text(3, 12, 64), std::string(64, 'r'));
  EXPECT_EQ(s.work_text(3, 13, 11), "/next/line ");
  EXPECT_EQ(s.work_cell(3, 13), (platform::cell{'/', 14, 6}));
  EXPECT_EQ(s.work_text(3, 16, 11), "WRITE PATHS");
  EXPECT_EQ(s.work_text(3, 21, 40), "REPORT FILE  (EX. /var/log/frl.jsonl)   ");
  EXPECT_EQ(s.work_text(43, 21, 34), "JSON Lines run report; empty: none");
  EXPECT_EQ(s.work_text(2, 10, 74),
            " A limit of 0 is no limit.  Paths in host or DOS form, \";\" between them.  ");
  // The frame says there is a further page.
  EXPECT_EQ(s.text(51, 1, 12), "  Page 1/3  ");
  EXPECT_EQ(s.text(60, 25, 20), "         PgDn: more ");

  // The basic screen names the key that leads here, beside its own help rows.
  session b;
  b.keys.press(keys::esc);
  b.prog.edit_config();
  EXPECT_EQ(b.text(69, 25, 9), "F3 Limits");
  EXPECT_EQ(b.text(10, 25, 56), "        Any key to toggle field, CARRIAGE RETURN accepts");
}

// The fields that the first page has no room for, on a page of their own in the same layout,
// shown when the cursor moves onto one of them and left when it moves back.
TEST(limits_screen, the_second_page_holds_the_later_fields_and_the_cursor_moves_across) {
  auto rows = [](const session& s) {
    std::vector<std::string> r;
    for (int y = 1; y <= 22; ++y) {
      r.push_back(s.work_text(1, y, 78));
      r.back().erase(r.back().find_last_not_of(' ') + 1);
    }
    return r;
  };
  // PgUp on the first field goes to the last one, on page 3; three more, to page 2's last.
  session s;
  s.prog.ext1.workers = 4294967295u;
  set_field_text(s.prog.ext1.dupe_areas, std::string(64, 'a') + ";/b");
  press(s.keys, {keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::esc});
  s.prog.edit_limits();
  const std::vector<std::string> page2 = rows(s);
  const std::vector<std::string> want = {
      "",
      "  WORKERS          4294967295  workers    uploads at once; 0: one per core",
      "  DIZ DESCRIPTION  1           mode       0 never, 1 if none given, 2 always",
      "  DIZ LINES        10          lines      lines of a DIZ taken; 0: all",
      "  DUPE CHECK       1           switch     1: re-uploads go to the bad files",
      "  TYPE BY CONTENT  1           switch     1: type by content, not extension",
      "  UNLISTED FILES   0           switch     1: also files not in FILES.BBS",
      "  QUIET RUNS       0           switch     1: only news when not on a terminal",
      "  LOG TIMES        0           switch     1: each log line begins with time",
      "  A switch is 1 on, 0 off.  DIZ: an upload's FILE_ID.DIZ or DESC.SDI.",
      "  DUPE AREAS  (EX. D:\\FILES;/srv/cdrom)   areas to check; empty: destination",
      "  " + std::string(64, 'a'),
      "  ;/b",
      "",
      "",
      "  DUPE DATABASE  (EX. /var/cache/frl.db)  empty: FRLDUPES.DB in work dir",
      "",
      "  SCAN SOCKET  (EX. /run/clamd.ctl)       scan daemon's socket; empty: none",
      "  /run/clamav/clamd.ctl",
      "  RUN PROGRAMS AS  (EX. nobody)           user of programs when frl is root",
      "  nobody",
  };
  for (std::size_t y = 0; y < 22; ++y)
    EXPECT_EQ(page2[y], y < want.size() ? want[y] : "") << "row " << y + 1;
  // Fields in their colours: a number's bar, a path list's cells over the lines it takes, the
  // one line of a single path.
  EXPECT_EQ(s.work_cell(20, 2), (platform::cell{'4', 14, 6}));
  EXPECT_EQ(s.work_cell(6, 13), (platform::cell{' ', 14, 6}));
  EXPECT_EQ(s.work_cell(65, 15), (platform::cell{' ', 14, 6}));
  EXPECT_EQ(s.work_cell(3, 17), (platform::cell{' ', 14, 6}));
  EXPECT_EQ(s.work_cell(3, 19), (platform::cell{'/', 14, 6}));
  EXPECT_EQ(s.work_cell(3, 20), (platform::cell{'R', 15, 0}));
  EXPECT_EQ(s.text(29, 1, 22), "Ferrolith Limits Setup");
  EXPECT_EQ(s.text(53, 1, 8), "Page 2/3");
  EXPECT_EQ(s.text(69, 25, 10), "PgDn: more");

  // PgUp from the second page's first field goes back to the first page's last field, and the
  // first page is shown whole again, nothing of the second left on it.
  session back;
  press(back.keys, std::vector<key>(config_ext_fields().size() - 10, keys::pgup));
  back.keys.press(keys::esc);
  back.prog.edit_limits();
  EXPECT_EQ(back.prog.select, 11);  // the report file
  const std::vector<std::string> page1 = rows(back);
  EXPECT_EQ(page1[1].substr(0, 12), "  TIME LIMIT");
  EXPECT_EQ(page1[9].substr(0, 27), "  A limit of 0 is no limit.");
  EXPECT_EQ(page1[10].substr(0, 12), "  READ PATHS");
  EXPECT_EQ(page1[20].substr(0, 13), "  REPORT FILE");
  EXPECT_EQ(page1[21], "");
  EXPECT_EQ(back.text(53, 1, 8), "Page 1/3");
  EXPECT_EQ(back.text(69, 25, 10), "PgDn: more");
}

TEST(limits_screen, edits_numbers_and_path_lists) {
  const config_ext d{};
  struct {
    const char* name;
    std::vector<key> in;
    std::string want;  // the settings changed from the defaults, as name=value pairs replaced
    int select;        // the field the screen ended on
    key ended;
  } cases[] = {
      {"digits typed replace the value",
       {ch('3'), ch('0'), keys::enter, keys::f1},
       "time_limit=30 ",
       2,
       keys::f1},
      {"Enter keeps it", {keys::enter, keys::f1}, "", 2, keys::f1},
      {"not a number keeps it", {ch('3'), ch('x'), keys::enter, keys::f1}, "", 2, keys::f1},
      {"beyond the range keeps it",
       {ch('8'), ch('6'), ch('4'), ch('0'), ch('1'), keys::enter, keys::f1},
       "",
       2,
       keys::f1},
      {"the top of the range",
       {ch('8'), ch('6'), ch('4'), ch('0'), ch('0'), keys::enter, keys::f1},
       "time_limit=86400 ",
       2,
       keys::f1},
      {"blanked keeps it", {ch(' '), keys::enter, keys::f1}, "", 2, keys::f1},
      {"0 is taken", {keys::pgdn, ch('0'), keys::f3}, "cpu_limit=0 ", 2, keys::f3},
      {"PgUp on the first field goes to the last",
       {keys::pgup, keys::esc},
       "",
       static_cast<int>(config_ext_fields().size()),
       keys::esc},
      {"past the last field to the first", {keys::pgup, keys::enter, keys::f1}, "", 1, keys::f1},
      {"F2 only moves on", {keys::f2, keys::f2, keys::f1}, "", 3, keys::f1},
      {"a path list as typed, case and all",
       {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, ch('/'),
        ch('O'), ch('p'), ch('t'), keys::enter, keys::f1},
       "read_paths=/Opt ",
       9,
       keys::f1},
      // Shown below the other numbers, reached after the path lists.
      {"the settle time",
       {keys::enter, keys::enter, keys::enter, keys::enter, keys::enter, keys::enter, keys::enter,
        keys::enter, keys::enter, ch('4'), ch('5'), keys::enter, keys::f1},
       "settle_time=45 ",
       11,
       keys::f1},
      // The first page's last field: one line of 64 cells, below the path lists.
      {"the report file",
       {keys::enter, keys::enter, keys::enter, keys::enter, keys::enter, keys::enter, keys::enter,
        keys::enter, keys::enter, keys::enter, ch('/'), ch('r'), ch('.'), ch('j'), keys::enter,
        keys::f1},
       "report_file=/r.j ",
       12,
       keys::f1},
      // On from the report file to the second page, and back from it to the first.
      {"the second page's first number",
       {keys::enter, keys::enter, keys::enter, keys::enter, keys::enter, keys::enter, keys::enter,
        keys::enter, keys::enter, keys::enter, keys::enter, ch('4'), keys::enter, keys::f1},
       "workers=4 ",
       13,
       keys::f1},
      {"a switch to 0, and one given 2 kept",
       {keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::pgup,
        keys::pgup, keys::pgup, keys::pgup, ch('0'), keys::pgup, ch('2'), keys::pgup, keys::f1},
       "type_by_content=0 ",
       14,
       keys::f1},
      {"the DIZ settings",
       {keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::pgup,
        keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::pgup, ch('0'), keys::pgup, ch('2'),
        keys::f1},
       "diz_lines=0 diz_mode=2 ",
       13,
       keys::f1},
      {"the page's path list and single path",
       {keys::pgup,  keys::pgup, keys::pgup, keys::pgup, keys::pgup, keys::pgup,
        keys::pgup,  ch('/'),    ch('D'),    ch('.'),    ch('d'),    ch('b'),
        keys::pgup,  ch('/'),    ch('A'),    ch(';'),    ch('/'),    ch('b'),
        keys::enter, keys::pgup, keys::pgup, keys::f1},
       "dupe_areas=/A;/b dupe_db=/D.db ",
       17,
       keys::f1},
  };
  for (const auto& k : cases) {
    session s;
    press(s.keys, k.in);
    s.prog.edit_limits();
    std::string want = listing(d);
    // Each changed name=value pair replaces the default's.
    for (std::size_t at = 0; at < std::string(k.want).size();) {
      std::string pair = std::string(k.want).substr(at, std::string(k.want).find(' ', at) - at + 1);
      std::string name = pair.substr(0, pair.find('=') + 1);
      std::size_t from = want.find(" " + name) + 1;
      if (want.rfind(name, 0) == 0) from = 0;
      want.replace(from, want.find(' ', from) - from + 1, pair);
      at += pair.size();
    }
    EXPECT_EQ(listing(s.prog.ext1), want) << k.name;
    EXPECT_EQ(s.prog.select, k.select) << k.name;
    EXPECT_EQ(s.prog.key_type, k.ended) << k.name;
    EXPECT_EQ(s.keys.left(), 0u) << k.name;
  }
}

TEST(limits_screen, a_long_path_list_goes_on_over_the_lines_below_and_what_is_stored_is_shown) {
  session s;
  const std::string list = std::string(60, 'a') + ";/b/" + std::string(70, 'c');
  press(s.keys,
        {keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn, keys::pgdn});
  s.keys.type(list).press(keys::pgup);
  s.keys.type("5").press(keys::esc);  // on the archive limit, 256 becomes 5
  s.prog.edit_limits();
  EXPECT_EQ(field_text(s.prog.ext1.read_paths), list);
  EXPECT_EQ(s.work_text(3, 12, 64), list.substr(0, 64));
  EXPECT_EQ(s.work_text(3, 13, 64), list.substr(64, 64));
  EXPECT_EQ(s.work_text(3, 14, 7), list.substr(128) + " ");
  EXPECT_EQ(s.prog.ext1.archive_limit, 5u);
  EXPECT_EQ(s.work_text(20, 8, 3), "5  ");
  EXPECT_EQ(s.work_cell(21, 8), (platform::cell{' ', 14, 6}));
}

// A single path takes as much as its field's bytes hold, as frl reads it: its one line of cells
// shows the first 63 characters and scrolls while the cursor is in it.
TEST(limits_screen, a_single_path_longer_than_its_line_is_kept_whole_and_shows_its_beginning) {
  const std::string stored = "/srv/" + std::string(ext_paths_size - 6, 's');
  const std::string typed = "/var/log/" + std::string(91, 't');
  const std::vector<key> to_report_file(10, keys::pgdn);
  struct {
    const char* what;
    std::string typed;  // on the report file; empty: passed over with PgDn
    std::string want;
  } cases[] = {
      {"passed over", "", stored},
      {"typed, longer than its line", typed, typed},
      {"typed to the end of its bytes", stored, stored},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    session s;
    set_field_text(s.prog.ext1.report_file, k.typed.empty() ? stored : std::string());
    press(s.keys, to_report_file);
    // Passed over, and come back to: the first page shows what is stored.
    if (k.typed.empty())
      press(s.keys, {keys::pgdn, keys::pgup});
    else
      s.keys.type(k.typed).press(keys::enter);
    s.keys.press(keys::esc);
    s.prog.edit_limits();
    EXPECT_EQ(field_text(s.prog.ext1.report_file), k.want);
    EXPECT_EQ(s.keys.left(), 0u);
    if (k.typed.empty()) {
      EXPECT_EQ(s.work_text(3, 22, 64), stored.substr(0, 63) + " ");
      EXPECT_EQ(s.work_cell(66, 22), (platform::cell{' ', 15, 0}));
    }
  }
}

}  // namespace
}  // namespace frl::setup

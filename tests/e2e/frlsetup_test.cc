// frlsetup in a real terminal: started in tmux, driven with keys, its screen read back, and the
// file it saved read with frlcfg.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/config_ext.h"
#include "testing/test_support.h"
#include "testing/tmux_session.h"

namespace {

using frl::testing::build_dir;
using frl::testing::read_file;
using frl::testing::run;
using frl::testing::scratch_dir;
using frl::testing::tmux_session;
using frl::testing::write_file;

std::string frlsetup() {
  return (build_dir() / "frlsetup").string();
}

// The value frlcfg shows for a field of the file.
std::string shown(const scratch_dir& d, const std::string& field) {
  auto r = run({(build_dir() / "frlcfg").string(), "show", "frl.cfg"}, d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::string key = field + " = ";
  for (std::size_t at = 0; at < r.out.size();) {
    std::size_t nl = r.out.find('\n', at);
    std::string line = r.out.substr(at, nl - at);
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
    at = nl == std::string::npos ? r.out.size() : nl + 1;
  }
  return "(no such field)";
}

// A command line typed into an empty 60-cell field keeps the field's blanks after it, 59
// characters in all (frlcfg shows the last blank escaped); the processor ignores trailing blanks.
std::string typed_into_empty(const std::string& text) {
  return text + std::string(59 - text.size() - 1, ' ') + "\\x20";
}

TEST(frlsetup_terminal, creates_edits_both_screens_and_saves) {
  scratch_dir d;
  {
    tmux_session t({frlsetup()}, d.path());
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Ferrolith Setup"));
    // The new file holds the defaults already.
    EXPECT_EQ(shown(d, "convert_mode"), "5");
    EXPECT_EQ(shown(d, "log_dir"), "C:\\frl.log");

    // Laid out at its places (screen column = window column + 1), in its colours.
    auto rows = t.screen();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0].substr(1, 11), "Version 2.6");
    EXPECT_EQ(rows[0].substr(31, 15), "Ferrolith Setup");
    EXPECT_EQ(rows[3].substr(5, 30), "SOURCE DIRECTORY  (EX. D:\\NEW)");
    EXPECT_EQ(rows[4].substr(5, 3), "C:\\");
    EXPECT_EQ(rows[11].substr(50, 18), "CONVERT MODE   NON");
    // A file just made of the defaults: the working window's bottom row says how to start a
    // Linux area instead.
    EXPECT_EQ(rows[22].substr(2),
              "New file, DOS defaults. For a Linux area: ESC, then frlcfg init FRL.CFG DIR");
    auto coloured = t.screen(true);
    EXPECT_NE(coloured[4].find("\x1b[93m\x1b[48;5;130mC:\\"), std::string::npos) << coloured[4];
    EXPECT_NE(coloured[0].find("\x1b[44m"), std::string::npos) << coloured[0];

    // A source path typed over the default, then PgDn down to CONVERT MODE, which cannot change
    // with no archive type defined; round to the first field and F2 to the compression table.
    t.type("d:\\new");
    t.send({"Enter", "PageDown", "PageDown", "PageDown", "PageDown", "PageDown", "PageDown",
            "PageDown", "PageDown", "Space", "Space"});
    // The keys are taken when the cursor stands on CONVERT MODE, still showing NON.
    ASSERT_TRUE(t.wait_for_cursor(65, 11));
    EXPECT_EQ(t.row(12).substr(50, 18), "CONVERT MODE   NON");
    t.send({"Enter", "Enter", "Enter", "Enter"});
    t.send({"F2"});
    ASSERT_TRUE(t.wait_for("Selection to modify?"));
    // Entry 1: extension and both command lines.
    t.type("1");
    t.send({"Enter"});
    ASSERT_TRUE(t.wait_for("Compress Commandline"));
    t.type("zip");
    t.send({"Enter"});
    t.type("zip -r %2 %1");
    t.send({"Enter"});
    t.type("unzip -o %2 -d %1");
    t.send({"PageDown"});
    t.type("/");
    ASSERT_TRUE(t.wait_for_cursor(3, 16));  // the "/" taken on the Add LOGO line
    EXPECT_EQ(t.row(17).substr(2, 1), "/");
    t.send({"F1"});
    ASSERT_TRUE(t.wait_for("NEW DATA SAVED... EXITING"));
    EXPECT_EQ(t.wait_exit(), 0);
  }
  EXPECT_EQ(shown(d, "source_dir"), "D:\\NEW");
  EXPECT_EQ(shown(d, "convert_mode"), "10");
  EXPECT_EQ(shown(d, "work_dir"), "C:");
  EXPECT_EQ(shown(d, "id[0]"), "ZIP");
  EXPECT_EQ(shown(d, "p[0][0]"), typed_into_empty("zip -r %2 %1"));
  EXPECT_EQ(shown(d, "p[0][1]"), typed_into_empty("unzip -o %2 -d %1"));
  EXPECT_EQ(shown(d, "p[0][2]"), typed_into_empty("/"));
  EXPECT_EQ(read_file(d / "FRL.CFG").size(),
            2824u + 10u + frl::config_ext_field_bytes);  // the record and the block after it

  {
    // Now that ZIP is defined the convert mode steps to it. The file was there: no hint.
    tmux_session t({frlsetup()}, d.path());
    ASSERT_TRUE(t.wait_for("Ferrolith Setup"));
    EXPECT_EQ(t.row(23).find("frlcfg init"), std::string::npos) << t.row(23);
    t.send({"PageDown", "PageDown", "PageDown", "PageDown", "PageDown", "PageDown", "PageDown",
            "PageDown", "PageDown", "Space"});
    ASSERT_TRUE(t.wait_for("CONVERT MODE   ZIP"));
    t.send({"F1"});
    EXPECT_EQ(t.wait_exit(), 0);
  }
  EXPECT_EQ(shown(d, "convert_mode"), "0");

  {
    // F3 from the basic settings screen to the limits screen and back, then F1.
    tmux_session t({frlsetup()}, d.path());
    ASSERT_TRUE(t.wait_for("F3 Limits"));
    t.send({"F3"});
    ASSERT_TRUE(t.wait_for("Ferrolith Limits Setup"));
    auto rows = t.screen();
    EXPECT_EQ(rows[2].substr(3, 10), "TIME LIMIT");
    EXPECT_EQ(rows[2].substr(20, 3), "600");
    EXPECT_NE(rows[23].find("F3 Basic"), std::string::npos) << rows[23];
    t.type("45");
    t.send({"Enter", "PageDown", "PageDown", "PageDown", "PageDown", "PageDown", "PageDown"});
    t.type("/var/lib/clamav;D:\\TOOLS");
    ASSERT_TRUE(t.wait_for("/var/lib/clamav;D:\\TOOLS"));
    t.send({"F3"});
    ASSERT_TRUE(t.wait_for("Ferrolith Setup"));
    t.send({"F1"});
    ASSERT_TRUE(t.wait_for("NEW DATA SAVED... EXITING"));
    EXPECT_EQ(t.wait_exit(), 0);
  }
  EXPECT_EQ(shown(d, "time_limit"), "45");
  EXPECT_EQ(shown(d, "read_paths"), "/var/lib/clamav;D:\\TOOLS");
  EXPECT_EQ(shown(d, "cpu_limit"), "600");
  EXPECT_EQ(shown(d, "convert_mode"), "0");

  {
    // ESC leaves the file as it was, byte for byte.
    std::string before = read_file(d / "FRL.CFG");
    tmux_session t({frlsetup()}, d.path());
    ASSERT_TRUE(t.wait_for("Ferrolith Setup"));
    t.type("x:\\y");
    t.send({"Escape"});
    ASSERT_TRUE(t.wait_for("NEW DATA NOT SAVED... EXITING"));
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(read_file(d / "FRL.CFG"), before);
  }
}

// The limits screen's second page, reached by moving on from the first page's last field: a
// number and a path list typed there are saved with F1, and frlcfg shows them.
TEST(frlsetup_terminal, the_limits_screens_second_page_is_edited_and_saved) {
  scratch_dir d;
  {
    tmux_session t({frlsetup()}, d.path());
    ASSERT_TRUE(t.wait_for("F3 Limits"));
    t.send({"F3"});
    ASSERT_TRUE(t.wait_for("PgDn: more"));
    t.send(std::vector<std::string>(11, "Enter"));
    ASSERT_TRUE(t.wait_for("Page 2/3"));
    ASSERT_TRUE(t.wait_for_cursor(20, 2));  // on WORKERS
    auto rows = t.screen();
    EXPECT_EQ(rows[0].substr(52, 8), "Page 2/3");
    EXPECT_EQ(rows[2].substr(3, 7), "WORKERS");
    EXPECT_EQ(rows[2].substr(20, 1), "0");
    EXPECT_EQ(rows[11].substr(3, 10), "DUPE AREAS");
    EXPECT_EQ(rows[13].find("READ PATHS"), std::string::npos) << rows[13];
    t.type("3");
    t.send({"Enter", "Enter", "Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(t.wait_for_cursor(3, 12));  // on DUPE AREAS
    t.type("/srv/cd;D:\\FILES");
    ASSERT_TRUE(t.wait_for("/srv/cd;D:\\FILES"));
    t.send({"F1"});
    ASSERT_TRUE(t.wait_for("NEW DATA SAVED... EXITING"));
    EXPECT_EQ(t.wait_exit(), 0);
  }
  EXPECT_EQ(shown(d, "workers"), "3");
  EXPECT_EQ(shown(d, "dupe_areas"), "/srv/cd;D:\\FILES");
  EXPECT_EQ(shown(d, "diz_mode"), "1");
  EXPECT_EQ(read_file(d / "FRL.CFG").size(), 2824u + 10u + frl::config_ext_field_bytes);
}

// A cell of the screen as tmux shows it: its character and the colours the program asked for,
// as SGR numbers (fg, bg: 0..255; -1 the terminal's default), and bold.
struct shown_cell {
  std::string ch;
  int fg = -1, bg = -1;
  bool bold = false;
};

// The rows of a capture with colours (capture-pane -e) as cells. Cells that tmux leaves out
// (the blanks an erase left at a row's end) are not there.
std::vector<std::vector<shown_cell>> cells_of(const std::vector<std::string>& rows) {
  std::vector<std::vector<shown_cell>> out;
  shown_cell pen;
  for (const std::string& r : rows) {
    auto& row = out.emplace_back();
    for (std::size_t i = 0; i < r.size();) {
      if (r[i] == '\x1b' && i + 1 < r.size() && r[i + 1] == '[') {
        std::size_t m = r.find('m', i);
        std::vector<int> ps;
        for (std::size_t at = i + 2; at <= m;) {
          std::size_t end = std::min(r.find(';', at), m);
          ps.push_back(end > at ? std::stoi(r.substr(at, end - at)) : 0);
          at = end + 1;
        }
        for (std::size_t k = 0; k < ps.size(); ++k) {
          int p = ps[k];
          if (p == 0) pen = shown_cell{};
          if (p == 1) pen.bold = true;
          if (p == 22) pen.bold = false;
          if (p >= 30 && p <= 37) pen.fg = p - 30;
          if (p >= 90 && p <= 97) pen.fg = p - 90 + 8;
          if (p == 39) pen.fg = -1;
          if (p >= 40 && p <= 47) pen.bg = p - 40;
          if (p >= 100 && p <= 107) pen.bg = p - 100 + 8;
          if (p == 49) pen.bg = -1;
          if ((p == 38 || p == 48) && k + 2 < ps.size() && ps[k + 1] == 5) {
            (p == 38 ? pen.fg : pen.bg) = ps[k + 2];
            k += 2;
          }
        }
        i = m + 1;
        continue;
      }
      std::size_t n = 1;  // one UTF-8 character a cell
      while (i + n < r.size() && (static_cast<unsigned char>(r[i + n]) & 0xC0) == 0x80) ++n;
      shown_cell c = pen;
      c.ch = r.substr(i, n);
      row.push_back(c);
      i += n;
    }
  }
  return out;
}

// Whether a terminal of the given number of colours shows the cell's text in a colour of its
// own: with eight, bold is the base colour made brighter, which on that colour cannot be read.
bool readable(const shown_cell& c, int colors) {
  int fg = c.fg < 0 ? 7 : c.fg, bg = c.bg < 0 ? 0 : c.bg;
  if (colors < 16) return (fg & 7) != (bg & 7);
  return fg != bg;
}

// Every character on the screen that is not a blank, readable; the text of any that is not.
std::string unreadable(tmux_session& t, int colors) {
  std::string bad;
  auto rows = cells_of(t.screen(true));
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x].ch != " " && !readable(rows[y][x], colors))
        bad += rows[y][x].ch + "@" + std::to_string(x) + "," + std::to_string(y) + " ";
  return bad;
}

// On the terminal types that have eight colours and on one with 256: the fields' text can be
// read, an empty field on the compression table shows as a field, and an add-logo line typed
// as "-" leaves nothing of the old line on the screen, as it is stored empty.
TEST(frlsetup_terminal, every_terminal_type_shows_readable_fields_as_they_are_stored) {
  struct {
    const char* term;
    int colors;  // as its terminfo description says
  } terms[] = {{"xterm", 8}, {"screen", 8}, {"linux", 8}, {"tmux-256color", 256}};
  for (const auto& term : terms) {
    SCOPED_TRACE(term.term);
    scratch_dir d;
    auto r = run({(build_dir() / "frlcfg").string(), "set", "FRL.CFG", "id[0]=ZIP",
                  "p[0][0]=zip -r %2 %1", "p[0][2]=zip -z %2 < %3"},
                 d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    tmux_session t({frlsetup()}, d.path(), 80, 25, {{"TERM", term.term}});
    ASSERT_TRUE(t.wait_for("Ferrolith Setup"));
    ASSERT_TRUE(t.wait_for_cursor(5, 4));
    EXPECT_EQ(unreadable(t, term.colors), "");

    // Entry 2 is empty: its extension still shows as a bar of three cells in the field colour.
    t.send({"F2"});
    ASSERT_TRUE(t.wait_for("Selection to modify?"));
    t.type("2");
    t.send({"Enter"});
    ASSERT_TRUE(t.wait_for_cursor(15, 9));
    EXPECT_EQ(unreadable(t, term.colors), "");
    {
      auto rows = cells_of(t.screen(true));
      ASSERT_GT(rows.size(), 9u);
      ASSERT_GT(rows[9].size(), 18u);
      const int window_bg = rows[9][14].bg;  // the cell before the field
      for (int x = 15; x < 18; ++x) {
        EXPECT_NE(rows[9][static_cast<std::size_t>(x)].bg, window_bg) << x;
        EXPECT_EQ(rows[9][static_cast<std::size_t>(x)].bg, rows[9][15].bg) << x;
      }
      EXPECT_EQ(rows[9][18].bg, window_bg);  // the field's last cell shows no text
      // Where tmux shows the rest of a row, an empty command line is a bar of 59 cells.
      for (int y : {12, 14, 16})
        for (std::size_t x = 2; x < 61 && x < rows[static_cast<std::size_t>(y)].size(); ++x)
          EXPECT_EQ(rows[static_cast<std::size_t>(y)][x].bg, rows[9][15].bg) << x << "," << y;
    }

    // Entry 1's add-logo line typed as "-": stored empty, and shown empty.
    t.send({"F2"});
    ASSERT_TRUE(t.wait_for("SOURCE DIRECTORY"));
    t.send({"F2"});
    ASSERT_TRUE(t.wait_for("Selection to modify?"));
    t.type("1");
    t.send({"Enter"});
    ASSERT_TRUE(t.wait_for("zip -z %2 < %3"));
    ASSERT_TRUE(t.wait_for_cursor(15, 9));
    t.send({"PageUp"});
    ASSERT_TRUE(t.wait_for_cursor(2, 16));
    t.type("-");
    t.send({"Enter"});
    ASSERT_TRUE(t.wait_for_cursor(15, 9));
    // tmux leaves out the blanks at a row's end.
    EXPECT_EQ((t.row(17) + std::string(80, ' ')).substr(2, 59), std::string(59, ' '));
    EXPECT_EQ(t.row(13).substr(2, 12), "zip -r %2 %1");
    EXPECT_EQ(unreadable(t, term.colors), "");
    t.send({"F1"});
    ASSERT_TRUE(t.wait_for("NEW DATA SAVED... EXITING"));
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(shown(d, "p[0][2]"), "");
  }
}

TEST(frlsetup_terminal, refuses_no_terminal_or_a_small_one_and_leaves_the_file) {
  scratch_dir d;
  auto r = run({frlsetup()}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
  EXPECT_FALSE(frl::testing::exists(d / "frl.cfg"));

  write_file(d / "FRL.CFG", std::string(2824, '\0'));
  tmux_session t({frlsetup()}, d.path(), 80, 24);
  EXPECT_EQ(t.wait_exit(), 1);
  EXPECT_TRUE(t.wait_for("80 columns by 25 rows"));
  EXPECT_EQ(read_file(d / "FRL.CFG"), std::string(2824, '\0'));
}

// The terminal goes away (a hang-up that frlsetup ignores, as under nohup): it ends without
// saving, instead of reading a terminal that is gone for ever.
TEST(frlsetup_terminal, ends_unsaved_when_the_terminal_is_gone) {
  scratch_dir d;
  write_file(d / "frl.cfg", std::string(2824, '\0'));
  auto t = std::make_unique<tmux_session>(
      std::vector<std::string>{"sh", "-c", "trap '' HUP; echo $$ > pid; exec \"$0\"", frlsetup()},
      d.path());
  ASSERT_TRUE(t->wait_for("Ferrolith Setup"));
  t->type("x:\\gone");
  ASSERT_TRUE(t->wait_for("x:\\gone"));
  pid_t pid = std::stoi(read_file(d / "pid"));
  t.reset();  // the terminal closes
  // Gone, or a zombie that nobody has reaped yet.
  auto gone = [pid] {
    if (kill(pid, 0) != 0) return true;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
  };
  bool ended = false;
  for (int i = 0; i < 250 && !ended; ++i) {
    ended = gone();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) kill(pid, SIGKILL);
  EXPECT_TRUE(ended);
  EXPECT_EQ(read_file(d / "frl.cfg"), std::string(2824, '\0'));
}

// On the terminal as the setup driver's test shows it on the model (its pause and exit status
// there too): the message is placed, the file left as it was.
TEST(frlsetup_terminal, the_earlier_format_is_refused) {
  scratch_dir d;
  std::string old(384, 'x');
  write_file(d / "frl.cfg", old);
  tmux_session t({frlsetup()}, d.path());
  ASSERT_TRUE(t.wait_for("Old FRL.CFG Found !!!  Use new FRL.CFG   !!!"));
  EXPECT_EQ(t.row(12).substr(17, 44), "Old FRL.CFG Found !!!  Use new FRL.CFG   !!!");
  EXPECT_EQ(read_file(d / "frl.cfg"), old);
}

// With frl.cfg and FRL.CFG both there, frlsetup edits the FRL.CFG that frl and frlcfg read.
TEST(frlsetup_terminal, edits_the_file_that_frl_and_frlcfg_read) {
  scratch_dir d;
  for (const char* name : {"frl.cfg", "FRL.CFG"}) {
    // Made under another name each: a name given to frlcfg finds the other file too.
    auto r = run({(build_dir() / "frlcfg").string(), "set", "NEW.CFG",
                  std::string("source_dir=D:\\") + (name[0] == 'f' ? "LOWER" : "UPPER")},
                 d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::filesystem::rename(d / "NEW.CFG", d / name);
  }
  ASSERT_EQ(frl::testing::list_dir(d.path()), (std::vector<std::string>{"FRL.CFG", "frl.cfg"}));
  std::string lower = read_file(d / "frl.cfg");
  tmux_session t({frlsetup()}, d.path());
  ASSERT_TRUE(t.wait_for("Ferrolith Setup"));
  EXPECT_EQ(t.row(5).substr(5, 8), "D:\\UPPER");
  t.type("D:\\EDITED");
  t.send({"F1"});
  ASSERT_TRUE(t.wait_for("NEW DATA SAVED... EXITING"));
  EXPECT_EQ(t.wait_exit(), 0);
  auto r = run({(build_dir() / "frlcfg").string(), "show"}, d.path());
  EXPECT_NE(r.out.find("source_dir = D:\\EDITED\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(d / "frl.cfg"), lower);
}

// The terminal's bracketed paste into SOURCE DIRECTORY: the 30 characters that fit are kept, the
// rest is dropped, and the destination after it is as it was.
TEST(frlsetup_terminal, a_pasted_path_stays_in_its_field) {
  scratch_dir d;
  auto r = run({(build_dir() / "frlcfg").string(), "set", "FRL.CFG", "move_mode=1",
                "source_dir=D:\\NEW", "destin_dir=D:\\UP"},
               d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  tmux_session t({frlsetup()}, d.path());
  ASSERT_TRUE(t.wait_for("Ferrolith Setup"));
  // 70 characters: the 59 the setting holds scroll through the field, the rest is dropped.
  const std::string path = "D:\\BBS\\AREAS\\UPLOADS\\INCOMINGS-ONE\\FILES\\" + std::string(29, 'Q');
  ASSERT_EQ(path.size(), 70u);
  t.paste(path);
  ASSERT_TRUE(t.wait_for(path.substr(30, 29)));
  t.send({"F1"});
  ASSERT_TRUE(t.wait_for("NEW DATA SAVED... EXITING"));
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(shown(d, "source_dir"), path.substr(0, 59));
  EXPECT_EQ(shown(d, "destin_dir"), "D:\\UP");
}

// Typed at the pace of a hand, a path longer than the field's 30 cells scrolls within them and
// every key stays in the field: none reaches the destination field below it. A host path is kept
// as typed, a DOS path in capitals.
TEST(frlsetup_terminal, a_path_typed_past_the_field_scrolls_within_it) {
  scratch_dir d;
  auto r = run({(build_dir() / "frlcfg").string(), "set", "FRL.CFG", "move_mode=1",
                "source_dir=C:\\", "destin_dir=D:\\UP"},
               d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string host = "/srv/bbs/areas/uploads/incoming/today";  // 37
  const std::string dos = "d:\\bbs\\areas\\uploads\\incoming\\two";  // 35
  tmux_session t({frlsetup()}, d.path());
  ASSERT_TRUE(t.wait_for("Ferrolith Setup"));
  auto by_hand = [&](const std::string& text) {
    for (char c : text) {
      t.type(std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  };
  by_hand(host);
  // The end of the text in view, the cursor after it, in the field's last text cell.
  ASSERT_TRUE(t.wait_for_cursor(5 + 28, 4));
  EXPECT_EQ(t.row(5).substr(5, 28), host.substr(37 - 28));
  t.send({"Enter"});
  ASSERT_TRUE(t.wait_for_cursor(5, 6));  // on the destination
  by_hand(dos);
  t.send({"F1"});
  ASSERT_TRUE(t.wait_for("NEW DATA SAVED... EXITING"));
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(shown(d, "source_dir"), host);
  EXPECT_EQ(shown(d, "destin_dir"), "D:\\BBS\\AREAS\\UPLOADS\\INCOMING\\TWO");
  EXPECT_EQ(shown(d, "work_dir"), "C:");
}

}  // namespace

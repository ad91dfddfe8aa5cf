// What frl shows while a pass runs. On a terminal (a real one, through tmux): the opening box,
// and below it a status line with the file, n of N and a bar, which goes when the pass ends;
// the archivers' own output is kept off the console. Without a terminal: the per-file lines and
// the summary as ever, and the archivers' output only with -v.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_area.h"
#include "testing/tmux_session.h"

namespace frl::testing {
namespace {

// unzip and zip as a sysop may set them up, without -q: they talk.
const std::vector<std::string> talking_zip = {"p[0][0]=zip -r %2 %1", "p[0][1]=unzip -o %2 -d %1"};

// An area in BBS mode (or directory mode), in place, of two text files and then one zip,
// converted to zip.
void make_area(file_area& a, bool bbs = true) {
  std::vector<std::string> settings = {bbs ? "bbs_mode=1" : "bbs_mode=0",
                                       "move_mode=0",
                                       "destin_dir=",
                                       "convert_mode=0",
                                       "scan_mode=0",
                                       "logo_mode=0"};
  settings.insert(settings.end(), talking_zip.begin(), talking_zip.end());
  a.configure(settings);
  write_file(a / "NEW" / "A.TXT", "a\r\n");
  write_file(a / "NEW" / "B.TXT", "b\r\n");
  a.stage("zip/NOTE.TXT", "note\r\n");
  a.pack({"zip", "-q", "../../NEW/C.ZIP", "NOTE.TXT"}, "zip");
  write_file(a / "NEW" / "FILES.BBS", "A.TXT   first\r\nB.TXT   second\r\nC.ZIP   third\r\n");
}

std::string joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

TEST(console, a_terminal_shows_the_file_n_of_n_and_a_bar_below_the_opening_box) {
  file_area a;
  make_area(a);
  std::map<std::string, std::string> env = a.env;
  // The first program started (the unzip of C.ZIP, file 3) waits, so the line can be read.
  env["FRL_SHIM_BEFORE"] = "sleep 2";
  tmux_session t({(build_dir() / "frl").string()}, a.dir.path(), 80, 25, env);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for(" 3 of 3  C.ZIP")) << joined(t.screen());

  std::vector<std::string> rows = t.screen();
  // The status line is the bottom row: two of three files done, a bar of 20 cells.
  const std::string bottom = rows.back();
  EXPECT_EQ(bottom.rfind(" 3 of 3  C.ZIP", 0), 0u) << bottom;
  std::string bar;
  for (int i = 0; i < 13; ++i) bar += "\u2588";
  for (int i = 0; i < 7; ++i) bar += "\u2591";
  EXPECT_NE(bottom.find("[" + bar + "]  66%"), std::string::npos) << bottom;
  // The opening box is still whole above it: the files that went well left no line.
  EXPECT_EQ(rows[8].substr(0, 22), std::string(19, ' ') + "\u2554") << joined(rows);
  EXPECT_NE(rows[9].find("       Ferrolith  2.6"), std::string::npos) << joined(rows);
  EXPECT_EQ(rows[17].substr(0, 22), std::string(19, ' ') + "\u255a") << joined(rows);

  ASSERT_EQ(t.wait_exit(15000), 0);
  const std::string end = joined(t.screen());
  // The status line gave way to the summary; unzip's and zip's talk never reached the screen.
  EXPECT_NE(end.find("Pass over D:\\NEW: 3 processed, 1 converted, 0 failed, 0 missing, 0 skipped"),
            std::string::npos)
      << end;
  EXPECT_EQ(end.find(" of 3"), std::string::npos) << end;
  EXPECT_EQ(end.find("Archive:"), std::string::npos) << end;
  EXPECT_EQ(end.find("adding"), std::string::npos) << end;
}

TEST(console, in_directory_mode_the_terminal_shows_n_of_the_names_listed) {
  file_area a;
  make_area(a, false);
  std::map<std::string, std::string> env = a.env;
  env["FRL_SHIM_BEFORE"] = "sleep 2";
  tmux_session t({(build_dir() / "frl").string()}, a.dir.path(), 80, 25, env);
  ASSERT_TRUE(t.started());
  // FILES.BBS, a name of frl's own, is not counted; the search gives the names in its own order.
  ASSERT_TRUE(t.wait_for(" of 3  C.ZIP")) << joined(t.screen());
  const std::string bottom = t.screen().back();
  EXPECT_NE(bottom.find("\u2591]"), std::string::npos) << bottom;
  ASSERT_EQ(t.wait_exit(15000), 0);
  const std::string end = joined(t.screen());
  EXPECT_NE(end.find("Pass over D:\\NEW: 1 processed"), std::string::npos) << end;
  EXPECT_EQ(end.find("Processing"), std::string::npos) << end;
}

TEST(console, a_message_about_a_file_on_a_terminal_comes_below_its_file_line) {
  file_area a;
  make_area(a);
  std::filesystem::remove(a / "NEW" / "B.TXT");
  tmux_session t({(build_dir() / "frl").string()}, a.dir.path(), 80, 25, a.env);
  ASSERT_TRUE(t.started());
  ASSERT_EQ(t.wait_exit(15000), 0);
  const std::string end = joined(t.screen());
  EXPECT_NE(end.find("Processing B.TXT (2 of 3)\nFILE NOT FOUND\n"), std::string::npos) << end;
  EXPECT_EQ(end.find("Processing A.TXT"), std::string::npos) << end;
  EXPECT_EQ(end.find("Processing C.ZIP"), std::string::npos) << end;
}

TEST(console, with_v_a_terminal_shows_the_programs_output_below_its_file_line) {
  file_area a;
  make_area(a);
  tmux_session t({(build_dir() / "frl").string(), "-v"}, a.dir.path(), 80, 25, a.env);
  ASSERT_TRUE(t.started());
  ASSERT_EQ(t.wait_exit(15000), 0);
  const std::string end = joined(t.screen());
  EXPECT_NE(end.find("Processing C.ZIP (3 of 3)\nArchive:"), std::string::npos) << end;
  EXPECT_NE(end.find("adding: NOTE.TXT"), std::string::npos) << end;
  EXPECT_EQ(end.find("Processing A.TXT"), std::string::npos) << end;
  EXPECT_EQ(end.find(" of 3  "), std::string::npos) << end;
}

TEST(console, without_a_terminal_programs_output_is_passed_through_only_with_v) {
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "-v" : "plain");
    file_area a;
    make_area(a);
    std::vector<std::string> argv = {(build_dir() / "frl").string()};
    if (verbose) argv.push_back("-v");
    run_result r = run(argv, a.dir.path(), a.env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string lines =
        "Processing A.TXT (1 of 3)\nProcessing B.TXT (2 of 3)\nProcessing C.ZIP (3 of 3)\n";
    const std::string summary =
        "Pass over D:\\NEW: 3 processed, 1 converted, 0 failed, 0 missing, 0 skipped\n";
    if (!verbose) {
      EXPECT_EQ(r.out, lines + summary);
    } else {
      // unzip's and zip's own lines, between C.ZIP's line and the summary.
      EXPECT_EQ(r.out.rfind(lines, 0), 0u) << r.out;
      EXPECT_TRUE(r.out.ends_with(summary)) << r.out;
      EXPECT_NE(r.out.find("Archive:"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("adding:"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace frl::testing

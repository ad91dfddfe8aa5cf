// Descriptions from the FILE_ID.DIZ (or DESC.SDI) inside an upload, in whole runs over real ZIP
// archives: the files as uploaders write them, cleaned into the file's line and continuation
// lines; then where they go with each setting, moving, in place and to the bad files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// A ZIP archive NEW/<name> of the given members (relative names, subdirectories allowed), every
// member dated 15 January 2003.
void upload(file_area& a, const std::string& name,
            const std::vector<std::pair<std::string, std::string>>& members) {
  // Each archive gets a stage directory named after it, so the FILE_ID.DIZ of one row cannot end
  // up in the next row's archive within the same file area.
  const std::string stage = "z-" + name;
  // The archive path comes from the area's root because zip runs in the stage directory, where the
  // member names are relative: "DOCS/FILE_ID.DIZ" is stored with its subdirectory.
  std::vector<std::string> argv = {"zip", "-q", "-r", (a / "NEW" / name).string()};
  for (const auto& [member, bytes] : members) {
    a.stage(stage + "/" + member, bytes);
    argv.push_back(member);
  }
  // This has to come after staging and before packing, since zip records the times it finds on
  // disk. January 2003 is the "01/03" that a later test expects in place of the "+---+"
  // placeholder.
  run_result t = run({"find", ".", "-exec", "touch", "-d", "2003-01-15 12:00", "{}", "+"},
                     a / "STAGE" / stage);
  // A failed ASSERT leaves this helper only: the archive is then not packed, but the calling test
  // goes on.
  ASSERT_EQ(t.status, 0) << t.err;
  a.pack(argv, stage);
}

// The lines a DIZ gives a line "NAME" of no description: the first after the name, padded to
// the 13th column, the others indented to it.
std::string described(const std::string& name, const std::vector<std::string>& lines) {
  // The name may have at most 13 characters, else the unsigned subtraction wraps, and lines must
  // not be empty. "ANSI.ZIP" has 8 characters and gets 5 spaces.
  std::string s = name + std::string(13 - name.size(), ' ') + lines[0] + "\r\n";
  // An empty line inside a description still becomes a line of 13 spaces, as for the second line
  // of GAPS.ZIP.
  for (std::size_t i = 1; i < lines.size(); ++i) s += std::string(13, ' ') + lines[i] + "\r\n";
  return s;
}

// All rows go through one run with one list, so the final comparison also checks that the entries
// keep their order and that no description slips into a neighbour's entry.
TEST(diz_lines, files_as_uploaders_write_them) {
  const std::string sixty(60, 'x');
  const std::string hundred(100, 'y');
  std::string twelve, twelve_kept_text;
  std::vector<std::string> twelve_kept;
  for (int i = 1; i <= 12; ++i) {
    twelve += "Line " + std::to_string(i) + "\r\n";
    if (i <= 10) twelve_kept.push_back("Line " + std::to_string(i));
  }
  // Rules the rows pin down: escape sequences and trailing blanks go, box-drawing bytes stay, a
  // bare LF ends a line, and text stops at 0x1A. Blank lines go at both ends but stay in the
  // middle. A line is cut at 80 characters, not wrapped. FILE_ID.DIZ wins over DESC.SDI,
  // lower-case names count too, and a DIZ in a subdirectory does not. A DIZ with nothing left
  // after cleaning counts as none.
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;
    std::vector<std::string> lines;  // what the line shows; none: it stays as it was
  } rows[] = {
      {"ANSI.ZIP",
       {{"FILE_ID.DIZ", "\x1b[1;33mCOOL TOOL\x1b[0m v1.0\r\n\x1b[36;40mDoes things\x1b[0m  \r\n"},
        {"A.TXT", "a"}},
       {"COOL TOOL v1.0", "Does things"}},
      {"ART.ZIP",
       {{"FILE_ID.DIZ", "\xC9\xCD\xCD\xCD\xBB\r\n\xBA Hi \xBA\r\n\xC8\xCD\xCD\xCD\xBC\r\n"},
        {"A.TXT", "a"}},
       {"\xC9\xCD\xCD\xCD\xBB", "\xBA Hi \xBA", "\xC8\xCD\xCD\xCD\xBC"}},
      {"UNIXLF.ZIP", {{"file_id.diz", "One\nTwo\n"}, {"A.TXT", "a"}}, {"One", "Two"}},
      {"CTRLZ.ZIP",
       {{"FILE_ID.DIZ", "Text\r\n\x1a\x1b[2Jtrailing junk"}, {"A.TXT", "a"}},
       {"Text"}},
      {"GAPS.ZIP",
       {{"FILE_ID.DIZ", "\r\n  \r\nFirst\r\n\r\nThird\t\r\n\r\n\r\n"}, {"A.TXT", "a"}},
       {"First", "", "Third"}},
      {"TWELVE.ZIP", {{"FILE_ID.DIZ", twelve}, {"A.TXT", "a"}}, twelve_kept},
      {"WIDE.ZIP",
       {{"FILE_ID.DIZ", sixty + "\r\n" + hundred + "\r\n"}, {"A.TXT", "a"}},
       {sixty, hundred.substr(0, 80)}},
      {"SDI.ZIP", {{"desc.sdi", "From DESC.SDI\r\n"}, {"A.TXT", "a"}}, {"From DESC.SDI"}},
      {"BOTH.ZIP",
       {{"DESC.SDI", "Not this\r\n"}, {"FILE_ID.DIZ", "This one\r\n"}, {"A.TXT", "a"}},
       {"This one"}},
      {"NONE.ZIP", {{"A.TXT", "a"}}, {}},
      {"SUBDIR.ZIP", {{"DOCS/FILE_ID.DIZ", "Not at the top\r\n"}, {"A.TXT", "a"}}, {}},
      {"BLANK.ZIP", {{"FILE_ID.DIZ", "\x1b[0m\r\n   \r\n"}, {"A.TXT", "a"}}, {}},
  };
  file_area a;
  // With convert_mode=10 the ZIPs arrive as ZIPs, so the expected lines can keep their names.
  // diz_mode is left unset: the default already fills a line that is just a name.
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0"});
  std::string list, expected;
  for (const auto& r : rows) {
    upload(a, r.name, r.members);
    list += std::string(r.name) + "\r\n";
    // Rows without lines must not reach described(), which reads lines[0] unconditionally.
    expected += r.lines.empty() ? std::string(r.name) + "\r\n" : described(r.name, r.lines);
  }
  // Read before the run, because the move takes the file out of NEW.
  const std::string ansi = read_file(a / "NEW" / "ANSI.ZIP");
  write_file(a / "NEW" / "FILES.BBS", list);
  run_result run = a.frl();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), expected);
  EXPECT_EQ(read_file(a / "DEST" / "ANSI.ZIP"), ansi);  // the DIZ stays inside, untouched
}

TEST(diz_lines, a_hostile_diz_is_read_bounded_and_never_through_a_link) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0"});
  // A megabyte on one line, then a line no reader gets to.
  upload(a, "HUGE.ZIP", {{"FILE_ID.DIZ", std::string(1 << 20, 'z') + "\r\nUnread\r\n"}});
  // A link to a file outside the archive, stored as a link.
  write_file(a / "SECRET.TXT", "SECRET\r\n");
  fs::create_directories(a / "STAGE" / "link");
  // The link is made directly on disk, since a staged member would be an ordinary file holding
  // bytes.
  fs::create_symlink(a / "SECRET.TXT", a / "STAGE" / "link" / "FILE_ID.DIZ");
  a.stage("link/A.TXT", "a");
  // The -y option stores the link itself. Without it zip would follow the link and pack the text
  // of SECRET.TXT as an ordinary FILE_ID.DIZ, and the test would no longer exercise a link.
  a.pack({"zip", "-q", "-y", (a / "NEW" / "LINK.ZIP").string(), "FILE_ID.DIZ", "A.TXT"}, "link");
  write_file(a / "NEW" / "FILES.BBS", "HUGE.ZIP\r\nLINK.ZIP\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  // The megabyte line yields its first 80 characters and no continuation line; LINK.ZIP keeps its
  // bare name, as if it had no DIZ.
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"),
            described("HUGE.ZIP", {std::string(80, 'z')}) + "LINK.ZIP\r\n");
}

const std::string tool_diz = "\x1b[1mTOOL 2.0\x1b[0m\r\nA second line\r\n";

// The rows show diz_mode 0 leaving the line alone, 1 filling it when it has no text of its own,
// and 2 replacing what is there, continuation lines included. A lone "+---+" counts as no text.
// Continuation lines are indented to where the text starts: 9 characters of name, 2 spaces, 5 of
// date and 1 space make 17. In the bad files the placeholder stays undated.
TEST(diz_lines, each_setting_puts_it_where_the_line_goes) {
  struct {
    const char* what;
    std::vector<std::string> settings;
    bool evil;  // the upload holds what the scanner finds
    std::string list;
    const char* list_dir;  // where the file's line goes
    std::string expected;
  } rows[] = {
      {"never", {"diz_mode=0", "move_mode=1"}, false, "HELLO.ZIP\r\n", "DEST", "HELLO.ZIP\r\n"},
      {"when there is none: the line has one",
       {"diz_mode=1", "move_mode=1"},
       false,
       "HELLO.ZIP  +---+ Mine\r\n   and mine\r\n",
       "DEST",
       "HELLO.ZIP  01/03 Mine\r\n   and mine\r\n"},
      {"when there is none: the line has only a placeholder",
       {"diz_mode=1", "move_mode=1"},
       false,
       "HELLO.ZIP  +---+\r\n",
       "DEST",
       "HELLO.ZIP  01/03 TOOL 2.0\r\n                 A second line\r\n"},
      {"always, moving: the continuation lines are replaced too",
       {"diz_mode=2", "move_mode=1"},
       false,
       "HELLO.ZIP  +---+ Mine\r\n   and mine\r\n",
       "DEST",
       "HELLO.ZIP  01/03 TOOL 2.0\r\n                 A second line\r\n"},
      {"always, in place",
       {"diz_mode=2", "move_mode=0", "destin_dir="},
       false,
       "> Header\r\nHELLO.ZIP  +---+ Mine\r\n   and mine\r\n  \r\nNOTE.TXT  A note\r\n   its "
       "own\r\n",
       "NEW",
       "> Header\r\nHELLO.ZIP  01/03 TOOL 2.0\r\n                 A second line\r\n"
       "NOTE.TXT  A note\r\n   its own\r\n"},
      {"when there is none, in place: the continuation lines keep their places",
       {"diz_mode=1", "move_mode=0", "destin_dir="},
       false,
       "HELLO.ZIP  Mine\r\n   and mine\r\nNOTE.TXT  A note\r\n",
       "NEW",
       "HELLO.ZIP  Mine\r\n   and mine\r\nNOTE.TXT  A note\r\n"},
      {"to the bad files",
       {"diz_mode=1", "move_mode=1", "scan_mode=1"},
       true,
       "HELLO.ZIP  +---+\r\n",
       "BAD",
       "HELLO.ZIP  +---+ TOOL 2.0\r\n                 A second line\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    file_area a;
    std::vector<std::string> settings = {"bbs_mode=1", "convert_mode=10", "scan_mode=0",
                                         "logo_mode=0"};
    // A row's settings come after the common ones, and the later entry has to win: the last row
    // needs its scan_mode=1 to override scan_mode=0.
    settings.insert(settings.end(), r.settings.begin(), r.settings.end());
    a.configure(settings);
    std::vector<std::pair<std::string, std::string>> members = {{"FILE_ID.DIZ", tool_diz},
                                                                {"HELLO.TXT", "hello\r\n"}};
    if (r.evil) members.push_back({"EVIL.TXT", evil_bytes});
    upload(a, "HELLO.ZIP", members);
    // NOTE.TXT exists in every row, but only the two in-place lists name it; there it shows that
    // the entry after HELLO.ZIP is left as it was.
    write_file(a / "NEW" / "NOTE.TXT", "note\r\n");
    write_file(a / "NEW" / "FILES.BBS", r.list);
    run_result run = a.frl();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(read_file(a / r.list_dir / "FILES.BBS"), r.expected) << a.log();
  }
}

// Here convert_mode=1 repacks the ZIP as ARJ, so the line must take the new name along with the
// description.
TEST(diz_lines, a_converted_upload_keeps_its_diz_inside) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=1", "scan_mode=0", "logo_mode=0"});
  upload(a, "HELLO.ZIP", {{"FILE_ID.DIZ", tool_diz}, {"HELLO.TXT", "hello\r\n"}});
  write_file(a / "NEW" / "FILES.BBS", "HELLO.ZIP\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"),
            described("HELLO.ARJ", {"TOOL 2.0", "A second line"}));
  // The real arj program lists the result, so the check does not depend on the tested program's
  // own reading of the archive.
  run_result l = run({"arj", "l", (a / "DEST" / "HELLO.ARJ").string()}, a.dir.path());
  EXPECT_NE(l.out.find("FILE_ID.DIZ"), std::string::npos) << l.out;
}

}  // namespace
}  // namespace frl::testing

/*
 * Runs whole passes over a source directory and checks what they leave on the disk, in the log and
 * in the printed output. A test fills a pass_rig with uploads and usually a FILES.BBS, sets the
 * modes before the run, and afterwards reads the source, destination and bad directories back. In
 * place, the source list is rewritten and FILES.BAK holds its earlier lines; in move mode the
 * lines of delivered files go to the destination list and the source list keeps just those held
 * back. The directory_pass tests set bbs_mode to 0 and go by the files present, with no list. Exit
 * status 0 means a finished pass, 1 a missing list, and 2 a pass stopped with the list untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "processor/chain_test_support.h"
#include "processor/pass_test_support.h"

namespace frl {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::list_dir;
using testing::pass_rig;
using testing::read_file;
using testing::write_file;

// One line of each kind a pass tells apart: a header, an empty line, a file line with a lower-case
// name and a +---+ placeholder, and two indented continuation lines that belong to the file line
// above them.
const std::string header_list =
    ">Uploads of the week\r\n"
    "\r\n"
    "readme.txt  Read me first +---+\r\n"
    "  continued here\r\n"
    "  and here\r\n";

TEST(source_pass, in_place_keeps_every_line_in_its_place) {
  for (bool unended : {false, true}) {
    SCOPED_TRACE(unended ? "last line without line end" : "whole lines");
    pass_rig rig;
    std::string list = header_list;
    // Drops the final CR LF. Both the list and its backup are still expected to end in one, so the
    // pass completes the last line in whatever it writes.
    if (unended) list.resize(list.size() - 2);
    write_file(rig.src("FILES.BBS"), list);
    write_file(rig.src("README.TXT"), "text");
    write_file(rig.src("FILES.BAK"), "an older backup that is replaced\r\n");
    ASSERT_EQ(rig.run(), 0) << rig.out;
    // The name comes back in upper case and the five characters of the placeholder become five
    // spaces. With the space before them that makes six after "first", so the line keeps its
    // length.
    EXPECT_EQ(read_file(rig.src("FILES.BBS")),
              ">Uploads of the week\r\n"
              "\r\n"
              "README.TXT  Read me first      \r\n"
              "  continued here\r\n"
              "  and here\r\n");
    // The backup holds the lines as they were before the rewrite, with the lower-case name and the
    // placeholder, and nothing of the older backup.
    EXPECT_EQ(read_file(rig.src("FILES.BAK")), header_list);
    EXPECT_EQ(read_file(rig.src("README.TXT")), "text");
    EXPECT_EQ(list_dir(rig.src()),
              (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "README.TXT"}));
    // Compares everything from the first "Processing" to the end of the output, so an extra
    // message after it fails the test too. Only the file line counts in "1 of 1"; the header,
    // empty and continuation lines do not.
    EXPECT_EQ(rig.out.substr(rig.out.find("Processing")),
              "Processing README.TXT (1 of 1)\n"
              "Pass over D:\\SRC: 1 processed, 0 converted, 0 failed, 0 missing, 0 skipped\n");
  }
}

TEST(source_pass, move_mode_empties_the_source_list_and_appends_the_file_lines) {
  pass_rig rig;
  rig.c.move_mode = 1;
  write_file(rig.src("FILES.BBS"), header_list);
  write_file(rig.src("README.TXT"), "text");
  write_file(rig.dest("FILES.BBS"), "OLD.TXT  was here\r\n");
  ASSERT_EQ(rig.run(), 0) << rig.out;
  // The header and the empty line belong to no file, so they are neither kept in the source list
  // nor carried to the destination; after the run they are left only in the backup.
  EXPECT_EQ(read_file(rig.src("FILES.BBS")), "");
  // Lines are added behind those already in the destination list, and the continuation lines
  // follow their file line there.
  EXPECT_EQ(read_file(rig.dest("FILES.BBS")),
            "OLD.TXT  was here\r\n"
            "README.TXT  Read me first      \r\n"
            "  continued here\r\n"
            "  and here\r\n");
  EXPECT_FALSE(testing::exists(rig.src("README.TXT")));
  EXPECT_EQ(read_file(rig.dest("README.TXT")), "text");
}

TEST(source_pass, move_mode_removes_every_upload_of_every_batch_of_deliveries) {
  // Two full batches and a part of one: each upload goes once its batch is on the disk, the last
  // batch at the end of the pass.
  pass_rig rig;
  rig.c.move_mode = 1;
  // With the check on, files 2 to 37 could count as duplicates of the first and the batches would
  // not fill.
  rig.x.dupe_check = 0;  // every upload holds the same bytes
  std::string list, moved;
  for (int i = 1; i <= 37; ++i) {
    std::string name = "T" + std::to_string(i) + ".TXT";
    list += name + "  text " + std::to_string(i) + "\r\n";
    write_file(rig.src(name), "text");
  }
  write_file(rig.src("FILES.BBS"), list);
  ASSERT_EQ(rig.run(), 0) << rig.out;
  EXPECT_EQ(list_dir(rig.src()), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  EXPECT_EQ(read_file(rig.src("FILES.BBS")), "");
  // The names are already in upper case and no line has a placeholder, so the destination list
  // must equal the source list exactly, in the same order across the batch borders.
  EXPECT_EQ(read_file(rig.dest("FILES.BBS")), list);
  // 37 uploads and the destination's own FILES.BBS.
  EXPECT_EQ(list_dir(rig.dest()).size(), 38u);
}

TEST(source_pass, a_file_listed_twice_is_moved_once) {
  // The second line finds the upload gone, although its delivery still waits for its batch.
  pass_rig rig;
  rig.c.move_mode = 1;
  // The two spellings name the same upload, since names are matched without regard to case.
  write_file(rig.src("FILES.BBS"), "A.TXT  first\r\na.txt  again\r\n");
  write_file(rig.src("A.TXT"), "a");
  ASSERT_EQ(rig.run(), 0) << rig.out;
  // The second line must not reach the destination list, or one delivered file would be listed
  // twice.
  EXPECT_EQ(read_file(rig.dest("FILES.BBS")), "A.TXT  first\r\n");
  EXPECT_EQ(read_file(rig.src("FILES.BBS")), "");
  EXPECT_FALSE(testing::exists(rig.src("A.TXT")));
}

TEST(source_pass, empty_list_gives_empty_lists_and_creates_the_destination_list) {
  pass_rig rig;
  rig.c.move_mode = 1;
  write_file(rig.src("FILES.BBS"), "");
  // An empty list is a normal run with status 0, unlike a list that is not there, which gives
  // status 1.
  ASSERT_EQ(rig.run(), 0);
  EXPECT_EQ(read_file(rig.src("FILES.BAK")), "");
  EXPECT_EQ(read_file(rig.src("FILES.BBS")), "");
  EXPECT_EQ(read_file(rig.dest("FILES.BBS")), "");
}

TEST(source_pass, missing_list_ends_the_run_with_status_one) {
  pass_rig rig;
  EXPECT_EQ(rig.run(), 1);
  EXPECT_NE(rig.out.find("\n\n\n\n    Source Directory FILES.BBS not found..\n"),
            std::string::npos);
}

// The list is found whatever its case and is written back under the name it has on the disk, so no
// second list in upper case appears beside it. The backup gets its fixed upper-case name.
TEST(source_pass, list_named_in_lower_case_on_disk_is_rebuilt_in_place) {
  pass_rig rig;
  write_file(rig.src("files.bbs"), "a.txt  one\r\n\tA TAB LINE\r\n");
  write_file(rig.src("A.TXT"), "a");
  ASSERT_EQ(rig.run(), 0) << rig.out;
  EXPECT_EQ(list_dir(rig.src()), (std::vector<std::string>{"A.TXT", "FILES.BAK", "files.bbs"}));
  // A line that starts with a tab is a continuation line like one that starts with a space, and
  // its text stays as it is.
  EXPECT_EQ(read_file(rig.src("files.bbs")), "A.TXT  one\r\n\tA TAB LINE\r\n");
}

// Lack of space holds back one file and does not end the pass: the one-byte file listed after the
// large one still goes through, and the status stays 0.
TEST(source_pass, held_back_for_space_keeps_its_line) {
  // 60000 bytes free: the 20000-byte file needs 70000 on the destination.
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    pass_rig rig;
    rig.c.move_mode = static_cast<int16_t>(move);
    write_file(rig.src("FILES.BBS"), "big.dat  Big +---+\r\n  more\r\nSMALL.TXT  tiny\r\n");
    write_file(rig.src("BIG.DAT"), std::string(20000, 'x'));
    write_file(rig.src("SMALL.TXT"), "s");
    ASSERT_EQ(rig.run_with_space(60000), 0) << rig.out;
    if (move) {
      // Its continuation line stays with it.
      EXPECT_EQ(read_file(rig.src("FILES.BBS")), "BIG.DAT  Big +---+\r\n  more\r\n");
      EXPECT_EQ(read_file(rig.dest("FILES.BBS")), "SMALL.TXT  tiny\r\n");
    } else {
      // In place the line is not touched at all, not even the case of its name.
      EXPECT_EQ(read_file(rig.src("FILES.BBS")),
                "big.dat  Big +---+\r\n  more\r\nSMALL.TXT  tiny\r\n");
    }
    EXPECT_TRUE(testing::exists(rig.src("BIG.DAT")));
    // The message names no file and appears once, for the one file held back.
    EXPECT_EQ(rig.log(), "** Ferrolith says Destination Drive Full **\r\n");
    EXPECT_NE(rig.out.find("1 processed, 0 converted, 0 failed, 0 missing, 1 skipped"),
              std::string::npos);
  }
}

TEST(source_pass, banners_and_paths_name_no_file) {
  // Words no DOS name can be: kept like headers (in place), never looked up or counted missing;
  // only a path also gets its log line.
  const char* paths[] = {"..\\OUT.TXT", "../OUT.TXT", "D:OUT.TXT"};
  const std::string banners =
      "=====\r\n| Utilities |\r\n. itself\r\n.. parent\r\nO*.TXT wild\r\nOUT.TX? wild\r\n"
      "[NEW] uploads\r\n";
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    pass_rig rig;
    rig.c.move_mode = static_cast<int16_t>(move);
    std::string list = banners;
    for (const char* n : paths) list += std::string(n) + " hostile\r\n";
    write_file(rig.src("FILES.BBS"), list);
    // Two decoys: following a path would reach this file, while cutting the path off, or expanding
    // O*.TXT or OUT.TX?, would reach the one in the source directory. Both must be unchanged
    // afterwards.
    write_file(rig.dir / "OUT.TXT", "outside");
    write_file(rig.src("OUT.TXT"), "inside, not listed");
    ASSERT_EQ(rig.run(), 0) << rig.out;
    EXPECT_EQ(read_file(rig.dir / "OUT.TXT"), "outside");
    EXPECT_EQ(read_file(rig.src("OUT.TXT")), "inside, not listed");
    // Moving drops these lines from the source list as it does headers; in place they stay byte
    // for byte.
    EXPECT_EQ(read_file(rig.src("FILES.BBS")), move ? "" : list);
    // Move mode creates the destination list even when nothing is delivered; in place the
    // destination gets no file at all.
    EXPECT_EQ(list_dir(rig.dest()),
              move ? std::vector<std::string>{"FILES.BBS"} : std::vector<std::string>{});
    EXPECT_EQ(list_dir(rig.bad()), std::vector<std::string>{});
    std::string log;
    for (const char* n : paths)
      log += "** Ferrolith says - " + std::string(n) +
             " - Refused: names no file of the source directory **\r\n";
    EXPECT_EQ(rig.log(), log);
    EXPECT_NE(rig.out.find("0 processed, 0 converted, 0 failed, 0 missing, 0 skipped"),
              std::string::npos)
        << rig.out;
    EXPECT_EQ(rig.out.find("Processing"), std::string::npos) << rig.out;
  }
}

// A file that is there but cannot be taken is skipped, and its lines stay in the source list in
// either mode. A long word with no file behind it, such as A_MUCH_LONGER_HEADING, is only a
// heading: it is not counted as missing, and moving drops it.
TEST(source_pass, too_long_names_and_links_are_left_with_their_lines) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    pass_rig rig;
    rig.c.move_mode = static_cast<int16_t>(move);
    const std::string list =
        "abcdefghi.txtx  too long +---+\r\n  its second line\r\n"
        "link.txt  a link\r\n"
        "A_MUCH_LONGER_HEADING  names nothing\r\n"
        "A.TXT  plain\r\n";
    write_file(rig.src("FILES.BBS"), list);
    // Nine characters and an extension of four, where a DOS name allows eight and three.
    write_file(rig.src("ABCDEFGHI.TXTX"), "too long for a DOS name");
    write_file(rig.dir / "TARGET.TXT", "pointed at");
    // The link points at a regular file outside the source directory. The pass must judge the link
    // itself, not the file behind it, so neither the link nor its target may move.
    fs::create_symlink(rig.dir / "TARGET.TXT", rig.src("LINK.TXT"));
    write_file(rig.src("A.TXT"), "a");
    ASSERT_EQ(rig.run(), 0) << rig.out;
    // Unlike a file held back for space, these lines keep the lower-case spelling of the list as
    // well as the placeholder.
    const std::string kept =
        "abcdefghi.txtx  too long +---+\r\n  its second line\r\nlink.txt  a link\r\n";
    if (move) {
      EXPECT_EQ(read_file(rig.src("FILES.BBS")), kept);
      EXPECT_EQ(read_file(rig.dest("FILES.BBS")), "A.TXT  plain\r\n");
    } else {
      EXPECT_EQ(read_file(rig.src("FILES.BBS")), list);
    }
    EXPECT_EQ(read_file(rig.src("ABCDEFGHI.TXTX")), "too long for a DOS name");
    EXPECT_TRUE(fs::is_symlink(rig.src("LINK.TXT")));
    EXPECT_EQ(read_file(rig.dir / "TARGET.TXT"), "pointed at");
    EXPECT_EQ(list_dir(rig.bad()), std::vector<std::string>{});
    // The log gives the names in upper case although the list has them in lower case.
    EXPECT_EQ(
        rig.log(),
        "** Ferrolith says - ABCDEFGHI.TXTX - Name longer than a DOS name, left in place **\r\n"
        "** Ferrolith says - LINK.TXT - Symbolic link, left in place **\r\n");
    EXPECT_NE(rig.out.find("1 processed, 0 converted, 0 failed, 0 missing, 2 skipped"),
              std::string::npos)
        << rig.out;
  }
}

TEST(source_pass, a_listed_file_whose_name_no_dos_name_can_be_is_left_with_its_lines) {
  // A name holding "+", "," or "=" is a banner only while no file of that name is there: a file
  // of the name stays, and so do its lines, in either mode.
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    pass_rig rig;
    rig.c.move_mode = static_cast<int16_t>(move);
    const std::string kept =
        "C++NOTES.TXT  the notes +---+\r\n  its second line\r\n"
        "a,b=c.txt  spelled in lower case\r\n";
    // The banner and NO+SUCH.TXT have no file behind them, so they count as neither skipped nor
    // missing. In move mode they vanish from the source list while the kept lines before them
    // stay.
    const std::string list = kept + "+-----+ a banner\r\nNO+SUCH.TXT  nothing\r\nA.TXT  plain\r\n";
    write_file(rig.src("FILES.BBS"), list);
    write_file(rig.src("C++NOTES.TXT"), "notes");
    // The list spells this name in lower case, so the check for an existing file must ignore case
    // here as well.
    write_file(rig.src("A,B=C.TXT"), "abc");
    write_file(rig.src("A.TXT"), "a");
    ASSERT_EQ(rig.run(), 0) << rig.out;
    if (move) {
      EXPECT_EQ(read_file(rig.src("FILES.BBS")), kept);
      EXPECT_EQ(read_file(rig.dest("FILES.BBS")), "A.TXT  plain\r\n");
    } else {
      EXPECT_EQ(read_file(rig.src("FILES.BBS")), list);
    }
    EXPECT_EQ(read_file(rig.src("C++NOTES.TXT")), "notes");
    EXPECT_EQ(read_file(rig.src("A,B=C.TXT")), "abc");
    EXPECT_EQ(list_dir(rig.bad()), std::vector<std::string>{});
    EXPECT_EQ(rig.log(),
              "** Ferrolith says - C++NOTES.TXT - Name holds a character no DOS name can hold, "
              "left in place **\r\n"
              "** Ferrolith says - A,B=C.TXT - Name holds a character no DOS name can hold, "
              "left in place **\r\n");
    EXPECT_NE(rig.out.find("1 processed, 0 converted, 0 failed, 0 missing, 2 skipped"),
              std::string::npos)
        << rig.out;
  }
}

TEST(source_pass, empty_files_go_to_the_bad_list) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    pass_rig rig;
    rig.c.move_mode = static_cast<int16_t>(move);
    // The placeholder must reach the bad files' list unfilled, as the file was never processed.
    write_file(rig.src("FILES.BBS"), "EMPTY.TXT  nothing +---+ in it\r\n  at all\r\n");
    write_file(rig.src("EMPTY.TXT"), "");
    ASSERT_EQ(rig.run(), 0) << rig.out;
    EXPECT_EQ(list_dir(rig.src()), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
    EXPECT_FALSE(testing::exists(rig.dest("EMPTY.TXT")));
    EXPECT_EQ(list_dir(rig.bad()), (std::vector<std::string>{"EMPTY.TXT", "FILES.BBS"}));
    // Moving, its continuation line goes with it; in place it keeps its place.
    EXPECT_EQ(read_file(rig.bad("FILES.BBS")),
              "EMPTY.TXT  nothing +---+ in it\r\n"s + (move ? "  at all\r\n" : ""));
    // In place only the file line is taken out, so the continuation line stays behind without it.
    EXPECT_EQ(read_file(rig.src("FILES.BBS")), move ? "" : "  at all\r\n");
    EXPECT_EQ(rig.log(),
              "** Ferrolith says - EMPTY.TXT - Empty file, sent to the bad files **\r\n");
    EXPECT_NE(rig.out.find("0 processed, 0 converted, 1 failed"), std::string::npos);
  }
}

// A plain DOS name with no file behind it counts as missing. Its line is dropped even in place,
// where a banner or a name no DOS name can be would stay.
TEST(source_pass, missing_file_line_is_dropped) {
  pass_rig rig;
  write_file(rig.src("FILES.BBS"), "GONE.ZIP  not here\r\nHERE.TXT  here\r\n");
  write_file(rig.src("HERE.TXT"), "h");
  ASSERT_EQ(rig.run(), 0);
  EXPECT_EQ(read_file(rig.src("FILES.BBS")), "HERE.TXT  here\r\n");
  EXPECT_EQ(rig.log(), "** Ferrolith says - GONE.ZIP - Not Found **\r\n");
  // The missing file takes part in the numbering: it is 1 of 2 although only one file exists.
  EXPECT_NE(rig.out.find("Processing GONE.ZIP (1 of 2)\nFILE NOT FOUND\n"), std::string::npos);
}

TEST(source_pass, a_long_line_is_one_line_kept_byte_for_byte) {
  // Tails past any read size: one that would pass for a missing file, one that begins with a real
  // file's name, and a placeholder too far on to be one.
  const std::string first = "A.TXT " + std::string(400, 'd') + " +---+\r\n";
  // "C.TXT " and the spaces make 6 + 283 = 289 characters, so a cut at that size would leave a
  // rest starting exactly with "B.TXT", the name of a real upload.
  const std::string second = "C.TXT " + std::string(283, ' ') + "B.TXT  not a line\r\n";
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    pass_rig rig;
    rig.c.move_mode = static_cast<int16_t>(move);
    rig.x.dupe_check = 0;  // the uploads hold the same bytes
    write_file(rig.src("FILES.BBS"), first + second + "  " + std::string(5000, 'c') + "\r\n");
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) write_file(rig.src(n), "x");
    ASSERT_EQ(rig.run(), 0) << rig.out;
    // Moving empties the source list, so there the backup is compared instead; the destination
    // list is then held against that backup.
    EXPECT_EQ(read_file(rig.src(move ? "FILES.BAK" : "FILES.BBS")),
              first + second + "  " + std::string(5000, 'c') + "\r\n");
    if (move) {
      EXPECT_EQ(read_file(rig.dest("FILES.BBS")), read_file(rig.src("FILES.BAK")));
    }
    // B.TXT is named only inside the line of C.TXT. It must stay in the source directory, and the
    // count below is 2, not 3.
    EXPECT_EQ(testing::exists(rig.src("B.TXT")), true);
    EXPECT_EQ(rig.log(), "");
    EXPECT_NE(rig.out.find("2 processed, 0 converted, 0 failed, 0 missing, 0 skipped"),
              std::string::npos)
        << rig.out;
  }
}

// The DOS end-of-file character is taken out wherever it stands: before a name, at the end of a
// line, or alone after the last one. The lines behind it are still read, so B.TXT is taken up
// under its proper name.
TEST(source_pass, a_ctrl_z_in_the_list_ends_nothing) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    pass_rig rig;
    rig.c.move_mode = static_cast<int16_t>(move);
    // The literal is split after \x1a because a hex escape takes in all hex digits that follow,
    // and the B of "B.TXT" is one.
    write_file(rig.src("FILES.BBS"),
               "A.TXT  first\r\n\x1a"
               "B.TXT  added by the BBS\r\n  more\x1a\r\n\x1a");
    write_file(rig.src("A.TXT"), "a");
    write_file(rig.src("B.TXT"), "b");
    ASSERT_EQ(rig.run(), 0) << rig.out;
    const std::string lines = "A.TXT  first\r\nB.TXT  added by the BBS\r\n  more\r\n";
    // The backup is made from the lines as read, so it lacks the character too and is not a byte
    // copy of the list.
    EXPECT_EQ(read_file(rig.src("FILES.BAK")), lines);
    EXPECT_EQ(read_file(rig.src("FILES.BBS")), move ? "" : lines);
    if (move) {
      EXPECT_EQ(read_file(rig.dest("FILES.BBS")), lines);
      EXPECT_EQ(list_dir(rig.dest()), (std::vector<std::string>{"A.TXT", "B.TXT", "FILES.BBS"}));
    }
  }
}

TEST(source_pass, non_archive_goes_to_the_bad_files_with_its_line_on_a_find) {
  testing::scan_double scanner(1);
  pass_rig rig;
  rig.c.move_mode = 1;
  rig.c.scan_mode = 1;
  write_file(rig.src("FILES.BBS"), "note.txt  A note\r\n");
  write_file(rig.src("NOTE.TXT"), "n");
  ASSERT_EQ(rig.run(), 0);
  EXPECT_EQ(read_file(rig.src("FILES.BBS")), "");
  EXPECT_FALSE(fs::exists(rig.src("NOTE.TXT")));
  // The destination list is created but stays empty: the line goes only to the list beside the
  // file in the bad directory.
  EXPECT_EQ(read_file(rig.dest("FILES.BBS")), "");
  EXPECT_EQ(read_file(rig.bad("NOTE.TXT")), "n");
  EXPECT_EQ(read_file(rig.bad("FILES.BBS")), "NOTE.TXT  A note\r\n");
  // The stand-in scanner names no find.
  EXPECT_EQ(rig.log(),
            "** Ferrolith says - NOTE.TXT Triggered VIRUS Detector WARNING!!!!! **\r\n"
            "    Cause: SCAN reported a find (exit status 1) without naming it\r\n");
}

// An upload named FILES.BAK that cannot be sent to the bad files (their list cannot take its
// line) stops the pass before the backup would overwrite it.
TEST(source_pass, an_upload_named_files_bak_that_cannot_go_to_the_bad_files_stops_the_pass) {
  pass_rig rig;
  // Here FILES.BAK is listed as an upload, so it is a caller's file to be kept. A FILES.BAK that
  // no line names is simply replaced by the new backup.
  write_file(rig.src("FILES.BBS"), "FILES.BAK  mine\r\nA.TXT  one\r\n");
  write_file(rig.src("FILES.BAK"), "the caller's");
  write_file(rig.src("A.TXT"), "a");
  fs::create_directories(rig.bad("FILES.BBS"));  // a directory where the bad files' list would go
  EXPECT_EQ(rig.run(), 2);
  EXPECT_EQ(read_file(rig.src("FILES.BAK")), "the caller's");
  EXPECT_EQ(read_file(rig.src("FILES.BBS")), "FILES.BAK  mine\r\nA.TXT  one\r\n");
  // Only the blocking directory is there, so the upload was not left among the bad files without a
  // line in their list.
  EXPECT_EQ(list_dir(rig.bad()), std::vector<std::string>{"FILES.BBS"});
  EXPECT_NE(rig.log().find("** Ferrolith says - FILES.BAK could not be sent to the bad files; "
                           "D:\\SRC is not processed **"),
            std::string::npos)
      << rig.log();
  EXPECT_NE(rig.out.find("FILES.BAK in D:\\SRC could not be sent to the bad files"),
            std::string::npos)
      << rig.out;
}

TEST(source_pass, backup_that_cannot_be_written_leaves_the_list_alone) {
  pass_rig rig;
  write_file(rig.src("FILES.BBS"), "A.TXT  one\r\n");
  write_file(rig.src("A.TXT"), "a");
  fs::create_directories(rig.src("FILES.BAK"));  // a directory where the backup would go
  // The backup comes before any change to the list. If it cannot be made, the pass stops with
  // status 2, because a rewrite would leave no copy of the earlier lines.
  EXPECT_EQ(rig.run(), 2);
  EXPECT_EQ(read_file(rig.src("FILES.BBS")), "A.TXT  one\r\n");
  EXPECT_EQ(list_dir(rig.src()), (std::vector<std::string>{"A.TXT", "FILES.BAK", "FILES.BBS"}));
  EXPECT_NE(rig.log().find("FILES.BAK could not be written"), std::string::npos);
}

// Found by fuzzing: a NUL byte cut the line there, so it lost its line end and ran into the next
// one, whose file was then never taken up; and a line that just filled a read was followed by an
// empty line, one more at every run.
TEST(source_pass, nul_bytes_and_lines_that_fill_a_read_keep_the_lines_apart) {
  const std::string header = ">" + std::string(288, 'h');  // 289 characters: one whole read
  struct {
    int move_mode;
    std::string list, source_after, destin_after;
  } cases[] = {
      {1, "A.TXT one\0junk\r\nB.TXT two\r\n"s, "", "A.TXT one junk\r\nB.TXT two\r\n"},
      {0, header + "\r\nA.TXT one\r\n", header + "\r\nA.TXT one\r\n", ""},
      {0, "\0\0>x\r\n"s, "  >x\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    pass_rig rig;
    rig.c.move_mode = c.move_mode;
    write_file(rig.src("FILES.BBS"), c.list);
    write_file(rig.src("A.TXT"), "a");
    write_file(rig.src("B.TXT"), "b");
    ASSERT_EQ(rig.run(), 0) << rig.out;
    EXPECT_EQ(read_file(rig.src("FILES.BBS")), c.source_after);
    EXPECT_EQ(read_file(rig.dest("FILES.BBS")), c.destin_after);
    if (c.move_mode == 1) {
      // B.TXT arriving shows that the line after the one with the NUL was read as a line of its
      // own.
      EXPECT_EQ(list_dir(rig.dest()), (std::vector<std::string>{"A.TXT", "B.TXT", "FILES.BBS"}));
    }
  }
}

TEST(directory_pass, text_file_stays_and_work_file_goes) {
  for (bool cwd_is_source : {false, true}) {
    pass_rig rig;
    rig.c.bbs_mode = 0;
    rig.c.move_mode = 1;
    write_file(rig.src("NOTES.TXT"), "n");
    // 20 letters and ".TXT" make 24 characters. The file is passed over with a log line and the
    // run still ends with status 0.
    write_file(rig.src(std::string(20, 'L') + ".TXT"), "too long a name");
    if (cwd_is_source) {
      // With "." as the source, the work file is created in the very directory being listed, so
      // the pass meets it there. The configuration is saved before the run, since the program
      // reads it through the -c option.
      set_field_text(rig.c.source_dir, ".");
      save_config((rig.dir / "FRL.CFG").string(), rig.c);
      testing::processor_harness h;
      testing::in_directory here(rig.src());
      ASSERT_EQ(h.run({"frl", "-cD:\\FRL.CFG"}), 0);
      rig.out = h.out.str();
      // The work file lists itself, and is passed over as a file of this program's own.
      EXPECT_EQ(rig.out.find("Processing FRL.UTL\n"), std::string::npos) << rig.out;
    } else {
      ASSERT_EQ(rig.run(), 0);
    }
    EXPECT_EQ(read_file(rig.src("NOTES.TXT")), "n");
    EXPECT_FALSE(testing::exists(rig.src("FRL.UTL")));
    EXPECT_FALSE(testing::exists(rig.dir / "FRL.UTL"));
    EXPECT_EQ(list_dir(rig.dest()), std::vector<std::string>{});
    EXPECT_EQ(rig.log(), "** Ferrolith says - " + std::string(20, 'L') +
                             ".TXT - Name too long, passed over **\r\n");
  }
}

// Without a list an empty file is taken by its name: one of no configured type stays, an empty
// "archive" fails to unpack with the real unzip and goes to the bad files.
TEST(directory_pass, empty_files_are_taken_by_their_names) {
  pass_rig rig;
  testing::env_var path{"PATH", testing::tools_path()};
  rig.c.bbs_mode = 0;
  rig.c.move_mode = 1;
  testing::use_archivers(rig.c);
  write_file(rig.src("EMPTY.TXT"), "");
  write_file(rig.src("EMPTY.ZIP"), "");
  ASSERT_EQ(rig.run(), 0) << rig.out;
  EXPECT_EQ(list_dir(rig.src()), std::vector<std::string>{"EMPTY.TXT"});
  // No FILES.BBS appears beside the bad file: a pass without a list has no line to send along.
  EXPECT_EQ(list_dir(rig.bad()), std::vector<std::string>{"EMPTY.ZIP"});
  EXPECT_EQ(list_dir(rig.dest()), std::vector<std::string>{});
  EXPECT_NE(rig.out.find("0 processed, 0 converted, 1 failed, 0 missing, 1 skipped"),
            std::string::npos)
      << rig.out;
}

// Nothing to do is not an error: the status is 0, the counts are all zero, and no work file stays
// behind.
TEST(directory_pass, empty_directory_does_nothing) {
  pass_rig rig;
  rig.c.bbs_mode = 0;
  ASSERT_EQ(rig.run(), 0);
  EXPECT_EQ(list_dir(rig.src()), std::vector<std::string>{});
  EXPECT_FALSE(testing::exists(rig.dir / "FRL.UTL"));
  EXPECT_NE(rig.out.find("0 processed, 0 converted, 0 failed, 0 missing, 0 skipped"),
            std::string::npos);
}

}  // namespace
}  // namespace frl

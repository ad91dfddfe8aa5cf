// Whole frl runs over small file areas with the real archivers and the real scanner: where the
// lines of a messy description list end up (continuation lines, long lines, a Ctrl-Z, banners),
// and what becomes of uploads that are too long a name, a link, or empty.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

using namespace std::string_literals;
using names = std::vector<std::string>;

// A ZIP made by zip in NEW (or where rel says) from one member.
void zip_upload(file_area& a, const std::string& rel, const std::string& member = "README.TXT",
                const std::string& bytes = "read me\r\n") {
  // Each upload gets a staging directory of its own, named from a hash of rel, because several
  // uploads in one area pack a member of the same name: NEW/A.ZIP and NEW/B.ZIP both hold
  // README.TXT. The hash also turns a path with a slash into a single directory name.
  const std::string stage = "zip-" + std::to_string(std::hash<std::string>{}(rel));
  a.stage(stage + "/" + member, bytes);
  // The archive is given by its full path since pack works inside the staging directory, while the
  // member is a bare name, so no directory is stored with it.
  a.pack({"zip", "-q", (a / rel).string(), member}, stage);
}

// One row: what is uploaded and listed, then the exact state the run must leave behind.
struct list_case {
  const char* what;
  int move;
  std::function<void(file_area&)> setup;  // the uploads
  std::string list;                       // FILES.BBS before the run
  // Compared byte for byte. An empty bad_list also accepts a run that made no list in BAD.
  std::string source_list, destin_list, bad_list;
  // The order counts: names stand as list_dir returns them.
  names source_files, destin_files, bad_files;  // besides FILES.BBS and FILES.BAK
  // Empty means that the run must log nothing at all.
  std::string log;                              // the whole log
  std::string tally;
};

TEST(description_lists, whole_runs_keep_every_line_with_its_file) {
  // After "A.ZIP " the name OTHER.ZIP starts at offset 289 (6 + 283) of a 617-character line. A
  // reader that broke the line there would take it for an entry of its own.
  const std::string long_tail =
      std::string(283, 'd') + "OTHER.ZIP  not a line " + std::string(300, 'e') + " +---+";
  const std::vector<list_case> cases = {
      {"moving, continuation lines go with their file to either list",
       1,
       [](file_area& a) {
         zip_upload(a, "NEW/FOO.ZIP");
         zip_upload(a, "NEW/GIFT.ZIP", "EVIL.BIN", evil_bytes);
         // Not an archive, so it is moved under its own name and counts as processed but not as
         // converted: 2 processed, 1 converted.
         write_file(a / "NEW" / "NOTE.TXT", "note");
       },
       ">Header\r\nfoo.zip  Tools\r\n  line two\r\n\tline three\r\nGIFT.ZIP  A gift\r\n"
       "  with a note\r\nNOTE.TXT  Plain text\r\n  the last line\r\n",
       "",
       "FOO.ARJ  Tools\r\n  line two\r\n\tline three\r\nNOTE.TXT  Plain text\r\n  the last "
       "line\r\n",
       "GIFT.ZIP  A gift\r\n  with a note\r\n",
       {},
       {"FOO.ARJ", "NOTE.TXT"},
       {"GIFT.ZIP"},
       "** Ferrolith says - GIFT.ZIP Triggered VIRUS Detector WARNING!!!!! **\r\n"
       "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.BIN\r\n",
       "2 processed, 1 converted, 1 failed, 0 missing, 0 skipped"},
      {"in place, continuation lines keep their places",
       0,
       [](file_area& a) {
         zip_upload(a, "NEW/FOO.ZIP");
         // In place only the first line of GIFT.ZIP goes to the bad list. Its note stays where it
         // was and so ends up below the lines of FOO.ARJ; when moving, the note goes along.
         zip_upload(a, "NEW/GIFT.ZIP", "EVIL.BIN", evil_bytes);
       },
       ">Header\r\nfoo.zip  Tools\r\n  line two\r\nGIFT.ZIP  A gift\r\n  with a note\r\n",
       ">Header\r\nFOO.ARJ  Tools\r\n  line two\r\n  with a note\r\n",
       "",
       "GIFT.ZIP  A gift\r\n",
       {"FOO.ARJ"},
       {},
       {"GIFT.ZIP"},
       "** Ferrolith says - GIFT.ZIP Triggered VIRUS Detector WARNING!!!!! **\r\n"
       "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.BIN\r\n",
       "1 processed, 1 converted, 1 failed, 0 missing, 0 skipped"},
      {"moving, a long line is one line, and its tail names no file",
       1,
       [](file_area& a) {
         zip_upload(a, "NEW/A.ZIP");
         // Really uploaded, so a wrongly split line would deliver it. It has to stay in NEW,
         // unconverted and uncounted.
         zip_upload(a, "NEW/OTHER.ZIP");
       },
       "A.ZIP " + long_tail + "\r\n",
       "",
       "A.ARJ " + long_tail + "\r\n",
       "",
       {"OTHER.ZIP"},
       {"A.ARJ"},
       {},
       "",
       "1 processed, 1 converted, 0 failed, 0 missing, 0 skipped"},
      {"in place, the lines after a Ctrl-Z are read",
       0,
       [](file_area& a) {
         // Both uploads must be converted, and neither Ctrl-Z survives in the rewritten list.
         zip_upload(a, "NEW/A.ZIP");
         zip_upload(a, "NEW/B.ZIP");
       },
       "A.ZIP  first\r\n\x1a"
       "B.ZIP  appended after the end mark\r\n\x1a",
       "A.ARJ  first\r\nB.ARJ  appended after the end mark\r\n",
       "",
       "",
       {"A.ARJ", "B.ARJ"},
       {},
       {},
       "",
       "2 processed, 2 converted, 0 failed, 0 missing, 0 skipped"},
      {"in place, banners keep their places",
       0,
       [](file_area& a) { zip_upload(a, "NEW/A.ZIP"); },
       "=====\r\n| Utilities |\r\n=====\r\nA.ZIP  tools\r\n[END]\r\n",
       "=====\r\n| Utilities |\r\n=====\r\nA.ARJ  tools\r\n[END]\r\n",
       "",
       "",
       {"A.ARJ"},
       {},
       {},
       "",
       "1 processed, 1 converted, 0 failed, 0 missing, 0 skipped"},
      {"moving, a name too long and a link stay with their lines",
       1,
       [](file_area& a) {
         // Ten characters before the dot, where a DOS name has room for eight.
         zip_upload(a, "NEW/LONGERNAME.ZIP");
         // Packed outside NEW, so that the source holds only the link to it.
         zip_upload(a, "STAGE/LINKED.ZIP");
         fs::create_symlink(a / "STAGE" / "LINKED.ZIP", a / "NEW" / "LINK.ZIP");
         // An ordinary upload after the two skipped ones shows that the run goes on past them.
         zip_upload(a, "NEW/A.ZIP");
       },
       "longername.zip  too long\r\n  its note\r\nLINK.ZIP  a link\r\nA.ZIP  fine\r\n",
       "longername.zip  too long\r\n  its note\r\nLINK.ZIP  a link\r\n",
       "A.ARJ  fine\r\n",
       "",
       {"LINK.ZIP", "LONGERNAME.ZIP"},
       {"A.ARJ"},
       {},
       "** Ferrolith says - LONGERNAME.ZIP - Name longer than a DOS name, left in place **\r\n"
       "** Ferrolith says - LINK.ZIP - Symbolic link, left in place **\r\n",
       "1 processed, 1 converted, 0 failed, 0 missing, 2 skipped"},
      {"moving, an empty upload goes to the bad files with its line",
       1,
       [](file_area& a) { write_file(a / "NEW" / "EMPTY.TXT", ""); },
       "empty.txt  nothing in it +---+\r\n",
       "",
       "",
       "EMPTY.TXT  nothing in it +---+\r\n",
       {},
       {},
       {"EMPTY.TXT"},
       "** Ferrolith says - EMPTY.TXT - Empty file, sent to the bad files **\r\n",
       "0 processed, 0 converted, 1 failed, 0 missing, 0 skipped"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh area for every row, so no list, log or file carries over.
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=" + std::to_string(c.move), "convert_mode=1",
                 "scan_mode=1", "logo_mode=0", "skip_mode=0",
                 "dupe_check=0"});  // several rows upload the same archive twice
    c.setup(a);
    write_file(a / "NEW" / "FILES.BBS", c.list);
    // Starting empty, this list ends up holding just what the run delivered; for the rows in place
    // it must stay empty.
    write_file(a / "DEST" / "FILES.BBS", "");
    run_result r = a.frl();
    // A failed run ends the whole test here, and the rows after it are not tried.
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), c.source_list);
    EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), c.destin_list);
    EXPECT_EQ(fs::exists(a / "BAD" / "FILES.BBS") ? read_file(a / "BAD" / "FILES.BBS") : "",
              c.bad_list);
    // The lists and their backups are left out: their presence is not part of a row's expected
    // names.
    auto files = [](const fs::path& dir) {
      names n;
      for (const std::string& f : list_dir(dir))
        if (f != "FILES.BBS" && f != "FILES.BAK") n.push_back(f);
      return n;
    };
    EXPECT_EQ(files(a / "NEW"), c.source_files);
    EXPECT_EQ(files(a / "DEST"), c.destin_files);
    EXPECT_EQ(files(a / "BAD"), c.bad_files);
    EXPECT_EQ(a.log(), c.log);
    // The tally is only searched for, as the output holds other text too.
    EXPECT_NE(r.out.find(c.tally), std::string::npos) << r.out;
    EXPECT_TRUE(a.level_directories_empty());
  }
}

}  // namespace
}  // namespace frl::testing

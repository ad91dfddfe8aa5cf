#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "processor/pass_test_support.h"

namespace frl {
namespace {

namespace fs = std::filesystem;
using testing::list_dir;
using testing::pass_rig;
using testing::processor_harness;
using testing::read_file;
using testing::write_file;

TEST(update_desc, extension_and_date_placeholder_table) {
  struct {
    const char* line;
    int found, readback;
    std::uint64_t size;
    int original_type;
    unsigned month, year;        // year since 1980
    const char* to_dest;         // the line the destination list receives ("" for none)
    const char* to_bad;          // the line the bad-files list receives
    const char* target = "LZH";  // the extension converted to
  } cases[] = {
      // Converted to LZH: the extension is overwritten in place, the date goes in.
      {"FOO.ZIP  Archive +---+ of tools\n", 1, 0, 9, 0, 3, 11, "FOO.LZH  Archive 03/91 of tools\n",
       ""},
      {"FOO.ZIP +---+\n", 1, 0, 9, 0, 1, 23, "FOO.LZH 01/03\n", ""},
      {"FOO.ZIP +---+\n", 1, 0, 9, 0, 12, 19, "FOO.LZH 12/99\n", ""},
      // No usable date inside: the upload's own date (June 2000), never a month 0.
      {"FOO.ZIP +---+\n", 1, 0, 9, 0, 0, 0, "FOO.LZH 06/00\n", ""},
      // Delivered unchanged: no new extension; a file of no configured type gets blanks.
      {"FOO.ZIP +---+\n", 2, 0, 9, 0, 3, 11, "FOO.ZIP 03/91\n", ""},
      {"NOTE.TXT +---+ text\n", 2, 0, 9, no_type, 3, 11, "NOTE.TXT       text\n", ""},
      // No placeholder: three places apart, none at all, only the first "+" counts.
      {"NOTE.TXT +--+ x\n", 2, 0, 9, 0, 3, 11, "NOTE.TXT +--+ x\n", ""},
      {"NOTE.TXT plain\n", 2, 0, 9, 0, 3, 11, "NOTE.TXT plain\n", ""},
      {"C.TXT C++ tool +---+\n", 2, 0, 9, 0, 3, 11, "C.TXT C++ tool +---+\n", ""},
      {"C.TXT a+ +---+\n", 2, 0, 9, 0, 3, 11, "C.TXT a+ +---+\n", ""},
      // The placeholder may not reach past the line end.
      {"A.TXT +--\n+\n", 2, 0, 9, 0, 3, 11, "A.TXT +--\n+\n", ""},
      // An empty file and a failed file: no rewriting, and the line goes to the bad files.
      {"E.ZIP +---+\n", 1, 1, 0, 0, 3, 11, "", "E.ZIP +---+\n"},
      {"BAD.ZIP +---+ x\n", 1, 7, 9, 0, 3, 11, "", "BAD.ZIP +---+ x\n"},
      // The name takes the new extension whole, whatever the old one's length; the description
      // keeps its column where blanks allow and never loses its separating blank; a piece gets a
      // line end.
      {"F.Z +---+\n", 1, 0, 9, 0, 3, 11, "F.LZH 03/91\n", ""},
      {"F.Z    +---+\n", 1, 0, 9, 0, 3, 11, "F.LZH  03/91\n", ""},
      {"F.Z\n", 1, 0, 9, 0, 3, 11, "F.LZH\n", ""},
      {"F.ZIP piece", 1, 0, 9, 0, 3, 11, "F.LZH piece\n", ""},
      {"F.ZIPX\tx\n", 1, 0, 9, 0, 3, 11, "F.LZH \tx\n", ""},
      {"A.B.ZIP  x\n", 1, 0, 9, 0, 3, 11, "A.LZH    x\n", ""},
      {"FOO.ZIP  +---+ x\n", 1, 0, 9, 0, 3, 11, "FOO.7Z   03/91 x\n", "", "7Z"},
      {"FOO.ZIP\n", 1, 0, 9, 0, 3, 11, "FOO.7Z\n", "", "7Z"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    pass_rig rig;
    processor_harness h;
    processor& p = h.p;
    p.config = rig.c;
    set_field_text(p.config.id[2], k.target);
    p.convert_file = 2;
    p.desc.assign(k.line);
    p.found = k.found;
    p.readback = k.readback;
    p.fil_k = k.size;
    p.original_type = k.original_type;
    p.month = static_cast<std::uint16_t>(k.month);
    p.year = static_cast<std::uint16_t>(k.year);
    p.o_month = 6;
    p.o_year = 20;
    ASSERT_TRUE(p.destbbs.open("D:\\DEST\\FILES.BBS", "w"));
    p.update_desc();
    p.destbbs.close();
    auto dos = [](std::string s) {
      std::string r;
      for (char c : s) r += c == '\n' ? std::string("\r\n") : std::string(1, c);
      return r;
    };
    EXPECT_EQ(read_file(rig.dest("FILES.BBS")), dos(k.to_dest));
    EXPECT_EQ(testing::exists(rig.bad("FILES.BBS")) ? read_file(rig.bad("FILES.BBS")) : "",
              dos(k.to_bad));
  }
}

TEST(copy_it, copies_every_file_keeping_stamps) {
  pass_rig rig;
  processor_harness h;
  processor& p = h.p;
  write_file(rig.src("A.ARJ"), "aaa");
  write_file(rig.src("B.ARJ"), "bbb");
  testing::set_mtime(rig.src("A.ARJ"), 1991, 3, 4, 1, 1, 2);
  write_file(rig.work("b.arj"), "an older B");  // replaced whatever the case of its name
  p.level = 1;                                  // between level directories
  p.copy_from.assign("D:\\SRC");
  p.from_file.assign("*.*");
  p.copy_to.assign("D:\\WORK");
  EXPECT_EQ(p.copy_it(), 0);
  EXPECT_EQ(p.copyback, 0);
  EXPECT_EQ(list_dir(rig.work()), (std::vector<std::string>{"A.ARJ", "b.arj"}));
  EXPECT_EQ(read_file(rig.work("b.arj")), "bbb");
  EXPECT_EQ(p.command.str(), "COPY D:\\SRC\\*.* D:\\WORK");
  // To a final directory a file never replaces another, whatever the case of its name.
  p.level = 0;
  write_file(rig.dest("b.arj"), "an older B");
  p.copy_to.assign("D:\\DEST");
  p.from_file.assign("B.ARJ");
  EXPECT_NE(p.copy_it(), 0);
  EXPECT_EQ(read_file(rig.dest("b.arj")), "an older B");
  p.from_file.assign("A.ARJ");
  EXPECT_EQ(p.copy_it(), 0);
  EXPECT_EQ(platform::read_stamp("D:\\DEST\\A.ARJ"), platform::read_stamp("D:\\SRC\\A.ARJ"));
}

TEST(copy_it, failures_leave_nothing_behind_and_long_paths_work) {
  pass_rig rig;
  processor_harness h;
  processor& p = h.p;
  write_file(rig.src("A.TXT"), "a");
  // A target directory that does not exist, a name that does not exist, an empty pattern.
  struct {
    const char* from_dir;
    const char* name;
    const char* to_dir;
  } failing[] = {
      {"D:\\SRC", "A.TXT", "D:\\NODIR"},
      {"D:\\SRC", "NONE.TXT", "D:\\DEST"},
      {"D:\\NODIR", "*.*", "D:\\DEST"},
  };
  for (const auto& k : failing) {
    p.copy_from.assign(k.from_dir);
    p.from_file.assign(k.name);
    p.copy_to.assign(k.to_dir);
    EXPECT_NE(p.copy_it(), 0) << k.name << " to " << k.to_dir;
    EXPECT_NE(p.copyback, 0);
  }
  EXPECT_EQ(list_dir(rig.dest()), std::vector<std::string>{});

  // Two 79-character directories make a command far beyond what a DOS command line carries.
  std::string deep = "D:\\" + std::string(76, 'X');
  std::string deeper = "D:\\" + std::string(76, 'Y');
  fs::create_directories(rig.dir / std::string(76, 'X'));
  fs::create_directories(rig.dir / std::string(76, 'Y'));
  write_file(rig.dir / std::string(76, 'X') / "LONGNAME.ZIP", "z");
  p.copy_from.assign(deep);
  p.from_file.assign("LONGNAME.ZIP");
  p.copy_to.assign(deeper);
  EXPECT_EQ(p.copy_it(), 0);
  EXPECT_EQ(p.command.str(), "COPY " + deep + "\\LONGNAME.ZIP " + deeper);
  EXPECT_EQ(read_file(rig.dir / std::string(76, 'Y') / "LONGNAME.ZIP"), "z");

  // A file copied onto itself stays whole.
  p.copy_from.assign("D:\\SRC");
  p.from_file.assign("A.TXT");
  p.copy_to.assign("d:\\src");
  EXPECT_EQ(p.copy_it(), 0);
  EXPECT_EQ(read_file(rig.src("A.TXT")), "a");
  EXPECT_EQ(list_dir(rig.src()), std::vector<std::string>{"A.TXT"});
}

TEST(copy_file, nested_level_goes_back_into_its_parent) {
  pass_rig rig;
  processor_harness h;
  processor& p = h.p;
  p.config = rig.c;
  for (const char* d : {"L0W", "L1H"}) fs::create_directories(rig.dir / "WORK" / d);
  p.work_path[0].assign("D:\\WORK\\L0W");
  p.hold_path[1].assign("D:\\WORK\\L1H");
  write_file(rig.dir / "WORK" / "L1H" / "IN.ARJ", "in");
  write_file(rig.dir / "WORK" / "L1H" / "TWO.ARJ", "two");
  p.level = 1;
  p.convert_file = 1;
  p.readback = 0;
  p.copy_file();
  EXPECT_EQ(list_dir(rig.dir / "WORK" / "L0W"), (std::vector<std::string>{"IN.ARJ", "TWO.ARJ"}));
  EXPECT_EQ(p.source_path.str(), "D:\\WORK\\L1H");
  EXPECT_EQ(p.readback, 0);
  EXPECT_EQ(p.file_done, 0);

  // Without a conversion nothing is put back.
  fs::remove_all(rig.dir / "WORK" / "L0W");
  fs::create_directories(rig.dir / "WORK" / "L0W");
  p.convert_file = no_type;
  p.copy_file();
  EXPECT_EQ(list_dir(rig.dir / "WORK" / "L0W"), std::vector<std::string>{});

  // A put-back that fails fails the file: its parent would be repacked without it.
  p.convert_file = 1;
  p.work_path[0].assign("D:\\WORK\\GONE");
  p.copy_file();
  EXPECT_EQ(p.readback, 1);
}

// copy_file at level 0 for a converted upload FOO.ZIP whose result FOO.ARJ (or FOO.ZIP) waits in
// the level-0 hold directory.
struct delivery {
  pass_rig rig;
  processor_harness h;
  processor& p = h.p;
  delivery(int move, const char* new_name) {
    p.config = rig.c;
    p.config.move_mode = static_cast<int16_t>(move);
    p.config.convert_mode = 1;
    p.convert_file = 1;
    p.source_path.assign("D:\\SRC");
    p.destin_path.assign(move ? "D:\\DEST" : "D:\\SRC");
    fs::create_directories(rig.dir / "WORK" / "L0H");
    p.hold_path[0].assign("D:\\WORK\\L0H");
    p.old_name[0].assign("FOO.ZIP");
    p.new_name[0].assign(new_name);
    write_file(rig.src("FOO.ZIP"), "upload");
    write_file(rig.dir / "WORK" / "L0H" / new_name, "result");
    p.desc.assign("FOO.ZIP  tools\n");
    p.fil_k = 6;
    p.found = 1;
    p.level = 0;
    p.original_type = 0;
    p.destin_bbs.assign(move ? "D:\\DEST\\FILES.BBS" : "D:\\SRC\\FILES.BBS");
    p.destbbs.open(move ? "D:\\DEST\\FILES.BBS" : "D:\\SRC\\NEW.BBS", "w");
  }
};

TEST(copy_file, upload_is_deleted_only_once_its_result_is_delivered) {
  struct {
    int move;
    const char* new_name;
    std::vector<std::string> src, dest, src_committed;
  } cases[] = {
      // Moving, the upload goes once its batch of deliveries is synced.
      {1, "FOO.ARJ", {"FOO.ZIP"}, {"FILES.BBS", "FOO.ARJ"}, {}},
      // In place the upload goes only when the rebuilt list replaces FILES.BBS (the pass's end).
      {0, "FOO.ARJ", {"FOO.ARJ", "FOO.ZIP", "NEW.BBS"}, {}, {"FOO.ARJ", "FOO.ZIP", "NEW.BBS"}},
      // The result took the upload's name and place.
      {0, "FOO.ZIP", {"FOO.ZIP", "NEW.BBS"}, {}, {"FOO.ZIP", "NEW.BBS"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.move ? "move " : "in place ") + k.new_name);
    delivery d(k.move, k.new_name);
    d.p.readback = 0;
    d.p.copy_file();
    EXPECT_EQ(d.p.readback, 0);
    EXPECT_EQ(d.p.file_done, 1);
    EXPECT_EQ(list_dir(d.rig.src()), k.src);
    EXPECT_EQ(list_dir(d.rig.dest()), k.dest);
    d.p.commit_deliveries();
    d.p.destbbs.close();
    EXPECT_EQ(list_dir(d.rig.src()), k.src_committed);
    std::string delivered = k.move ? d.rig.dest(k.new_name) : d.rig.src(k.new_name);
    EXPECT_EQ(read_file(delivered), "result");
    EXPECT_EQ(list_dir(d.rig.bad()), std::vector<std::string>{});
  }
}

TEST(copy_file, a_delivery_that_cannot_be_synced_keeps_its_upload_and_line) {
  delivery d(1, "FOO.ARJ");
  d.p.srcbbs.open("D:\\SRC\\REBUILT.BBS", "w");
  d.p.readback = 0;
  d.p.copy_file();
  ASSERT_EQ(list_dir(d.rig.dest()), (std::vector<std::string>{"FILES.BBS", "FOO.ARJ"}));
  fs::remove(d.rig.dest("FOO.ARJ"));  // gone before its batch reached the disk
  d.p.commit_deliveries();
  d.p.srcbbs.close();
  d.p.destbbs.close();
  EXPECT_EQ(list_dir(d.rig.src()), (std::vector<std::string>{"FOO.ZIP", "REBUILT.BBS"}));
  EXPECT_EQ(read_file(d.rig.src("REBUILT.BBS")), "FOO.ZIP  tools\r\n");
  EXPECT_EQ(d.h.err.str(),
            "** Ferrolith says - FOO.ZIP - Delivery could not be synced to the disk, left in place "
            "**\n    Cause: the delivered files: No such file or directory\n");
}

TEST(copy_file, a_file_left_in_place_gets_its_record_whatever_an_earlier_copy_did) {
  // Nothing is copied for a file left in place: an earlier file's failed copy must not cost this
  // one its FILES.DIL record.
  delivery d(0, "FOO.ZIP");
  d.p.config.convert_mode = no_type;
  d.p.convert_file = no_type;
  d.p.found = 2;
  d.p.dil_mode = 1;
  write_file(d.rig.src("FILES.DIL"), "");
  d.p.copyback = 1;  // the previous file's copy failed
  d.p.readback = 0;
  d.p.copy_file();
  d.p.destbbs.close();
  EXPECT_EQ(read_file(d.rig.src("FILES.DIL")).substr(0, 4), std::string("FOO\0", 4));
}

TEST(copy_file, failed_upload_goes_from_the_source_directory_to_the_bad_files) {
  // A failure below level 0 leaves source_path naming a hold directory: the upload is taken
  // from the source directory all the same.
  delivery d(1, "FOO.ARJ");
  d.p.readback = 3;
  d.p.source_path.assign("D:\\WORK\\L1H");
  d.p.copy_file();
  d.p.destbbs.close();
  EXPECT_EQ(list_dir(d.rig.src()), std::vector<std::string>{});
  EXPECT_EQ(read_file(d.rig.bad("FOO.ZIP")), "upload");
  EXPECT_EQ(read_file(d.rig.bad("FILES.BBS")), "FOO.ZIP  tools\r\n");
  EXPECT_EQ(read_file(d.rig.dest("FILES.BBS")), "");
}

TEST(copy_file, failed_delivery_keeps_the_upload) {
  // The destination cannot take the result: the upload and its line go to the bad files.
  delivery d(1, "FOO.ARJ");
  d.p.destin_path.assign("D:\\NODIR");
  d.p.readback = 0;
  d.p.copy_file();
  d.p.destbbs.close();
  EXPECT_EQ(d.p.readback, 1);
  EXPECT_EQ(read_file(d.rig.bad("FOO.ZIP")), "upload");
  EXPECT_EQ(read_file(d.rig.bad("FILES.BBS")), "FOO.ZIP  tools\r\n");
  EXPECT_EQ(d.h.err.str(), "** Ferrolith says - FOO.ZIP - Copy to D:\\NODIR failed **\n");
}

// A line that cannot be written to the list of the upload's new place (a full disk: /dev/full
// stands for it) must not cost the upload its line: the copy goes again and the upload stays in
// the source directory with its line in the rebuilt source list.
TEST(copy_file, line_that_cannot_be_written_keeps_the_upload_with_its_line) {
  for (bool failed : {false, true}) {
    SCOPED_TRACE(failed ? "to the bad files" : "to the destination");
    delivery d(1, "FOO.ARJ");
    d.p.srcbbs.open("D:\\SRC\\REBUILT.BBS", "w");
    if (failed) {
      fs::create_symlink("/dev/full", d.rig.bad("FILES.BBS"));
      d.p.readback = 3;
    } else {
      d.p.destbbs.close();
      ASSERT_TRUE(d.p.destbbs.open("/dev/full", "a"));
      d.p.readback = 0;
    }
    d.p.copy_file();
    d.p.srcbbs.close();
    EXPECT_NE(d.p.readback, 0);
    EXPECT_EQ(read_file(d.rig.src("FOO.ZIP")), "upload");
    EXPECT_EQ(read_file(d.rig.src("REBUILT.BBS")), "FOO.ZIP  tools\r\n");
    EXPECT_FALSE(testing::exists(d.rig.dest("FOO.ARJ")));
    EXPECT_FALSE(testing::exists(d.rig.bad("FOO.ZIP")));
    EXPECT_NE(d.h.err.str().find("FOO.ZIP - Description line could not be written, left in place"),
              std::string::npos)
        << d.h.err.str();
  }
}

}  // namespace
}  // namespace frl

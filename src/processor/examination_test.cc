#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "processor/pass_test_support.h"

namespace frl {
namespace {

namespace fs = std::filesystem;
using testing::pass_rig;
using testing::processor_harness;
using testing::read_file;
using testing::scan_double;
using testing::write_file;

TEST(examination, check_and_convert_table) {
  struct {
    std::vector<const char*> ids;  // config.id rows 0.. (the rest empty)
    const char* name;
    int convert;
    int type;
    const char* converted;
  } cases[] = {
      {{"ZIP", "ARC"}, "FOO.ARC", no_type, 1, "FOO.ARC"},
      {{"ZIP", "ARC"}, "README.TXT", no_type, no_type, "README.TXT"},
      {{"ZIP", "ARC"}, "FOO.ZIP", no_type, 0, "FOO.ZIP"},
      {{"ZI", "ZIP"}, "FOO.ZIP", no_type, 0, "FOO.ZIP"},  // the lower row wins; ZI matches ZIP
      {{"", "ZIP"}, "FOO.ZIP", no_type, 1, "FOO.ZIP"},    // an empty row never matches
      {{"-", "ZIP"}, "FOO.-X", no_type, 0, "FOO.-X"},     // a cleared row's "-" takes part
      {{"ZIP"}, "foo.zip", no_type, no_type, "FOO.ZIP"},  // the test is case-sensitive
      {{"ZIP", "", "", "", "ARJ"}, "foo.zip", 4, no_type, "FOO.ARJ"},
      {{"ZIP", "", "", "", "ARJ"}, "FOO.ZIP", 4, 0, "FOO.ARJ"},
      {{"ZIP"}, "README", no_type, no_type, "README."},
      // Longer names keep their whole base and extension: a cut name would name another file.
      {{"ZIP"}, "LONGBASENAME1.ZIP", no_type, 0, "LONGBASENAME1.ZIP"},
      {{"ZIP", "", "", "", "ARJ"}, "LONGBASENAME1.ZIP", 4, 0, "LONGBASENAME1.ARJ"},
      {{"ZIP"}, "A.B.C.D.ZIP", no_type, 0, "A.B.C.D.ZIP"},
  };
  processor_harness h;
  processor& p = h.p;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Rows are cleared first, since a case fills only its leading ones and would otherwise match
    // against rows left by the case before.
    p.config = config_rec{};
    for (std::size_t i = 0; i < k.ids.size(); ++i) set_field_text(p.config.id[i], k.ids[i]);
    p.level = 0;
    p.eline.assign(k.name);
    p.check();
    EXPECT_EQ(p.temp_type, k.type);
    EXPECT_EQ(p.original_type, k.type);
    p.convert_file = k.convert;
    p.convert();
    EXPECT_EQ(p.eline.str(), k.converted);
  }
  // Below level 0 the type of the listed file stays as it was.
  p.original_type = 7;
  // The 7 is no row used here, so it can only survive if check() leaves original_type alone, while
  // temp_type still moves to row 0.
  p.level = 1;
  p.eline.assign("X.ZIP");
  p.check();
  EXPECT_EQ(p.temp_type, 0);
  EXPECT_EQ(p.original_type, 7);
}

// A processor set up as the source pass leaves it before examining a line.
struct examined {
  pass_rig rig;
  processor_harness h;
  processor& p = h.p;
  explicit examined(const std::string& line) {
    p.config = rig.c;
    set_field_text(p.config.id[0], "ZIP");
    p.convert_file = 4;
    set_field_text(p.config.id[4], "ARJ");
    p.source_path.assign("D:\\SRC");
    p.destin_path.assign("D:\\SRC");
    p.desc.assign(line);
  }
};

// The stamp is held in DOS units: the year counts from 1980, so 2003 gives 23, and seconds are
// halved, so 16 gives 8. fil_k is the size in bytes, 5 for "12345". Only the name in desc is put
// in capitals, and the rest of the line stays as written.
TEST(examination, name_comes_from_the_line_in_capitals) {
  examined e("foo.zip  Some files +---+\n");
  write_file(e.rig.src("foo.zip"), "12345");
  testing::set_mtime(e.rig.src("foo.zip"), 2003, 1, 15, 13, 14, 16);
  fs::permissions(e.rig.src("foo.zip"), fs::perms::owner_read);  // the stamp of a read-only file
  e.p.file_data();
  EXPECT_EQ(e.p.old_name[0].str(), "FOO.ZIP");
  EXPECT_EQ(e.p.new_name[0].str(), "FOO.ARJ");
  EXPECT_EQ(e.p.desc, "FOO.ZIP  Some files +---+\n");
  EXPECT_EQ(e.p.found, 1);
  EXPECT_EQ(e.p.work_type, 0);
  EXPECT_EQ(e.p.fil_k, 5u);
  EXPECT_EQ(e.p.full, 0);
  EXPECT_EQ(e.p.o_year, 23);
  EXPECT_EQ(e.p.o_month, 1);
  EXPECT_EQ(e.p.o_day, 15);
  EXPECT_EQ(e.p.o_hour, 13);
  EXPECT_EQ(e.p.o_min, 14);
  EXPECT_EQ(e.p.o_sec, 8);  // the two-second count
}

// found tells three outcomes apart: 0 for a missing file, 1 for one with a configured type, 2 for
// one without. The second call reuses the processor, so it also shows that fil_k goes back to 0
// instead of keeping the size of README.TXT.
TEST(examination, non_archive_keeps_its_name_and_missing_file_is_reported) {
  examined e("readme.txt desc\n");
  write_file(e.rig.src("README.TXT"), "x");
  e.p.file_data();
  EXPECT_EQ(e.p.new_name[0].str(), "README.TXT");  // even with a conversion configured
  EXPECT_EQ(e.p.found, 2);
  EXPECT_EQ(e.p.work_type, no_type);

  e.p.desc.assign("GONE.ZIP\n");
  e.p.file_data();
  EXPECT_EQ(e.p.found, 0);
  EXPECT_EQ(e.p.fil_k, 0u);
  EXPECT_EQ(e.h.out.str(), "FILE NOT FOUND\n");
  EXPECT_EQ(e.h.err.str(), "** Ferrolith says - GONE.ZIP - Not Found **\n");  // no log open
}

TEST(examination, a_directory_name_with_wildcards_names_only_itself) {
  // In directory mode names come from the disk, where "?" and "*" are ordinary characters.
  examined e("");
  // With bbs_mode 0 the name is taken from old_name[0], so the empty desc given to the fixture
  // plays no part.
  e.p.config.bbs_mode = 0;
  write_file(e.rig.src("A.ZIP"), "another caller's");
  e.p.old_name[0].assign("?.ZIP");
  e.p.file_data();
  EXPECT_EQ(e.p.found, 0);  // gone meanwhile: A.ZIP is not it
  // "!" sorts before "*", so a lookup that treated "*.ZIP" as a pattern could meet this 11-byte
  // file first. The size of 1 checked below belongs to the file literally named "*.ZIP".
  write_file(e.rig.src("!.ZIP"), "sorts first");
  write_file(e.rig.src("*.ZIP"), "z");
  e.p.old_name[0].assign("*.ZIP");
  e.p.file_data();
  EXPECT_EQ(e.p.found, 1);
  EXPECT_EQ(e.p.fil_k, 1u);
}

// Reaching the free figure already counts as full. For 10 bytes the first sum decides: 50010 is
// full at 50010 free and fits at 50011. For 30000 bytes the triple, 90000, exceeds 80000 and
// decides instead. The two meet at 25000 bytes, so sizes on both sides are needed to test both
// rules.
TEST(examination, space_rule_at_its_thresholds) {
  // Destination and work drive report the same figure: s + 50000 and 3 * s against it.
  struct {
    std::uint64_t size, free;
    int full;
  } cases[] = {
      {10, 50010, 1}, {10, 50011, 0}, {30000, 90000, 1}, {30000, 90001, 0}, {0, 50000, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.size) + " in " + std::to_string(k.free));
    examined e("F.DAT\n");
    write_file(e.rig.src("F.DAT"), std::string(k.size, 'x'));
    e.h.space.set(k.free);
    e.p.full = 0;
    e.p.file_data();
    EXPECT_EQ(e.p.full, k.full);
    EXPECT_EQ(e.p.dest_free, k.free);
    EXPECT_EQ(e.p.work_free, k.free);
  }
}

// Scanner status 1 means a find, and readback keeps it. EVIL.TXT lies beside the upload in the
// source directory, so a scan of that directory would show it in seen(). The copy must be gone
// from the work directory afterwards.
TEST(examination, a_non_archive_is_scanned_alone_as_a_copy_in_the_level_0_work_directory) {
  scan_double scanner(1);
  examined e("README.TXT\n");
  e.p.config.scan_mode = 1;
  fs::create_directories(e.rig.dir / "WORK" / "L0W");
  e.p.work_path[0].assign("D:\\WORK\\L0W");
  write_file(e.rig.src("README.TXT"), "read me");
  write_file(e.rig.src("EVIL.TXT"), "another upload, infected");
  e.p.file_data();
  EXPECT_EQ(scanner.args(), "/NOMEM\n" + (e.rig.dir / "WORK" / "L0W").string() + "\n");
  EXPECT_EQ(scanner.seen(), "README.TXT\n");
  EXPECT_TRUE(testing::list_dir(e.rig.dir / "WORK" / "L0W").empty());
  EXPECT_EQ(e.p.readback, 1);
  EXPECT_NE(e.h.out.str().find("\n         ***** SCANNING *****\n\n"), std::string::npos);
  EXPECT_EQ(e.h.err.str(),
            "** Ferrolith says - README.TXT Triggered VIRUS Detector WARNING!!!!! **\n");

  // Once the file has failed, nothing more is scanned; a missing file is never scanned.
  e.p.scan();
  // Clearing readback lifts the block left by the find, so that only the missing file can be what
  // prevents a scan here.
  e.p.readback = 0;
  e.p.desc.assign("GONE.TXT\n");
  e.p.file_data();
  EXPECT_EQ(scanner.args(), "/NOMEM\n" + (e.rig.dir / "WORK" / "L0W").string() + "\n");
  EXPECT_EQ(e.p.found, 0);
}

// The directory scanned follows the current level, work_path[2], while the message names
// old_name[0], the upload itself, because a sysop knows nothing of the nested archive.
TEST(examination, a_find_at_a_nested_level_names_the_upload_and_its_work_directory) {
  scan_double scanner(1);
  examined e("X\n");
  e.p.config.scan_mode = 1;
  fs::create_directories(e.rig.dir / "WORK" / "L2W");
  e.p.work_path[2].assign("D:\\WORK\\L2W");
  e.p.level = 2;
  e.p.work_type = 0;
  e.p.old_name[0].assign("ABCDEFGH.ZIP");
  e.p.readback = 0;
  e.p.scan();
  EXPECT_EQ(e.p.readback, 1);
  EXPECT_EQ(scanner.args(), "/NOMEM\n" + (e.rig.dir / "WORK" / "L2W").string() + "\n");
  EXPECT_EQ(e.h.err.str(),
            "** Ferrolith says - ABCDEFGH.ZIP (deep error, program lost)  Triggered VIRUS "
            "Detector WARNING!!!!! **\n");
}

TEST(examination, a_scanner_that_cannot_scan_is_no_find_and_ends_the_run) {
  struct {
    int status;  // of the scanner; -1: there is none
    const char* how;
  } cases[] = {
      {2, "failed with status 2"},
      {3, "failed with status 3"},
      {-1, "could not be started"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.how);
    std::optional<scan_double> scanner;
    std::optional<testing::env_var> no_path;
    if (k.status >= 0)
      scanner.emplace(k.status);
    else
      no_path.emplace("PATH", "/nonexistent");
    examined e("X\n");
    e.p.config.scan_mode = 1;
    fs::create_directories(e.rig.dir / "WORK" / "L0W");
    e.p.work_path[0].assign("D:\\WORK\\L0W");
    e.p.work_type = 0;
    e.p.old_name[0].assign("FOO.ZIP");
    int status = 0;
    try {
      e.p.scan();
    } catch (const run_exit& x) {
      status = x.status;
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(e.p.readback, k.status);
    // One not there is a program not found, as an archiver is.
    EXPECT_EQ(
        e.h.err.str(),
        std::string(k.status < 0
                        ? "** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \n"
                        : "") +
            "** Ferrolith says - FOO.ZIP - Virus scanner SCAN " + k.how +
            ", nothing scanned; left for a later run **\n");
  }
}

}  // namespace
}  // namespace frl

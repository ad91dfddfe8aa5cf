/*
 * Runs date_finder and date_it on files with chosen modification times. The finder tests fill a
 * work directory and read the date left in year, month and day; the first date_it test puts such a
 * date in by hand, so the stamping is checked without the search. Results are read back from the
 * files as DOS stamps. The processor gets its directories as D: paths while the tests write below
 * the rig's directory, and both must name the same place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "processor/finishing_test_support.h"
#include "shared/config_rec.h"
#include "shared/dos_time.h"

namespace frl {
namespace {

using testing::finishing_rig;
using testing::set_mtime;
using testing::write_file;

// Holds the full calendar year, while DOS stamps and the processor's year fields count from 1980;
// the tests add or subtract 1980 at each crossing.
struct ymd {
  int y, m, d;
  bool operator==(const ymd&) const = default;
};

// Calendar date of a DOS stamp.
ymd date_of(std::uint32_t stamp) {
  // The date sits in the upper half of the stamp, so the time of day has no part in the result. A
  // stored year of 13 comes out as 1993.
  dos_ftime t = dos_ftime::unpack(stamp);
  return {static_cast<int>(t.ft_year) + 1980, static_cast<int>(t.ft_month),
          static_cast<int>(t.ft_day)};
}

TEST(date_finder, picks_the_program_date_by_the_rules) {
  struct file {
    const char* name;  // the search meets names in their (upper-case) byte order
    ymd date;
  };
  struct {
    const char* what;
    std::vector<file> files;
    // Traced for A.DAT 1993-03, B.TXT 1999-06, C.EXE 1992-01: A sets the program date, B is passed
    // over because a program date is already held, and C is older than A, so 1993-03-01 stands.
    // With A.TXT 1995-06 met first, B.EXE 1993-01 is compared with that fallback and loses.
    ymd expected;  // {1980, 0, 0}: no usable date
  } cases[] = {
      {"same year and month: the later file wins whatever the day",
       {{"A.EXE", {1993, 5, 20}}, {"B.EXE", {1993, 5, 2}}},
       {1993, 5, 2}},
      {"an older program file does not replace a newer one",
       {{"A.EXE", {1994, 1, 10}}, {"B.COM", {1993, 12, 31}}},
       {1994, 1, 10}},
      {"a newer year wins", {{"A.OVL", {1993, 12, 31}}, {"B.OVR", {1994, 1, 1}}}, {1994, 1, 1}},
      {"only other files: the last of them",
       {{"A.TXT", {1995, 1, 1}}, {"B.DOC", {1990, 2, 2}}},
       {1990, 2, 2}},
      {"a non-program file met first keeps an older program file out",
       {{"A.TXT", {1995, 6, 1}}, {"B.EXE", {1993, 1, 1}}},
       {1995, 6, 1}},
      {"a program file met first wins over a later other file",
       {{"A.EXE", {1993, 1, 1}}, {"B.TXT", {1995, 6, 1}}},
       {1993, 1, 1}},
      {"a program file met first, then an other file, then an older program file",
       {{"A.DAT", {1993, 3, 1}}, {"B.TXT", {1999, 6, 1}}, {"C.EXE", {1992, 1, 1}}},
       {1993, 3, 1}},
      {"files dated 1980 are ignored",
       {{"A.EXE", {1980, 3, 3}}, {"B.TXT", {1991, 4, 4}}, {"C.TXT", {1980, 5, 5}}},
       {1991, 4, 4}},
      {"nothing usable", {{"A.EXE", {1980, 3, 3}}, {"B.TXT", {1980, 1, 1}}}, {1980, 0, 0}},
      {"an empty directory", {}, {1980, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finishing_rig rig;
    // Made even when the case has no files, so that the search runs on an existing empty
    // directory.
    std::filesystem::create_directories(rig.dir / "WORK" / "L0W");
    rig.p.work_path[0].assign("D:\\WORK\\L0W");
    for (const auto& f : c.files) {
      auto path = rig.dir / "WORK" / "L0W" / f.name;
      write_file(path, f.name);
      // Set after the write, which would itself give the file the current time.
      set_mtime(path, f.date.y, f.date.m, f.date.d, 12, 0, 0);
    }
    // Values no case expects: the finder must overwrite all three, with zeros too when nothing is
    // usable. Left alone, they would read as the year 2079.
    rig.p.year = rig.p.month = rig.p.day = 99;
    rig.p.date_finder();
    EXPECT_EQ((ymd{rig.p.year + 1980, rig.p.month, rig.p.day}), c.expected);
  }
}

TEST(date_finder, looks_at_the_names_as_the_search_gives_them) {
  // Host names in lower case reach the finder in upper case, so they count as program files.
  finishing_rig rig;
  std::filesystem::create_directories(rig.dir / "L0W");
  rig.p.work_path[0].assign("D:\\L0W");
  write_file(rig.dir / "L0W" / "a.txt", "a");
  set_mtime(rig.dir / "L0W" / "a.txt", 1990, 1, 1, 0, 0, 0);
  write_file(rig.dir / "L0W" / "b.exe", "b");
  set_mtime(rig.dir / "L0W" / "b.exe", 1989, 2, 3, 0, 0, 0);
  write_file(rig.dir / "L0W" / "c.txt", "c");
  set_mtime(rig.dir / "L0W" / "c.txt", 1991, 1, 1, 0, 0, 0);
  rig.p.date_finder();
  EXPECT_EQ((ymd{rig.p.year + 1980, rig.p.month, rig.p.day}), (ymd{1991, 1, 1}));
}

TEST(date_it, stamps_the_marker_time_and_the_date_of_the_date_mode) {
  struct {
    const char* what;
    int date_mode;
    ymd found;  // what the date finder left; {1980, 0, 0} for none
    ymd expected;
  } cases[] = {
      {"mode 0 keeps the archive's date", 0, {1993, 5, 20}, {2001, 2, 3}},
      {"mode 1 takes the program date", 1, {1993, 5, 20}, {1993, 5, 20}},
      {"mode 1 without a usable date keeps the archive's date", 1, {1980, 0, 0}, {2001, 2, 3}},
      {"mode 2 takes the upload's date", 2, {1993, 5, 20}, {1991, 3, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finishing_rig rig;
    auto& cfg = rig.p.config;
    // The defaults go in first, so that the mode and directories set below are not overwritten by
    // them.
    set_defaults(cfg);
    cfg.date_mode = static_cast<int16_t>(c.date_mode);
    cfg.move_mode = 1;
    set_field_text(cfg.source_dir, "D:\\NEW");
    set_field_text(cfg.destin_dir, "D:\\FILES");
    // Any value but no_type makes date_it look for new_name, here PROG.ZIP.
    rig.p.convert_file = 0;
    rig.p.old_name[0].assign("PROG.ARJ");
    rig.p.new_name[0].assign("PROG.ZIP");
    rig.p.year = static_cast<std::uint16_t>(c.found.y - 1980);
    rig.p.month = static_cast<std::uint16_t>(c.found.m);
    rig.p.day = static_cast<std::uint16_t>(c.found.d);
    // The upload's own date, 1991-03-07. It is set in every case, but only mode 2 copies it over
    // year, month and day, so the other cases also show that it is ignored.
    rig.p.o_year = 11;
    rig.p.o_month = 3;
    rig.p.o_day = 7;
    auto archive = rig.dir / "FILES" / "PROG.ZIP";
    write_file(archive, "archive");
    // 2001-02-03 is the date to be kept in mode 0, and in mode 1 when month and day are 0. The
    // time 04:05:06 must give way to the marker in every mode.
    set_mtime(archive, 2001, 2, 3, 4, 5, 6);

    rig.p.date_it();

    std::optional<std::uint32_t> stamp = platform::read_stamp("D:\\FILES\\PROG.ZIP");
    ASSERT_TRUE(stamp);
    // The low 16 bits hold the time as hour * 2048 + minute * 32 + seconds / 2: 0x0800 + 0x20 + 1
    // is 0x0821.
    EXPECT_EQ(*stamp & 0xffff, 0x0821u);  // 01:01:02, the default marker time
    EXPECT_EQ(date_of(*stamp), c.expected);
    EXPECT_EQ(rig.p.ftime, *stamp);
  }
}

TEST(date_it, finds_the_archive_where_it_was_delivered) {
  struct {
    const char* what;
    int move_mode;
    int convert_file;
    const char* stamped;  // the file that gets the marker time
  } cases[] = {
      {"moved and converted: the new name in the destination", 1, 0, "FILES/PROG.ZIP"},
      {"moved, not converted: the old name in the destination", 1, no_type, "FILES/PROG.ARJ"},
      {"in place and converted: the new name in the source", 0, 0, "NEW/PROG.ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finishing_rig rig;
    auto& cfg = rig.p.config;
    set_defaults(cfg);
    cfg.move_mode = static_cast<int16_t>(c.move_mode);
    // The largest hour and minute, to show that no bits spill into a neighbouring field. skip_sec
    // counts units of two seconds, so 29 means 58 seconds.
    cfg.skip_hour = 23;
    cfg.skip_min = 59;
    cfg.skip_sec = 29;
    set_field_text(cfg.source_dir, "D:\\NEW");
    set_field_text(cfg.destin_dir, "D:\\FILES");
    rig.p.convert_file = c.convert_file;
    rig.p.old_name[0].assign("PROG.ARJ");
    rig.p.new_name[0].assign("PROG.ZIP");
    // All four pairs of directory and name exist, so a wrong choice of either shows up as a stamp
    // on the wrong file; a missing file would just be passed over.
    const char* names[] = {"FILES/PROG.ZIP", "FILES/PROG.ARJ", "NEW/PROG.ZIP", "NEW/PROG.ARJ"};
    for (const char* n : names) {
      write_file(rig.dir / n, n);
      set_mtime(rig.dir / n, 2001, 2, 3, 4, 5, 6);
    }

    rig.p.date_it();

    for (const char* n : names) {
      std::uint32_t time_word = *platform::read_stamp((rig.dir / n).string()) & 0xffff;
      // 0xbf7d is 23:59:58 (0xb800 + 0x760 + 0x1d) and 0x20a3 the untouched 04:05:06. The dates
      // are not compared here.
      EXPECT_EQ(time_word, std::string(n) == c.stamped ? 0xbf7du : 0x20a3u) << n;
    }
  }
}

TEST(date_it, a_missing_archive_is_passed_over) {
  finishing_rig rig;
  set_defaults(rig.p.config);
  set_field_text(rig.p.config.source_dir, "D:\\NEW");
  rig.p.old_name[0].assign("GONE.ZIP");
  rig.p.convert_file = no_type;
  // A value to recognise: date_it returns before it assigns ftime when no stamp can be read, so
  // 1234 must survive, and no file may be created under the missing name.
  rig.p.ftime = 1234;
  rig.p.date_it();
  EXPECT_EQ(rig.p.ftime, 1234u);
  EXPECT_FALSE(testing::exists(rig.dir / "NEW" / "GONE.ZIP"));
}

}  // namespace
}  // namespace frl

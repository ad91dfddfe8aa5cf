// Re-uploads, in whole runs over a file area: archives made by the test with the real archivers,
// the areas' fingerprints kept in the SQLite database, which the sqlite3 program reads beside
// the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// dupe_check is not set here: the tests rely on its default, which looks for duplicates, and one
// test adds dupe_check=0 to turn that off.
const std::vector<std::string> moving = {"bbs_mode=1", "move_mode=1", "convert_mode=10",
                                         "scan_mode=0", "logo_mode=0"};

// HELLO.TXT and README.TXT, staged once for every archive of the test.
void stage_members(file_area& a, const std::string& dir) {
  // Names and contents must stay the same on every call, because the member comparison across ZIP,
  // ARJ and LZH relies on them.
  a.stage(dir + "/HELLO.TXT", "hello\r\n");
  a.stage(dir + "/README.TXT", "the same program, whatever packed it\r\n");
}

// The archive path is relative to the area's root, as in "NEW/FIRST.ZIP", while dir names the
// stage directory the members are packed from.
void zip_into(file_area& a, const std::string& archive, const std::string& dir = "same") {
  stage_members(a, dir);
  a.pack({"zip", "-q", "-X", (a / archive).string(), "HELLO.TXT", "README.TXT"}, dir);
}

// frl with arguments beyond its name.
run_result frl_with(file_area& a, const std::vector<std::string>& args) {
  // The built program is started directly with the area's environment, which holds what its runs
  // need besides the arguments.
  std::vector<std::string> argv = {(build_dir() / "frl").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, a.dir.path(), a.env);
}

std::string sql(file_area& a, const std::string& query,
                const std::string& db = "WORK/FRLDUPES.DB") {
  run_result r = run({"sqlite3", (a / db).string(), query}, a.dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// DEST holds FIRST.ZIP, delivered by a first run.
void deliver_first(file_area& a) {
  // The archive goes through a real run instead of being put into DEST by hand, so that the run
  // itself records its fingerprints.
  zip_into(a, "NEW/FIRST.ZIP");
  write_file(a / "NEW" / "FILES.BBS", "FIRST.ZIP  the program\r\n");
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(a / "DEST" / "FIRST.ZIP")) << a.log();
}

// AGAIN.ZIP repeats the delivered bytes. SAME.ARJ and SAME.LZH have other bytes but the same
// members, so they can match by members alone. OTHER.ZIP shares just a member name and must be
// delivered.
TEST(dupes, a_reupload_by_bytes_or_by_members_goes_to_the_bad_files) {
  // With the database kept from the first run, and with it deleted (made again from DEST).
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "database deleted" : "database kept");
    file_area a;
    a.configure(moving);
    deliver_first(a);
    // The -wal and -shm companions go too, since they belong to the old database and could bring
    // back or disturb its state. fs::remove returns false for one that does not exist, without an
    // error.
    if (deleted)
      for (const char* f : {"FRLDUPES.DB", "FRLDUPES.DB-wal", "FRLDUPES.DB-shm"})
        fs::remove(a / "WORK" / f);

    // Copied from DEST because the first run moved the upload out of NEW. A copy guarantees equal
    // bytes, which packing the members again would not.
    fs::copy_file(a / "DEST" / "FIRST.ZIP", a / "NEW" / "AGAIN.ZIP");
    stage_members(a, "arj");
    a.pack({"arj", "a", "-y", (a / "NEW" / "SAME.ARJ").string(), "HELLO.TXT", "README.TXT"}, "arj");
    stage_members(a, "lzh");
    a.pack({"lha", "aq", (a / "NEW" / "SAME.LZH").string(), "HELLO.TXT", "README.TXT"}, "lzh");
    // A member with the name HELLO.TXT but other contents shows that names alone make no
    // duplicate.
    a.stage("other/HELLO.TXT", "hello, another\r\n");
    a.pack({"zip", "-q", (a / "NEW" / "OTHER.ZIP").string(), "HELLO.TXT"}, "other");
    write_file(a / "NEW" / "FILES.BBS",
               "AGAIN.ZIP  the program again\r\nSAME.ARJ   the program as ARJ\r\n"
               "SAME.LZH   the program as LZH\r\nOTHER.ZIP  another\r\n");

    run_result r = frl_with(a, {"--report=" + (a / "REPORT.JSONL").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string log = a.log();
    for (const char* name : {"AGAIN.ZIP", "SAME.ARJ", "SAME.LZH"}) {
      EXPECT_NE(log.find(std::string("** Ferrolith says - ") + name +
                         " - Duplicate of D:\\DEST\\FIRST.ZIP, sent to the bad files **\r\n"),
                std::string::npos)
          << log;
      EXPECT_TRUE(fs::exists(a / "BAD" / name)) << name;
    }
    // AGAIN.ZIP has the same members as well, yet the byte match is the cause expected for it.
    EXPECT_NE(log.find("    Cause: its bytes are those of D:\\DEST\\FIRST.ZIP\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("    Cause: its members (names, sizes and contents) are those of "
                       "D:\\DEST\\FIRST.ZIP\r\n"),
              std::string::npos);
    // The bad list takes the three lines unchanged and in upload order; OTHER.ZIP has no line
    // there.
    EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"),
              "AGAIN.ZIP  the program again\r\nSAME.ARJ   the program as ARJ\r\n"
              "SAME.LZH   the program as LZH\r\n");
    EXPECT_EQ(a.listed("DEST"), (std::multiset<std::string>{"FIRST.ZIP", "OTHER.ZIP"}));
    const std::string report = read_file(a / "REPORT.JSONL");
    // JSON doubles each backslash of the path, and the C++ literal doubles them again, hence four
    // for one.
    EXPECT_NE(report.find("\"outcome\":\"bad\",\"cause\":\"its bytes are those of "
                          "D:\\\\DEST\\\\FIRST.ZIP\""),
              std::string::npos)
        << report;
    // The delivered OTHER.ZIP is recorded: it is an area's file now.
    EXPECT_EQ(sql(a, "SELECT name FROM files ORDER BY name"), "FIRST.ZIP\nOTHER.ZIP\n");
  }
}

// A stored fingerprint must not be enough for a match: the file it describes has to be in the area
// still, with the contents that were recorded.
TEST(dupes, a_changed_or_vanished_file_of_the_area_is_no_longer_matched) {
  for (bool vanished : {false, true}) {
    SCOPED_TRACE(vanished ? "vanished" : "changed");
    file_area a;
    a.configure(moving);
    deliver_first(a);
    // The copy must be taken before FIRST.ZIP is removed or replaced below.
    fs::copy_file(a / "DEST" / "FIRST.ZIP", a / "NEW" / "AGAIN.ZIP");
    if (vanished) {
      fs::remove(a / "DEST" / "FIRST.ZIP");
    } else {
      // zip adds to an archive that already exists, so without this removal FIRST.ZIP would keep
      // its old members beside NEWS.TXT.
      fs::remove(a / "DEST" / "FIRST.ZIP");
      a.stage("changed/NEWS.TXT", "news\r\n");
      a.pack({"zip", "-q", (a / "DEST" / "FIRST.ZIP").string(), "NEWS.TXT"}, "changed");
    }
    write_file(a / "NEW" / "FILES.BBS", "AGAIN.ZIP  the program again\r\n");
    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(a.log().find("Duplicate of"), std::string::npos) << a.log();
    EXPECT_TRUE(fs::exists(a / "DEST" / "AGAIN.ZIP"));
    // A vanished file loses its row, while a changed one still has exactly one.
    EXPECT_EQ(sql(a, "SELECT name FROM files ORDER BY name"),
              vanished ? "AGAIN.ZIP\n" : "AGAIN.ZIP\nFIRST.ZIP\n");
  }
}

TEST(dupes, a_file_rewritten_in_place_at_its_size_is_fingerprinted_again) {
  // FIRST.ZIP gets other bytes of the same size in the same file, at another time: an upload of
  // its old bytes is no duplicate of it any more.
  file_area a;
  a.configure(moving);
  a.stage("old/HELLO.TXT", "hello\r\n");
  a.pack({"zip", "-q", "-X", "-0", (a / "NEW" / "FIRST.ZIP").string(), "HELLO.TXT"}, "old");
  write_file(a / "NEW" / "FILES.BBS", "FIRST.ZIP  the program\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  const std::string old_bytes = read_file(a / "DEST" / "FIRST.ZIP");
  a.stage("new/HELLO.TXT", "howdy\r\n");
  a.pack({"zip", "-q", "-X", "-0", (a / "STAGE" / "NEW.ZIP").string(), "HELLO.TXT"}, "new");
  const std::string new_bytes = read_file(a / "STAGE" / "NEW.ZIP");
  ASSERT_EQ(new_bytes.size(), old_bytes.size());
  ASSERT_NE(new_bytes, old_bytes);
  write_file(a / "DEST" / "FIRST.ZIP", new_bytes);  // the same file, truncated and written
  set_mtime(a / "DEST" / "FIRST.ZIP", 2024, 5, 6, 7, 8, 10);

  write_file(a / "NEW" / "AGAIN.ZIP", old_bytes);
  write_file(a / "NEW" / "FILES.BBS", "AGAIN.ZIP  the program as it was\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  EXPECT_EQ(a.log().find("Duplicate of"), std::string::npos) << a.log();
  EXPECT_EQ(read_file(a / "DEST" / "AGAIN.ZIP"), old_bytes);
}

TEST(dupes, the_database_in_an_area_is_no_file_of_it) {
  // Nor are the files SQLite keeps beside it while it is open (-wal, -shm).
  file_area a;
  std::vector<std::string> settings = moving;
  settings.push_back("dupe_db=D:\\DEST\\FRLDUPES.DB");
  a.configure(settings);
  write_file(a / "DEST" / "OLD.TXT", "an older file of the area\r\n");
  zip_into(a, "NEW/ONE.ZIP");
  write_file(a / "NEW" / "FILES.BBS", "ONE.ZIP  first\r\n");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(a.frl().status, 0) << a.log();
    EXPECT_EQ(sql(a, "SELECT name FROM files ORDER BY name", "DEST/FRLDUPES.DB"),
              "OLD.TXT\nONE.ZIP\n");
  }
}

TEST(dupes, in_place_a_converted_upload_is_compared_as_its_result) {
  // ONE.ARJ becomes ONE.ZIP beside it, and is removed once the pass is over: TWO.ARJ, of the
  // same bytes, is the duplicate of ONE.ZIP, the area's file, not of the upload on its way out.
  file_area a;
  a.configure(
      {"bbs_mode=1", "move_mode=0", "destin_dir=", "convert_mode=0", "scan_mode=0", "logo_mode=0"});
  stage_members(a, "arj");
  a.pack({"arj", "a", "-y", (a / "NEW" / "ONE.ARJ").string(), "HELLO.TXT", "README.TXT"}, "arj");
  fs::copy_file(a / "NEW" / "ONE.ARJ", a / "NEW" / "TWO.ARJ");
  write_file(a / "NEW" / "FILES.BBS", "ONE.ARJ  first\r\nTWO.ARJ  second\r\n");
  ASSERT_EQ(a.frl().status, 0) << a.log();
  EXPECT_NE(a.log().find("** Ferrolith says - TWO.ARJ - Duplicate of D:\\NEW\\ONE.ZIP, sent to "
                         "the bad files **"),
            std::string::npos)
      << a.log();
  EXPECT_EQ(list_dir(a / "NEW"), (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "ONE.ZIP"}));
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "ONE.ZIP  first\r\n");
  EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), "TWO.ARJ  second\r\n");
}

TEST(dupes, the_second_of_two_identical_uploads_of_one_pass_is_the_duplicate) {
  file_area a;
  a.configure(moving);
  // Gives the database a row before ONE.ZIP is delivered, so the outside reader has something to
  // find.
  write_file(a / "DEST" / "OLD.TXT", "an older file of the area\r\n");
  zip_into(a, "NEW/ONE.ZIP");
  fs::copy_file(a / "NEW" / "ONE.ZIP", a / "NEW" / "TWO.ZIP");
  write_file(a / "NEW" / "FILES.BBS", "ONE.ZIP  first\r\nTWO.ZIP  second\r\n");
  // While the run unpacks ONE.ZIP, another process reads the database.
  const std::string read_by = (a / "SHIMSTATE" / "READ").string();
  run_result r = a.frl(
      {{"FRL_SHIM_BEFORE", "sqlite3 " + (a / "WORK" / "FRLDUPES.DB").string() +
                               " 'SELECT name, length(bytes) FROM files' > " + read_by + " 2>&1"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // OLD.TXT is there with its 64-character fingerprint and ONE.ZIP is not yet recorded. The
  // reader's errors go to the same file, so a locked database would fail this comparison.
  EXPECT_EQ(read_file(read_by), "OLD.TXT|64\n");
  // ONE.ZIP has to be recorded as soon as it is delivered, within the pass, for TWO.ZIP to match
  // it.
  EXPECT_NE(a.log().find("** Ferrolith says - TWO.ZIP - Duplicate of D:\\DEST\\ONE.ZIP, sent to "
                         "the bad files **"),
            std::string::npos)
      << a.log();
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"FILES.BBS", "TWO.ZIP"}));
}

TEST(dupes, dupe_check_0_lets_a_reupload_through) {
  file_area a;
  a.configure(moving);
  deliver_first(a);
  // The shared settings are const, so the lambda extends a copy. This second configure comes after
  // the first delivery, which therefore still ran with the default check.
  a.configure([] {
    std::vector<std::string> s = moving;
    s.push_back("dupe_check=0");
    return s;
  }());
  zip_into(a, "NEW/AGAIN.ZIP");
  // AGAIN.ZIP is already in NEW, so copy_file would throw without overwrite_existing. The byte
  // copy makes it a certain duplicate if the check were on.
  fs::copy_file(a / "DEST" / "FIRST.ZIP", a / "NEW" / "AGAIN.ZIP",
                fs::copy_options::overwrite_existing);
  write_file(a / "NEW" / "FILES.BBS", "AGAIN.ZIP  the program again\r\n");
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(a / "DEST" / "AGAIN.ZIP")) << a.log();
}

TEST(dupes, dupes_rebuild_makes_the_database_again_from_the_areas_and_ends) {
  file_area a;
  a.configure(moving);
  deliver_first(a);
  write_file(a / "DEST" / "NOTE.TXT", "a note\r\n");
  fs::remove(a / "WORK" / "FRLDUPES.DB");
  zip_into(a, "NEW/WAITING.ZIP", "waiting");
  write_file(a / "NEW" / "FILES.BBS", "WAITING.ZIP  not taken up\r\n");

  run_result r = frl_with(a, {"--dupes-rebuild"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("** Ferrolith says Duplicate database D:\\WORK\\FRLDUPES.DB rebuilt: 2 "
                       "files in 1 area **"),
            std::string::npos)
      << r.out;
  // FIRST.ZIP has its members' fingerprint too (unpacked with the configured line), NOTE.TXT none;
  // FILES.BBS is not a file of the area.
  EXPECT_EQ(sql(a, "SELECT name, length(members) FROM files ORDER BY name"),
            "FIRST.ZIP|64\nNOTE.TXT|0\n");
  // No pass: the waiting upload and its line are untouched.
  EXPECT_TRUE(fs::exists(a / "NEW" / "WAITING.ZIP"));
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "WAITING.ZIP  not taken up\r\n");
  EXPECT_TRUE(a.level_directories_empty());
}

TEST(dupes, a_fingerprint_that_could_not_be_made_is_logged_and_made_at_the_next_pass) {
  // The area's archive cannot be unpacked while the ZIP line is broken: its members' fingerprint
  // is missing, and the log and the rebuild say so.
  file_area a;
  std::vector<std::string> broken = moving;
  broken.push_back("p[0][1]=false %2 %1");
  a.configure(broken);
  zip_into(a, "DEST/FIRST.ZIP");
  run_result r = frl_with(a, {"--dupes-rebuild"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("rebuilt: 1 file in 1 area; 1 file could not be fingerprinted (see the "
                       "log), tried again at the next pass **\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(a.log().find("** Ferrolith says Duplicate database: the members of " +
                         (a / "DEST" / "FIRST.ZIP").string() +
                         " could not be fingerprinted; tried again at the next pass **\r\n"
                         "    Cause: false (/usr/bin/false) exited with status 1\r\n"),
            std::string::npos)
      << a.log();

  // The line mended, the next pass makes the fingerprint: the same members packed anew are a
  // re-upload.
  a.configure(moving);
  stage_members(a, "again");
  a.pack({"zip", "-q", "-0", "-X", (a / "NEW" / "AGAIN.ZIP").string(), "HELLO.TXT", "README.TXT"},
         "again");
  write_file(a / "NEW" / "FILES.BBS", "AGAIN.ZIP  the program once more\r\n");
  r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(a / "BAD" / "AGAIN.ZIP")) << a.log();
  EXPECT_EQ(sql(a, "SELECT name, length(members) FROM files ORDER BY name"), "FIRST.ZIP|64\n");
}

// An area's archive whose unpack runs past the time limit, met at the second pass of a list run:
// the log names that archive, not the first pass's last upload.
TEST(dupes, a_fingerprinting_unpack_stopped_at_the_time_limit_is_logged_with_its_file) {
  file_area a;
  a.configure({"list_mode=1", "source_dir=", "destin_dir=", "move_mode=0", "bbs_mode=1",
               "convert_mode=10", "scan_mode=0", "logo_mode=0", "time_limit=1", "p[0][1]=sleep 5"});
  for (const char* d : {"ONE", "TWO"}) fs::create_directories(a / d);
  write_file(a / "FRL.LST", "D:\\ONE\r\nD:\\TWO\r\n");
  write_file(a / "ONE" / "FIRST.TXT", "the first pass's upload\r\n");
  write_file(a / "ONE" / "FILES.BBS", "FIRST.TXT  a text\r\n");
  zip_into(a, "TWO/OLD.ZIP");  // in the area, listed nowhere: fingerprinted by its members
  write_file(a / "TWO" / "FILES.BBS", "");
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string log = a.log();
  const std::string old = (a / "TWO" / "OLD.ZIP").string();
  EXPECT_NE(log.find("** Ferrolith says - " + old +
                     " - sleep ran longer than 1 second and was stopped **\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("FIRST.TXT - sleep"), std::string::npos) << log;
  EXPECT_NE(log.find("** Ferrolith says Duplicate database: the members of " + old +
                     " could not be fingerprinted; tried again at the next pass **\r\n"),
            std::string::npos)
      << log;
}

// The first build of an area of many archives, fingerprinted by workers side by side: the same
// rows as one worker makes (two areas made apart: their archives' bytes carry other times, their
// members are the same), each archive's members too, and nothing left in the work directory.
TEST(dupes, workers_side_by_side_build_the_same_database_as_one) {
  std::string rows[2];
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    file_area a;
    std::vector<std::string> settings = moving;
    settings.push_back("workers=" + std::to_string(workers));
    a.configure(settings);
    for (int i = 0; i < 40; ++i) {
      const std::string n = std::to_string(i);
      a.stage("a" + n + "/PROG.TXT", "program " + n + "\r\n");
      a.pack({"zip", "-q", "-X", (a / "DEST" / ("A" + n + ".ZIP")).string(), "PROG.TXT"}, "a" + n);
    }
    write_file(a / "DEST" / "NOTE.TXT", "a note\r\n");
    write_file(a / "NEW" / "FILES.BBS", "");
    run_result r = frl_with(a, {"--dupes-rebuild"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("rebuilt: 41 files in 1 area"), std::string::npos) << r.out;
    rows[workers == 1 ? 0 : 1] = sql(a, "SELECT name, size, members FROM files ORDER BY name");
    EXPECT_EQ(sql(a, "SELECT count(*) FROM files WHERE length(members) = 64"), "40\n");
    for (const std::string& name : list_dir(a / "WORK"))
      EXPECT_TRUE(!name.starts_with("FRLDUPE") || name.starts_with("FRLDUPES.DB")) << name;
  }
  EXPECT_EQ(rows[0], rows[1]);
}

}  // namespace
}  // namespace frl::testing

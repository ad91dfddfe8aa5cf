/*
 * Checks the platform file calls against a real file system: stamps, attributes, removal, copying,
 * temporary names, searching, free space and starting programs. A test that touches files builds
 * them in its own scratch_dir, makes the call, then mostly looks at the disk through the testing
 * helpers or std::filesystem, so that a wrong answer and a wrong effect both show. Paths are often
 * given in another case or with "\" to go through the case-blind lookup. Two tests change
 * environment variables, which belong to the whole process, and undo that before they finish.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_search.h"
#include "platform/free_space.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "shared/dos_time.h"
#include "testing/test_support.h"

namespace frl::platform {
namespace {

using frl::testing::list_dir;
using frl::testing::read_file;
using frl::testing::scratch_dir;
using frl::testing::set_mtime;
using frl::testing::write_file;
namespace fs = std::filesystem;

TEST(stamps, round_trip_gives_the_dos_time_word) {
  scratch_dir d;
  write_file(d / "A.ZIP", "x");
  std::string p = (d / "A.ZIP").string();
  dos_ftime t{1, 1, 1, 15, 3, 11};  // 2-sec count 1, 01:01, 15 March 1991
  ASSERT_TRUE(write_stamp(p, t.pack()));
  auto s = read_stamp(p);
  ASSERT_TRUE(s);
  // The low word is the time: hour 1 << 11 is 0x0800, minute 1 << 5 is 0x20 and the two-second
  // count is 1, together 0x0821.
  EXPECT_EQ(*s & 0xffff, 0x0821u);  // 01:01:02
  // DOS years count from 1980, so 1991 is 11.
  EXPECT_EQ(dos_ftime::unpack(*s).ft_year, 11u);
  EXPECT_EQ(dos_ftime::unpack(*s).ft_month, 3u);
  EXPECT_EQ(dos_ftime::unpack(*s).ft_day, 15u);
  // Read-only files give their own stamp.
  chmod(p.c_str(), 0444);
  // Setting times takes ownership of the file, not write permission, so this works on mode 0444.
  set_mtime(d / "A.ZIP", 1999, 12, 31, 23, 59, 58);
  EXPECT_EQ(dos_ftime::unpack(*read_stamp(p)).ft_year, 19u);
  EXPECT_FALSE(write_stamp(p, dos_ftime{0, 0, 0, 0, 0, 10}.pack()));  // no valid date
  EXPECT_FALSE(read_stamp((d / "NONE").string()));
}

// The year field counts up from 1980 and cannot hold 1975 (-5), so an older file reads as January
// of year 0 instead of wrapping round to a late year.
TEST(stamps, years_before_1980_clamp) {
  scratch_dir d;
  write_file(d / "OLD", "x");
  set_mtime(d / "OLD", 1975, 6, 1, 12, 0, 0);
  dos_ftime t = dos_ftime::unpack(*read_stamp((d / "OLD").string()));
  EXPECT_EQ(t.ft_year, 0u);
  EXPECT_EQ(t.ft_month, 1u);
}

TEST(attributes, clearing_gives_the_owner_read_and_write_and_passes_links_over) {
  scratch_dir d;
  write_file(d / "RO", "x");
  chmod((d / "RO").c_str(), 0444);
  EXPECT_TRUE(is_read_only((d / "RO").string()));
  dir_search s;
  ASSERT_TRUE(s.find_first(d.str() + "\\RO"));
  // 0x01 is the DOS read-only bit.
  EXPECT_EQ(s.ff_attrib(), 0x01);
  EXPECT_TRUE(s.clear_current_attributes());
  EXPECT_FALSE(is_read_only((d / "RO").string()));
  EXPECT_TRUE(s.clear_current_attributes());  // nothing left to change
  write_file(d / "T", "x");
  chmod((d / "T").c_str(), 0444);
  fs::create_symlink(d / "T", d / "L");
  // The search passes over links and so leaves no entry to clear. The clear has to fail here: a
  // chmod on L would follow the link and change T.
  EXPECT_FALSE(s.find_first(d.str() + "\\L"));
  EXPECT_FALSE(s.clear_current_attributes());
  EXPECT_TRUE(is_read_only((d / "T").string()));
}

TEST(removal, removes_links_themselves_and_whole_directories) {
  scratch_dir d;
  write_file(d / "outside/KEEP", "k");
  write_file(d / "work/sub/deep/F", "f");
  fs::create_directory_symlink(d / "outside", d / "work/DIRLINK");
  fs::create_symlink(d / "outside/KEEP", d / "work/FLINK");
  // The entries are a directory with content, a link to a directory and a link to a file. Were a
  // link followed, KEEP would be gone in the check below.
  for (auto& e : list_directory((d / "work").string()))
    EXPECT_TRUE(remove_entry((d / "work" / e.name).string())) << e.name;
  EXPECT_TRUE(fs::is_empty(d / "work"));
  EXPECT_EQ(read_file(d / "outside/KEEP"), "k");
  EXPECT_FALSE(remove_file((d / "outside").string()));  // not a file
  EXPECT_TRUE(make_directory((d / "NEWDIR").string()));
  EXPECT_FALSE(make_directory((d / "newdir").string()));  // exists, case-blind
  // The name is matched case-blind, so this removes the NEWDIR made above.
  EXPECT_TRUE(remove_directory((d / "newdir").string()));
}

TEST(copy, keeps_the_stamp_and_leaves_no_partial_target) {
  scratch_dir d;
  write_file(d / "SRC/A.ZIP", std::string(200000, 'z'));
  set_mtime(d / "SRC/A.ZIP", 1993, 5, 20, 10, 0, 0);
  fs::create_directory(d / "DST");
  ASSERT_EQ(copy_into_place((d / "SRC/A.ZIP").string(), (d / "DST/A.ZIP").string()),
            copy_outcome::copied);
  EXPECT_EQ(read_file(d / "DST/A.ZIP"), read_file(d / "SRC/A.ZIP"));
  // Without the stamp carried over, the copy would show the time of copying instead of 1993.
  EXPECT_EQ(read_stamp((d / "DST/A.ZIP").string()), read_stamp((d / "SRC/A.ZIP").string()));
  // A source that is not there must not leave an empty target behind.
  EXPECT_EQ(copy_into_place((d / "SRC/NONE").string(), (d / "DST/NONE").string()),
            copy_outcome::failed);
  EXPECT_FALSE(fs::exists(d / "DST/NONE"));
  EXPECT_EQ(copy_into_place((d / "SRC/A.ZIP").string(), (d / "NODIR/A.ZIP").string()),
            copy_outcome::failed);
}

TEST(copy, into_place_replaces_the_target_through_a_temporary_name) {
  scratch_dir d;
  write_file(d / "SRC/A.ZIP", "new");
  write_file(d / "DST/a.zip", "old");  // the target as the host spells it
  const std::string from = (d / "SRC/A.ZIP").string(), to = (d / "DST/A.ZIP").string();
  EXPECT_EQ(copy_into_place(from, to), copy_outcome::copied);
  // The target was given as A.ZIP, yet the bytes land under the host's a.zip. A second spelling or
  // a leftover temporary would raise the entry count above 1.
  EXPECT_EQ(read_file(d / "DST/a.zip"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "DST"), fs::directory_iterator()), 1);
  // SRC/a.zip resolves to the source itself, which must come through with its bytes.
  EXPECT_EQ(copy_into_place(from, (d / "SRC/a.zip").string()), copy_outcome::same_file);
  EXPECT_EQ(read_file(d / "SRC/A.ZIP"), "new");
  write_file(d / "DST/a.zip", "old");
  // The source is missing, so the old target has to survive as it was.
  EXPECT_EQ(copy_into_place((d / "SRC/NONE").string(), to), copy_outcome::failed);
  EXPECT_EQ(read_file(d / "DST/a.zip"), "old");
  EXPECT_EQ(list_dir(d / "DST"), std::vector<std::string>{"a.zip"});  // no temporary left
  EXPECT_EQ(copy_into_place(from, (d / "NODIR/A.ZIP").string()), copy_outcome::failed);
}

TEST(copy, without_replace_a_name_taken_in_any_case_stays_as_it_is) {
  scratch_dir d;
  write_file(d / "SRC/A.ZIP", "new");
  write_file(d / "DST/a.zip", "old");
  const std::string from = (d / "SRC/A.ZIP").string();
  // The last argument, false, forbids replacing. A.ZIP and a.zip count as one name, so the answer
  // is taken, while B.ZIP below is free and gets copied.
  EXPECT_EQ(copy_into_place(from, (d / "DST/A.ZIP").string(), true, false), copy_outcome::taken);
  EXPECT_EQ(read_file(d / "DST/a.zip"), "old");
  EXPECT_EQ(copy_into_place(from, (d / "DST/B.ZIP").string(), true, false), copy_outcome::copied);
  // Upper case sorts before lower case in byte order, hence B.ZIP first.
  EXPECT_EQ(list_dir(d / "DST"), (std::vector<std::string>{"B.ZIP", "a.zip"}));
  // The upload itself is no taken name.
  EXPECT_EQ(copy_into_place(from, (d / "SRC/a.zip").string(), true, false),
            copy_outcome::same_file);
}

TEST(copy, into_a_work_directory_leaves_a_member_of_any_name_alone) {
  // A work directory holds archive members of any name, one like a temporary copy's included.
  scratch_dir d;
  write_file(d / "L1H/IN.ARJ", "repacked");
  write_file(d / "L0W/.FRL-COPY.TMP", "a member");
  // Temporary names carry the process id, so this member comes close to a name the copy could pick
  // for itself.
  write_file(d / "L0W" / (".FRL-" + std::to_string(::getpid()) + "-1.TMP"), "another");
  EXPECT_EQ(copy_into_place((d / "L1H/IN.ARJ").string(), (d / "L0W/IN.ARJ").string(), false),
            copy_outcome::copied);
  EXPECT_EQ(read_file(d / "L0W/IN.ARJ"), "repacked");
  EXPECT_EQ(read_file(d / "L0W/.FRL-COPY.TMP"), "a member");
  // Two members and IN.ARJ: nothing lost and no temporary left.
  EXPECT_EQ(list_dir(d / "L0W").size(), 3u);
}

TEST(temp_file, names_are_hidden_exclusive_and_never_repeat) {
  scratch_dir d;
  auto a = make_temp_file(d.str()), b = make_temp_file(d.str());
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const std::string name(last_component(*a));
  EXPECT_TRUE(is_temp_name(name)) << name;
  EXPECT_EQ(name[0], '.');
  EXPECT_GT(name.size(), 12u);  // longer than any DOS name
  // The process id keeps the names of two processes in one directory apart.
  EXPECT_NE(name.find(std::to_string(::getpid())), std::string::npos);
  // Both files are on disk already, which is what reserves their names.
  EXPECT_EQ(list_dir(d.path()).size(), 2u);
  // Near misses: a foreign name, one without numbers, one without the leading dot and one with
  // another extension.
  for (const char* n : {"FOO.TMP", ".FRL-.TMP", "FRL-1-1.TMP", ".FRL-1-1.TXT"})
    EXPECT_FALSE(is_temp_name(n)) << n;
  EXPECT_FALSE(make_temp_file((d / "missing").string()));
}

TEST(private_directory, is_new_and_ours_alone_under_tmpdir) {
  scratch_dir d;
  const char* was = std::getenv("TMPDIR");
  // The value is copied before setenv, which may invalidate the pointer from getenv; after that,
  // the pointer is only tested for null.
  const std::string kept = was ? was : "";
  ::setenv("TMPDIR", (d.str() + "/").c_str(), 1);
  auto a = make_private_directory("frl-x-"), b = make_private_directory("frl-x-");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(fs::path(*a).parent_path(), d.path());
  EXPECT_TRUE(std::string(last_component(*a)).starts_with("frl-x-"));
  // owner_all is mode 0700: no access for group or others.
  EXPECT_EQ(fs::status(*a).permissions(), fs::perms::owner_all);
  ::setenv("TMPDIR", (d / "missing").c_str(), 1);
  // A TMPDIR that does not exist is a failure; no other place is tried in its stead.
  EXPECT_FALSE(make_private_directory("frl-x-"));
  // A variable that was unset is unset again, since an empty TMPDIR is not the same as none.
  if (was)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(dir_search, regular_visible_files_in_upper_case_byte_order) {
  scratch_dir d;
  // Each file holds its own name, so b.zip is 5 bytes long, the size checked below.
  for (const char* n : {"b.zip", "A.ZIP", "c.txt", ".hidden", "readme"}) write_file(d / n, n);
  fs::create_directory(d / "SUBDIR");
  fs::create_symlink(d / "A.ZIP", d / "LINK.ZIP");
  write_file(d / "averyveryverylongname.zip", "x");  // 25 characters
  // On the host "\" is an ordinary character, so this is one file name. Read as a path it would
  // climb out through "..".
  write_file(d / "S\\..\\X.ZIP", "x");               // a path once taken apart
  dir_search s;
  std::vector<std::string> names;
  for (bool ok = s.find_first(d.str() + "\\*.*"); ok; ok = s.find_next())
    names.push_back(s.ff_name());
  EXPECT_EQ(names, (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.TXT", "README"}));
  // Only the regular files whose names cannot be handed on are listed here; the hidden file, the
  // directory and the link are left out silently.
  EXPECT_EQ(s.passed_over(),
            (std::vector<std::string>{"S\\..\\X.ZIP", "averyveryverylongname.zip"}));
  ASSERT_TRUE(s.find_first(d.str() + "/B.ZIP"));
  EXPECT_EQ(s.ff_name(), "B.ZIP");
  EXPECT_EQ(s.ff_fsize(), 5u);
  EXPECT_FALSE(s.find_first(d.str() + "/LINK.ZIP"));
  EXPECT_FALSE(s.find_first(d.str() + "/none/*.*"));
}

// A name without wildcards finds the same files in the same order, whether it is spelt as the
// host has it (looked at directly) or not (found by listing the directory).
TEST(dir_search, one_name_finds_every_spelling_in_order) {
  scratch_dir d;
  // Sizes 1, 2 and 3 tell the files apart, since all are reported as ONE.ZIP. The host must be
  // case-sensitive, or the three writes would hit one file.
  write_file(d / "ONE.ZIP", "1");
  write_file(d / "One.Zip", "22");
  write_file(d / "one.zip", "333");
  chmod((d / "ONE.ZIP").c_str(), 0444);
  auto found = [&](const std::string& name) {
    std::vector<std::pair<std::string, std::uint64_t>> v;
    dir_search s;
    for (bool ok = s.find_first(d.str() + "\\" + name); ok; ok = s.find_next())
      v.emplace_back(s.ff_name(), s.ff_fsize());
    return v;
  };
  const std::vector<std::pair<std::string, std::uint64_t>> all{
      {"ONE.ZIP", 1}, {"ONE.ZIP", 2}, {"ONE.ZIP", 3}};
  EXPECT_EQ(found("ONE.ZIP"), all);
  EXPECT_EQ(found("one.zip"), all);
  // With the exact spelling gone, the same name has to be found by listing the directory.
  fs::remove(d / "ONE.ZIP");
  EXPECT_EQ(found("ONE.ZIP"),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"ONE.ZIP", 2}, {"ONE.ZIP", 3}}));
  write_file(d / ".HIDDEN", "h");
  fs::create_directory(d / "SUB.ZIP");
  fs::create_symlink(d / "one.zip", d / "LINK.ZIP");
  // Asking for them by their exact names does not bring hidden files, directories or links in.
  for (const char* name : {".HIDDEN", "SUB.ZIP", "LINK.ZIP"}) EXPECT_TRUE(found(name).empty());
}

TEST(dos_match, wildcards_as_dos_reads_them) {
  // "*.*" also takes a name without a dot, and FOO.* below takes FOO with no extension.
  EXPECT_TRUE(dos_match("*.*", "README"));
  EXPECT_TRUE(dos_match("*.ZIP", "foo.zip"));
  // The extension has to match to its end: the X is left over.
  EXPECT_FALSE(dos_match("*.ZIP", "FOO.ZIPX"));
  EXPECT_TRUE(dos_match("FOO.*", "FOO"));
  EXPECT_TRUE(dos_match("F?O.ZIP", "FOO.ZIP"));
  EXPECT_FALSE(dos_match("FILES.BBS", "FILES.BAK"));
}

TEST(free_space, measures_the_directory_or_its_drive) {
  scratch_dir d;
  statvfs_free_space fs_real;
  // None of these directories exist, so the query climbs three levels to the scratch directory.
  auto here = fs_real.query(d.str() + "/not/made/yet");
  ASSERT_TRUE(here);
  EXPECT_GT(here->bytes(), 0u);
  setenv("FRL_DRIVE_W", d.str().c_str(), 1);
  // Only the drive's mapped directory is measured, so WORK need not exist.
  EXPECT_TRUE(fs_real.query("W:\\WORK"));
  unsetenv("FRL_DRIVE_W");
  EXPECT_FALSE(fs_real.query("W:\\WORK"));
  fixed_free_space fixed(199999);
  EXPECT_EQ(fixed.query("X:")->bytes(), 199999u);
}

TEST(run_program, exit_status_and_start_failures) {
  scratch_dir d;
  EXPECT_EQ(run_program({"true"}), 0);
  EXPECT_EQ(run_program({"sh", "-c", "exit 7"}), 7);
  // The shell kills itself with signal 9; death by a signal is reported as 128 plus its number,
  // here 137.
  EXPECT_EQ(run_program({"sh", "-c", "kill -9 $$"}), 128 + 9);
  // -1 means the program did not start, a value outside the exit statuses 0 to 255.
  EXPECT_EQ(run_program({"no-such-program-anywhere"}), -1);
  EXPECT_EQ(run_program({""}), -1);
  EXPECT_EQ(run_program({}), -1);
  // A start failure is told from a program that itself exits 127.
  EXPECT_EQ(run_program({"sh", "-c", "exit 127"}), 127);
  EXPECT_EQ(run_program({"true"}, (d / "no-such-dir").string()), -1);
  write_file(d / "not-executable", "#!/bin/sh\n");
  EXPECT_EQ(run_program({(d / "not-executable").string()}), -1);
  EXPECT_EQ(run_program({"sh", "-c", "pwd > out"}, d.str()), 0);
  // pwd may print the path with links resolved, so it is compared with the canonical one.
  EXPECT_EQ(read_file(d / "out"), fs::canonical(d.path()).string() + "\n");
  // Words reach the program as they are: no shell sees them.
  EXPECT_EQ(run_program({"sh", "-c", "printf '%s' \"$1\" > arg", "sh", "a b;$(x)"}, d.str()), 0);
  EXPECT_EQ(read_file(d / "arg"), "a b;$(x)");
}

}  // namespace
}  // namespace frl::platform

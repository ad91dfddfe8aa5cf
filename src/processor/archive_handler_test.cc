#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "processor/chain_test_support.h"

namespace frl {
namespace {

namespace fs = std::filesystem;
using testing::arj_type, testing::lzh_type, testing::zip_type, testing::tst_type,
    testing::sevenz_type;
using testing::chain_rig;
using testing::env_var;
using testing::list_dir;
using testing::read_file;
using testing::write_file;

// Runs a program (found along PATH) in cwd; the test fails when it does not succeed.
void run_ok(const std::vector<std::string>& argv, const fs::path& cwd) {
  auto r = testing::run(argv, cwd);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.out << r.err;
}

// Every entry below dir: relative name -> contents ("/" for a directory).
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> t;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it)
    t[fs::relative(it->path(), dir).string()] = it->is_directory() ? "/" : read_file(it->path());
  return t;
}

// Unpacks an archive with a real archiver into a fresh directory and returns what it held.
std::map<std::string, std::string> members(const fs::path& archive, const fs::path& scratch) {
  fs::path out = scratch / ("unpacked-" + archive.filename().string());
  fs::create_directories(out);
  std::string ext = archive.extension().string();
  if (ext == ".ZIP")
    run_ok({"unzip", "-qq", "-o", archive.string(), "-d", out.string()}, out);
  else if (ext == ".ARJ")
    run_ok({"arj", "x", "-y", archive.string(), out.string()}, out);
  else if (ext == ".LZH" || ext == ".7Z")
    run_ok({"7z", "x", "-y", "-bso0", "-bsp0", "-o" + out.string(), archive.string()}, out);
  else if (ext == ".ARC")
    run_ok({"arc", "xo", archive.string()}, out);  // into the current directory
  else
    run_ok({"testarc", "x", archive.string(), out.string()}, out);
  return tree(out);
}

// The member paths an archive stores, as 7z lists them (ZIP, ARJ, LZH and 7Z).
std::vector<std::string> stored_paths(const fs::path& archive) {
  auto r = testing::run({"7z", "l", "-slt", archive.string()}, archive.parent_path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> paths;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Path = ")) paths.push_back(line.substr(7));
  if (!paths.empty()) paths.erase(paths.begin());  // the archive itself
  return paths;
}

// Makes ARCHIVE (its type by its extension) from the files of `files` (name -> contents), laid
// out in a fresh directory first.
void make_archive(const fs::path& archive, const std::map<std::string, std::string>& files) {
  fs::path src = archive.parent_path() / (".src-" + archive.filename().string());
  fs::remove_all(src);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    write_file(src / name, bytes);
    std::string top = fs::path(name).begin()->string();
    if (std::find(names.begin(), names.end(), top) == names.end()) names.push_back(top);
  }
  std::string a = archive.string(), ext = archive.extension().string();
  // As plain names, never options or list files ("-x", "@L", "!L"); lha takes every word after
  // the archive as a name, and stores it as written.
  if (ext != ".LZH")
    for (std::string& n : names) n = "./" + n;
  std::vector<std::string> argv;
  if (ext == ".ZIP")
    argv = {"zip", "-q", "-r", a};
  else if (ext == ".ARJ")
    argv = {"arj", "a", "-r", "-y", a};
  else if (ext == ".LZH")
    argv = {"lha", "aq", a};
  else if (ext == ".7Z")
    argv = {"7z", "a", "-t7z", "-y", "-bso0", "-bsp0", a};
  else if (ext == ".ARC")
    argv = {"arc", "a", a};
  else
    argv = {"testarc", "a", a};
  argv.insert(argv.end(), names.begin(), names.end());
  run_ok(argv, src);
  fs::remove_all(src);
}

struct handler_rig : chain_rig {
  handler_rig() {
    testing::use_archivers(p.config);
    p.config.move_mode = 1;
    p.move_file = 1;
    p.convert_file = no_type;
  }
  void convert_to(int type) {
    p.config.convert_mode = static_cast<std::int16_t>(type);
    p.convert_file = type;
  }
  // The upload as the pass hands it on: examined at level 0, then given to the handler.
  void process(const std::string& name) {
    p.level = 0;
    p.readback = 0;
    p.source_path.assign("D:\\NEW");
    p.old_name[0].assign(name);
    p.file_data();
    p.handler();
  }
  bool level_dirs_empty() const {
    for (int l = 0; l < levels; ++l)
      if (!list_dir(work(l)).empty() || !list_dir(hold(l)).empty()) return false;
    return true;
  }
};

// ---- The routines one by one ----

TEST(archive_handler, unpack_keeps_the_upload_and_removes_an_unpacked_nested_archive) {
  handler_rig r;
  r.convert_to(arj_type);
  make_archive(r.dir / "NEW" / "FOO.ZIP", {{"README.TXT", "read me"}, {"DOC/A.TXT", "a"}});
  r.p.level = 0;
  r.p.work_type = zip_type;
  r.p.old_name[0].assign("FOO.ZIP");
  r.p.unpack();
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(tree(r.work(0)), (std::map<std::string, std::string>{
                                 {"README.TXT", "read me"}, {"DOC", "/"}, {"DOC/A.TXT", "a"}}));
  EXPECT_TRUE(testing::exists(r.dir / "NEW" / "FOO.ZIP"));  // only delivery removes it

  make_archive(r.work(0) / "IN.LZH", {{"INNER.TXT", "inner"}});
  r.p.level = 1;
  r.p.work_type = lzh_type;
  r.p.old_name[1].assign("IN.LZH");
  r.p.unpack();
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(tree(r.work(1)), (std::map<std::string, std::string>{{"INNER.TXT", "inner"}}));
  EXPECT_FALSE(testing::exists(r.work(0) / "IN.LZH"));
  EXPECT_EQ(r.log(), "");
}

TEST(archive_handler, unpack_removes_links_pipes_and_sockets_and_logs_them) {
  handler_rig r;
  write_file(r.dir / "SECRET", "outside");
  fs::path src = r.dir / "SRC";
  write_file(src / "A.TXT", "a");
  fs::create_symlink(r.dir / "SECRET", src / "LINK");
  fs::create_directories(src / "SUB");
  fs::create_directory_symlink(r.dir.path(), src / "SUB" / "UP");
  ASSERT_EQ(mkfifo((src / "SUB" / "PIPE").c_str(), 0600), 0);
  run_ok({"testarc", "a", (r.dir / "NEW" / "FOO.TST").string(), "A.TXT", "LINK", "SUB"}, src);

  r.p.level = 0;
  r.p.work_type = tst_type;
  r.p.old_name[0].assign("FOO.TST");
  r.p.unpack();
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(tree(r.work(0)), (std::map<std::string, std::string>{{"A.TXT", "a"}, {"SUB", "/"}}));
  EXPECT_EQ(read_file(r.dir / "SECRET"), "outside");
  EXPECT_EQ(r.log(),
            "** Ferrolith says - FOO.TST - LINK removed, not a regular file **\n"
            "** Ferrolith says - FOO.TST - SUB/PIPE removed, not a regular file **\n"
            "** Ferrolith says - FOO.TST - SUB/UP removed, not a regular file **\n");
}

TEST(archive_handler, archiver_errors_are_logged_with_the_upload_name) {
  struct {
    bool packing;
    int level;
    std::string line;
  } cases[] = {
      {false, 0, "** Ferrolith says - FOO.TST Triggered Compression error **\n"},
      {false, 2,
       "** Ferrolith says - FOO.TST (deep error, program lost)  Triggered Compression "
       "error **\n"},
      {true, 0,
       "** Ferrolith says - FOO.TST (deep error, program lost)  Triggered Compression "
       "error **\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.level);
    handler_rig r;
    r.convert_to(tst_type);
    make_archive(r.dir / "NEW" / "FOO.TST", {{"A.TXT", "a"}});
    fs::copy_file(r.dir / "NEW" / "FOO.TST", r.work(1) / "IN.TST");
    env_var fail("FRL_TESTARC_FAIL", "*:*:3");
    r.p.old_name[0].assign("FOO.TST");
    r.p.new_name[0].assign("FOO.TST");
    r.p.old_name[2].assign("IN.TST");
    r.p.work_type = tst_type;
    r.p.level = k.level;
    if (k.packing)
      r.p.pack();
    else
      r.p.unpack();
    EXPECT_EQ(r.p.readback, 3);
    // The message, then the archiver named with where it was found and how it ended.
    const std::string log = r.log();
    EXPECT_TRUE(log.starts_with(k.line + "    Cause: testarc (/")) << log;
    EXPECT_TRUE(log.ends_with("/testarc) exited with status 3\n")) << log;
  }
}

TEST(archive_handler, pack_repacks_a_level_with_its_member_names) {
  handler_rig r;
  r.convert_to(zip_type);
  write_file(r.work(1) / "A.TXT", "a");
  write_file(r.work(1) / "-dash", "d");
  write_file(r.work(1) / ".hidden", "h");
  write_file(r.work(1) / "SUB" / "B.TXT", "b");
  r.p.level = 1;
  r.p.new_name[1].assign("IN.ZIP");
  r.p.pack();
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(
      members(r.hold(1) / "IN.ZIP", r.dir.path()),
      (std::map<std::string, std::string>{
          {"A.TXT", "a"}, {"-dash", "d"}, {".hidden", "h"}, {"SUB", "/"}, {"SUB/B.TXT", "b"}}));
}

TEST(archive_handler, clearing_empties_every_level_directory_completely) {
  handler_rig r;
  write_file(r.dir / "SECRET", "outside");
  for (int l = 0; l < levels; ++l) {
    for (const fs::path& d : {r.work(l), r.hold(l)}) {
      write_file(d / "A.TXT", "a");
      write_file(d / ".HIDDEN", "h");
      write_file(d / "SUB" / "B.TXT", "b");
      fs::create_symlink(r.dir / "SECRET", d / "LINK");
      chmod((d / "A.TXT").c_str(), 0444);
    }
  }
  r.p.level = 3;
  r.p.clear_work();
  EXPECT_TRUE(list_dir(r.work(3)).empty());
  EXPECT_FALSE(list_dir(r.work(2)).empty());
  r.p.clear_hold();  // the hold directory one level below
  EXPECT_TRUE(list_dir(r.hold(4)).empty());
  EXPECT_FALSE(list_dir(r.hold(3)).empty());
  r.p.level = 4;
  r.p.clear_hold();  // none below the deepest level
  r.p.clear_all();
  EXPECT_EQ(r.p.level, 4);
  EXPECT_TRUE(r.level_dirs_empty());
  EXPECT_EQ(read_file(r.dir / "SECRET"), "outside");
}

TEST(archive_handler, check_work_counts_the_archives_and_picks_the_last_one_found) {
  handler_rig r;
  r.convert_to(arj_type);
  write_file(r.work(0) / "a.zip", "x");
  write_file(r.work(0) / "B.LZH", "x");
  write_file(r.work(0) / "README.TXT", "x");
  write_file(r.work(0) / ".HIDDEN.ZIP", "x");
  chmod((r.work(0) / "a.zip").c_str(), 0444);
  r.p.level = 0;
  r.p.original_type = zip_type;
  r.p.check_work();
  EXPECT_EQ(r.p.found, 1);
  EXPECT_EQ(r.p.count[0], 2);
  EXPECT_EQ(r.p.copy_deep, 1);
  EXPECT_EQ(r.p.old_name[1].str(), "B.LZH");
  EXPECT_EQ(r.p.new_name[1].str(), "B.ARJ");
  EXPECT_EQ(r.p.work_type, lzh_type);
  EXPECT_EQ(r.p.original_type, zip_type);
  EXPECT_EQ(r.p.level, 0);
  struct stat st;
  ASSERT_EQ(stat((r.work(0) / "a.zip").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);

  fs::remove(r.work(0) / "a.zip");
  fs::remove(r.work(0) / "B.LZH");
  r.p.check_work();
  EXPECT_EQ(r.p.found, 0);
  EXPECT_EQ(r.p.count[0], 0);
  EXPECT_EQ(r.p.work_type, no_type);
}

// ---- Whole files through the handler, with real archivers ----

using tree_t = std::map<std::string, std::string>;

// A ZIP upload FOO.ZIP holding a text file and IN.LZH, which holds one text file.
void make_foo_zip(handler_rig& r) {
  make_archive(r.dir / "IN.LZH", {{"INNER.TXT", "inner text"}});
  make_archive(r.dir / "NEW" / "FOO.ZIP",
               {{"README.TXT", "read me"}, {"IN.LZH", read_file(r.dir / "IN.LZH")}});
  fs::remove(r.dir / "IN.LZH");
}

void expect_state_between_files(const handler_rig& r) {
  EXPECT_EQ(r.p.level, 0);
  EXPECT_EQ(r.p.count, (std::array<int, levels>{}));
  EXPECT_TRUE(r.level_dirs_empty());
}

TEST(archive_handler, an_upload_with_a_nested_archive_is_converted_level_by_level) {
  handler_rig r;
  r.convert_to(arj_type);
  make_foo_zip(r);
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(list_dir(r.dir / "DEST"), std::vector<std::string>{"FOO.ARJ"});
  EXPECT_TRUE(list_dir(r.dir / "NEW").empty());  // delivered, so the upload is gone
  auto outer = members(r.dir / "DEST" / "FOO.ARJ", r.dir.path());
  EXPECT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer["README.TXT"], "read me");
  ASSERT_TRUE(outer.count("IN.ARJ"));
  write_file(r.dir / "IN.ARJ", outer["IN.ARJ"]);
  EXPECT_EQ(members(r.dir / "IN.ARJ", r.dir.path()), (tree_t{{"INNER.TXT", "inner text"}}));
  expect_state_between_files(r);
  EXPECT_EQ(r.p.copy_deep, 0);
  EXPECT_EQ(r.log(), "");
}

TEST(archive_handler, two_nested_archives_are_done_last_found_first_and_repacked_together) {
  handler_rig r;
  r.convert_to(tst_type);
  env_var trace("FRL_TESTARC_TRACE", (r.dir / "TRACE").string());
  make_archive(r.dir / "A.ZIP", {{"A.TXT", "a"}});
  make_archive(r.dir / "B.LZH", {{"B.TXT", "b"}});
  make_archive(r.dir / "NEW" / "FOO.ZIP",
               {{"A.ZIP", read_file(r.dir / "A.ZIP")}, {"B.LZH", read_file(r.dir / "B.LZH")}});
  fs::remove(r.dir / "TRACE");
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  // Each pack ("a"), and the unpack ("x") that checks what it packed, in its check directory.
  auto runs = testing::read_lines(r.dir / "TRACE");
  ASSERT_EQ(runs.size(), 6u);
  const char* const archives[] = {"L1H/B.TST ", "L1H/A.TST ", "L0H/FOO.TST "};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(runs[2 * i].starts_with("a ")) << runs[2 * i];
    EXPECT_NE(runs[2 * i].find(archives[i]), std::string::npos) << runs[2 * i];
    EXPECT_TRUE(runs[2 * i + 1].starts_with("x ")) << runs[2 * i + 1];
    EXPECT_NE(runs[2 * i + 1].find(archives[i]), std::string::npos) << runs[2 * i + 1];
    EXPECT_TRUE(runs[2 * i + 1].ends_with("H/CHECK")) << runs[2 * i + 1];
  }
  auto outer = members(r.dir / "DEST" / "FOO.TST", r.dir.path());
  ASSERT_EQ(outer.size(), 2u);
  write_file(r.dir / "A.TST", outer["A.TST"]);
  write_file(r.dir / "B.TST", outer["B.TST"]);
  EXPECT_EQ(members(r.dir / "A.TST", r.dir.path()), (tree_t{{"A.TXT", "a"}}));
  EXPECT_EQ(members(r.dir / "B.TST", r.dir.path()), (tree_t{{"B.TXT", "b"}}));
  expect_state_between_files(r);
}

TEST(archive_handler, nested_archives_with_archives_of_their_own_keep_their_own_members) {
  handler_rig r;
  r.convert_to(tst_type);
  make_archive(r.dir / "AA.ZIP", {{"AA.TXT", "aa"}});
  make_archive(r.dir / "BB.ZIP", {{"BB.TXT", "bb"}});
  make_archive(r.dir / "A.ZIP", {{"AA.ZIP", read_file(r.dir / "AA.ZIP")}});
  make_archive(r.dir / "B.ZIP", {{"BB.ZIP", read_file(r.dir / "BB.ZIP")}});
  make_archive(r.dir / "NEW" / "FOO.ZIP",
               {{"A.ZIP", read_file(r.dir / "A.ZIP")}, {"B.ZIP", read_file(r.dir / "B.ZIP")}});
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  auto outer = members(r.dir / "DEST" / "FOO.TST", r.dir.path());
  ASSERT_EQ(outer.size(), 2u);
  for (std::string n : {"A", "B"}) {
    write_file(r.dir / (n + ".TST"), outer[n + ".TST"]);
    auto middle = members(r.dir / (n + ".TST"), r.dir.path());
    ASSERT_EQ(middle.size(), 1u) << n;
    std::string inner = n + n + ".TST";
    write_file(r.dir / inner, middle[inner]);
    std::string text = n == "A" ? "aa" : "bb";
    EXPECT_EQ(members(r.dir / inner, r.dir.path()), (tree_t{{n + n + ".TXT", text}}));
  }
  expect_state_between_files(r);
}

TEST(archive_handler, names_longer_than_dos_names_keep_their_whole_base_when_converted) {
  // Two members that differ only after their tenth character stay two archives.
  handler_rig r;
  r.convert_to(tst_type);
  make_archive(r.dir / "LONGMEMBERNAME1.ZIP", {{"ONE.TXT", "1"}});
  make_archive(r.dir / "LONGMEMBERNAME2.ZIP", {{"TWO.TXT", "2"}});
  make_archive(r.dir / "NEW" / "LONGUPLOADNAME.ZIP",
               {{"LONGMEMBERNAME1.ZIP", read_file(r.dir / "LONGMEMBERNAME1.ZIP")},
                {"LONGMEMBERNAME2.ZIP", read_file(r.dir / "LONGMEMBERNAME2.ZIP")}});
  r.process("LONGUPLOADNAME.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(list_dir(r.dir / "DEST"), std::vector<std::string>{"LONGUPLOADNAME.TST"});
  auto outer = members(r.dir / "DEST" / "LONGUPLOADNAME.TST", r.dir.path());
  ASSERT_EQ(outer.size(), 2u);
  for (std::string n : {"1", "2"}) {
    std::string member = "LONGMEMBERNAME" + n + ".TST";
    ASSERT_TRUE(outer.count(member)) << member;
    write_file(r.dir / member, outer[member]);
    EXPECT_EQ(members(r.dir / member, r.dir.path()).size(), 1u) << member;
  }
  expect_state_between_files(r);
}

TEST(archive_handler, a_converted_name_that_would_not_fit_is_never_cut) {
  // 19 characters with a two-letter extension become 20 with a three-letter one.
  const std::string long7z = "ABCDEFGHIJKLMNOP.7Z";
  handler_rig r;
  r.convert_to(tst_type);
  make_archive(r.dir / "NEW" / long7z, {{"A.TXT", "a"}});
  r.process(long7z);  // the upload: passed over, left where it is
  EXPECT_EQ(r.p.found, 0);
  EXPECT_EQ(list_dir(r.dir / "NEW"), std::vector<std::string>{long7z});
  EXPECT_NE(r.log().find(long7z + " - Converted name too long, passed over **"), std::string::npos);

  fs::rename(r.dir / "NEW" / long7z, r.dir / long7z);
  make_archive(r.dir / "NEW" / "FOO.ZIP", {{long7z, read_file(r.dir / long7z)}});
  r.process("FOO.ZIP");  // a member: the upload fails and goes to the bad files
  EXPECT_EQ(r.p.readback, 1);
  EXPECT_EQ(list_dir(r.dir / "BAD"), std::vector<std::string>{"FOO.ZIP"});
  EXPECT_NE(r.log().find("FOO.ZIP - " + long7z + " Converted name too long **"), std::string::npos);
  expect_state_between_files(r);
}

TEST(archive_handler, a_member_name_holding_backslashes_reaches_nothing_outside_its_level) {
  // With the work directory at the root of a drive, the member "A\..\..\NEW\V.ZIP" beside a
  // directory A would name another caller's upload in the source directory, once the name is
  // taken for a path.
  handler_rig r;
  r.convert_to(tst_type);
  for (int l = 0; l < levels; ++l) {
    std::string n = std::to_string(l);
    r.p.work_path[l].assign("D:\\L" + n + "W");
    r.p.hold_path[l].assign("D:\\L" + n + "H");
    fs::create_directories(r.dir / ("L" + n + "W"));
    fs::create_directories(r.dir / ("L" + n + "H"));
  }
  make_archive(r.dir / "NEW" / "V.ZIP", {{"SECRET.TXT", "another caller's"}});
  const std::string victim = read_file(r.dir / "NEW" / "V.ZIP");
  make_archive(r.dir / "NEW" / "FOO.ZIP",
               {{"A/K.TXT", "k"}, {"A\\..\\..\\NEW\\V.ZIP", "not an archive"}});
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(read_file(r.dir / "NEW" / "V.ZIP"), victim);
  auto outer = members(r.dir / "DEST" / "FOO.TST", r.dir.path());
  EXPECT_EQ(outer["A\\..\\..\\NEW\\V.ZIP"], "not an archive");  // an ordinary member
  EXPECT_EQ(outer.count("V.TST"), 0u);
}

TEST(archive_handler, native_level_directory_paths_work_like_dos_ones) {
  handler_rig r;
  r.convert_to(arj_type);
  make_foo_zip(r);
  for (int l = 0; l < levels; ++l) {
    r.p.work_path[l].assign(r.work(l).string());
    r.p.hold_path[l].assign(r.hold(l).string());
  }
  set_field_text(r.p.config.source_dir, (r.dir / "NEW").string());
  set_field_text(r.p.config.bad_dir, (r.dir / "BAD").string());
  r.p.destin_path.assign((r.dir / "DEST").string());
  r.p.level = 0;
  r.p.readback = 0;
  r.p.source_path.assign((r.dir / "NEW").string());
  r.p.old_name[0].assign("FOO.ZIP");
  r.p.file_data();
  r.p.handler();
  EXPECT_EQ(r.p.readback, 0) << r.log();
  auto outer = members(r.dir / "DEST" / "FOO.ARJ", r.dir.path());
  EXPECT_EQ(outer.size(), 2u);
  EXPECT_TRUE(outer.count("IN.ARJ"));
  expect_state_between_files(r);
}

TEST(archive_handler, a_nested_archive_whose_converted_name_another_member_has_fails) {
  // IN.ZIP would come back as IN.ARJ over the member IN.ARJ: nothing of the upload is lost, it
  // goes to the bad files whole.
  handler_rig r;
  r.convert_to(arj_type);
  make_archive(r.dir / "IN.ZIP", {{"Z.TXT", "from the zip"}});
  make_archive(r.dir / "IN.ARJ", {{"A.TXT", "from the arj"}});
  make_archive(r.dir / "NEW" / "FOO.ZIP",
               {{"IN.ZIP", read_file(r.dir / "IN.ZIP")}, {"IN.ARJ", read_file(r.dir / "IN.ARJ")}});
  const std::string upload = read_file(r.dir / "NEW" / "FOO.ZIP");
  r.process("FOO.ZIP");
  EXPECT_NE(r.p.readback, 0);
  EXPECT_EQ(read_file(r.dir / "BAD" / "FOO.ZIP"), upload);
  EXPECT_TRUE(list_dir(r.dir / "DEST").empty());
  EXPECT_NE(r.log().find("** Ferrolith says - FOO.ZIP - IN.ZIP would become IN.ARJ, the name of "
                         "another member **\n"),
            std::string::npos)
      << r.log();
  expect_state_between_files(r);
}

TEST(archive_handler, a_chain_of_six_archives_is_unpacked_down_to_level_four) {
  handler_rig r;
  r.convert_to(arj_type);
  // L5.ZIP inside L4.ZIP inside ... inside FOO.ZIP, each with a text file of its own.
  make_archive(r.dir / "L5.ZIP", {{"T5.TXT", "5"}});
  for (int n = 4; n >= 0; --n) {
    std::string inner = "L" + std::to_string(n + 1) + ".ZIP";
    fs::path archive =
        n == 0 ? r.dir / "NEW" / "FOO.ZIP" : r.dir / ("L" + std::to_string(n) + ".ZIP");
    make_archive(archive, {{"T" + std::to_string(n) + ".TXT", std::to_string(n)},
                           {inner, read_file(r.dir / inner)}});
    fs::remove(r.dir / inner);
  }
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  fs::path archive = r.dir / "DEST" / "FOO.ARJ";
  for (int n = 0; n <= 4; ++n) {
    SCOPED_TRACE(n);
    auto t = members(archive, r.dir.path());
    std::string inner = "L" + std::to_string(n + 1) + (n < 4 ? ".ARJ" : ".ZIP");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t["T" + std::to_string(n) + ".TXT"], std::to_string(n));
    ASSERT_TRUE(t.count(inner));  // the sixth stays packed under its own name
    archive = r.dir / inner;
    write_file(archive, t[inner]);
  }
  EXPECT_EQ(members(archive, r.dir.path()), (tree_t{{"T5.TXT", "5"}}));
  expect_state_between_files(r);
}

// The SCAN adapter with a signature database made here: the contents "SIGNED" are a find.
struct scanning_rig : handler_rig {
  env_var db{"FRL_SCAN_DB", (dir / "TEST.HDB").string()};
  scanning_rig() {
    write_file(dir / "SIG.TXT", "SIGNED\n");
    auto r = testing::run({"sigtool", "--md5", (dir / "SIG.TXT").string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    write_file(dir / "TEST.HDB", r.out);
    fs::remove(dir / "SIG.TXT");
    p.config.scan_mode = 1;
  }
  // FOO.ZIP > L1.TST > L2.TST > the contents of level 2. The scanner cannot look into the test
  // archiver's format, so a find in level 2 shows only once level 2 is unpacked.
  void make_upload(const std::string& level2_text) {
    make_archive(dir / "L2.TST", {{"DEEP.TXT", level2_text}});
    make_archive(dir / "L1.TST", {{"L2.TST", read_file(dir / "L2.TST")}});
    make_archive(dir / "NEW" / "FOO.ZIP", {{"L1.TST", read_file(dir / "L1.TST")}});
    fs::remove(dir / "L1.TST");
    fs::remove(dir / "L2.TST");
  }
  // BBS mode: the upload's line is desc, the receiving list DEST\FILES.BBS.
  void process_line(const std::string& line) {
    p.config.bbs_mode = 1;
    p.destbbs.open("D:\\DEST\\FILES.BBS", "a");
    p.desc.assign(line);
    p.level = 0;
    p.readback = 0;
    p.source_path.assign("D:\\NEW");
    p.file_data();
    p.handler();
    p.destbbs.close();
  }
};

TEST(archive_handler, without_conversion_every_level_is_scanned_and_the_upload_moves_unchanged) {
  scanning_rig r;
  r.make_upload("clean");
  std::string upload = read_file(r.dir / "NEW" / "FOO.ZIP");
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0) << r.log();
  EXPECT_EQ(read_file(r.dir / "DEST" / "FOO.ZIP"), upload);
  EXPECT_TRUE(list_dir(r.dir / "NEW").empty());
  expect_state_between_files(r);

  // The same upload with the signature at level 2 fails: so level 2 was scanned.
  r.make_upload("SIGNED\n");
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 1);
  EXPECT_TRUE(testing::exists(r.dir / "BAD" / "FOO.ZIP"));
  EXPECT_EQ(r.log(),
            "** Ferrolith says - FOO.ZIP (deep error, program lost)  Triggered VIRUS Detector "
            "WARNING!!!!! **\n    Cause: SCAN found SIG.TXT.UNOFFICIAL in DEEP.TXT\n");
  expect_state_between_files(r);
}

TEST(archive_handler, a_find_at_level_two_sends_the_upload_and_its_line_to_the_bad_files) {
  scanning_rig r;
  r.convert_to(arj_type);
  r.make_upload("SIGNED\n");
  std::string upload = read_file(r.dir / "NEW" / "FOO.ZIP");
  r.process_line("FOO.ZIP  A nested upload\n");
  EXPECT_EQ(r.p.readback, 1);
  EXPECT_EQ(read_file(r.dir / "BAD" / "FOO.ZIP"), upload);
  EXPECT_FALSE(testing::exists(r.dir / "NEW" / "FOO.ZIP"));
  EXPECT_EQ(read_file(r.dir / "BAD" / "FILES.BBS"), "FOO.ZIP  A nested upload\r\n");
  EXPECT_EQ(read_file(r.dir / "DEST" / "FILES.BBS"), "");
  EXPECT_TRUE(list_dir(r.dir / "DEST").size() == 1);  // FILES.BBS only
  EXPECT_EQ(r.log(),
            "** Ferrolith says - FOO.ZIP (deep error, program lost)  Triggered VIRUS Detector "
            "WARNING!!!!! **\n    Cause: SCAN found SIG.TXT.UNOFFICIAL in DEEP.TXT\n");
  expect_state_between_files(r);
}

TEST(archive_handler, a_failed_repack_sends_the_upload_and_its_line_to_the_bad_files) {
  scanning_rig r;
  r.p.config.scan_mode = 0;
  r.convert_to(tst_type);
  r.make_upload("clean");
  env_var fail("FRL_TESTARC_FAIL", "a:L1:4");
  r.process_line("FOO.ZIP  Repacking fails\n");
  EXPECT_EQ(r.p.readback, 4);
  EXPECT_TRUE(testing::exists(r.dir / "BAD" / "FOO.ZIP"));
  EXPECT_TRUE(list_dir(r.dir / "NEW").empty());
  EXPECT_EQ(read_file(r.dir / "BAD" / "FILES.BBS"), "FOO.ZIP  Repacking fails\r\n");
  EXPECT_TRUE(r.log().starts_with(
      "** Ferrolith says - FOO.ZIP (deep error, program lost)  Triggered Compression error "
      "**\n    Cause: testarc ("))
      << r.log();
  EXPECT_TRUE(r.log().ends_with(") exited with status 4\n")) << r.log();
  expect_state_between_files(r);
}

TEST(archive_handler, a_failed_logo_step_sends_the_upload_and_its_line_to_the_bad_files_once) {
  scanning_rig r;
  r.p.config.scan_mode = 0;
  r.p.config.logo_mode = 1;
  r.convert_to(tst_type);
  set_field_text(r.p.config.p[tst_type][2], "argdump %2 %3");
  env_var status("FRL_ARGDUMP_STATUS", "3");
  r.make_upload("clean");
  r.process_line("FOO.ZIP  No logo\n");
  EXPECT_EQ(r.p.readback, 3);
  EXPECT_TRUE(testing::exists(r.dir / "BAD" / "FOO.ZIP"));
  EXPECT_TRUE(list_dir(r.dir / "NEW").empty());
  EXPECT_EQ(read_file(r.dir / "BAD" / "FILES.BBS"), "FOO.ZIP  No logo\r\n");
  EXPECT_EQ(list_dir(r.dir / "DEST"), std::vector<std::string>{"FILES.BBS"});
  expect_state_between_files(r);

  // Nothing was delivered, so nothing is stamped: a file of the result's name that is already
  // there is another upload's, and keeps its own time.
  write_file(r.dir / "DEST" / "FOO.TST", "an earlier upload");
  testing::set_mtime(r.dir / "DEST" / "FOO.TST", 1999, 5, 6, 7, 8, 10);
  auto before = platform::read_stamp("D:\\DEST\\FOO.TST");
  r.make_upload("clean");
  r.process_line("FOO.ZIP  No logo\n");
  EXPECT_EQ(r.p.readback, 3);
  EXPECT_EQ(platform::read_stamp("D:\\DEST\\FOO.TST"), before);
}

TEST(archive_handler, an_upload_stamped_with_the_marker_time_is_passed_over) {
  handler_rig r;
  r.convert_to(arj_type);
  r.p.config.skip_mode = 1;
  r.p.config.skip_hour = 1;
  r.p.config.skip_min = 1;
  r.p.config.skip_sec = 1;  // a two-second count: 01:01:02
  make_foo_zip(r);
  testing::set_mtime(r.dir / "NEW" / "FOO.ZIP", 1999, 3, 4, 1, 1, 2);
  fs::copy_file(r.dir / "NEW" / "FOO.ZIP", r.dir / "NEW" / "NEXT.ZIP");
  testing::set_mtime(r.dir / "NEW" / "NEXT.ZIP", 1999, 3, 4, 1, 1, 4);
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(r.p.found, 2);
  EXPECT_EQ(r.p.file_done, 0);  // no copy_file: the pass keeps its line
  EXPECT_EQ(r.p.config.skip_mode, 1);
  EXPECT_TRUE(list_dir(r.dir / "DEST").empty());
  EXPECT_TRUE(r.level_dirs_empty());

  r.process("NEXT.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(list_dir(r.dir / "DEST"), std::vector<std::string>{"NEXT.ARJ"});
  EXPECT_EQ(list_dir(r.dir / "NEW"), std::vector<std::string>{"FOO.ZIP"});
  EXPECT_EQ(r.p.config.skip_mode, 1);
  EXPECT_EQ(r.log(), "");
}

TEST(archive_handler, after_a_failed_file_the_next_starts_from_a_clean_state) {
  handler_rig r;
  r.convert_to(tst_type);
  make_foo_zip(r);
  make_archive(r.dir / "L2.TST", {{"X.TXT", "x"}});
  make_archive(r.dir / "L1.TST", {{"L2.TST", read_file(r.dir / "L2.TST")}, {"Y.TXT", "y"}});
  make_archive(r.dir / "NEW" / "BAD.ZIP", {{"L1.TST", read_file(r.dir / "L1.TST")}});
  {
    env_var fail("FRL_TESTARC_FAIL", "x:L2:5");
    r.process("BAD.ZIP");
  }
  EXPECT_EQ(r.p.readback, 5);
  EXPECT_TRUE(testing::exists(r.dir / "BAD" / "BAD.ZIP"));
  expect_state_between_files(r);

  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0);
  auto outer = members(r.dir / "DEST" / "FOO.TST", r.dir.path());
  EXPECT_EQ(outer.size(), 2u);
  EXPECT_TRUE(outer.count("README.TXT") && outer.count("IN.TST"));
  expect_state_between_files(r);
}

TEST(archive_handler, an_archiver_that_cannot_be_started_ends_the_run_with_status_two) {
  handler_rig r;
  r.convert_to(arj_type);
  make_foo_zip(r);
  set_field_text(r.p.config.p[zip_type][1], "no-such-unzip-frl %2 %1");
  int status = 0;
  try {
    r.process("FOO.ZIP");
  } catch (const run_exit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 2);
  EXPECT_EQ(r.p.readback, -1);
  EXPECT_TRUE(testing::exists(r.dir / "NEW" / "FOO.ZIP"));
  EXPECT_TRUE(
      r.log().starts_with("** Ferrolith says - FOO.ZIP Triggered Compression error **\n"
                          "** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT "
                          "FOUND !!!! \n"
                          "    Cause: no-such-unzip-frl was not found on PATH ("))
      << r.log();
}

// Makes a directory the process's current one while it lives.
struct current_dir {
  fs::path was = fs::current_path();
  explicit current_dir(const fs::path& d) { fs::current_path(d); }
  ~current_dir() { fs::current_path(was); }
};

// Each shipped template pair unpacks an upload of its type and repacks it into the same type
// with every member under its own name, byte for byte, and nothing else: nested directories,
// hidden files, and members named like options or list files ("@L" is a list file to 7z and
// arc, "!L" to arj) beside a member L that lists files outside, with decoys named L in the work
// directory and in the current directory. (ARC keeps no directories; ARJ cannot take a name
// beginning with "." at the top.)
TEST(archive_handler, the_shipped_templates_repack_every_type_with_its_member_names) {
  const tree_t tricky = {{"@L", "at"},     {"!L", "bang"},    {"-x", "dash"},
                         {"--", "dashes"}, {"@", "at alone"}, {"A.TXT", "a"}};
  struct {
    int type;
    std::string upload;
    tree_t more;
  } cases[] = {
      {zip_type, "UP.ZIP", {{".hidden", "h"}, {"SUB/B.TXT", "b"}, {"SUB/-y", "y"}}},
      {arj_type, "UP.ARJ", {{"SUB/B.TXT", "b"}, {"SUB/.h", "h"}}},
      {lzh_type, "UP.LZH", {{".hidden", "h"}, {"SUB/B.TXT", "b"}}},
      {sevenz_type, "UP.7Z", {{".hidden", "h"}, {"SUB/B.TXT", "b"}, {"SUB/@L", "in sub"}}},
      {testing::arc_type, "UP.ARC", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.upload);
    handler_rig r;
    r.convert_to(k.type);
    // What a list file would bring in: a file and a whole directory from outside the file area.
    write_file(r.dir / "OUTSIDE" / "SECRET", "secret");
    write_file(r.dir / "OUTSIDE" / "DIR" / "MORE", "more");
    const std::string list = (r.dir / "OUTSIDE" / "SECRET").string() + "\n" +
                             (r.dir / "OUTSIDE" / "DIR").string() + "\nL\n";
    write_file(r.dir / "WORK" / "L", list);
    write_file(r.dir / "OUTSIDE" / "L", list);
    tree_t files = tricky;
    files.insert(k.more.begin(), k.more.end());
    files["L"] = list;
    make_archive(r.dir / "NEW" / k.upload, files);
    {
      current_dir in(r.dir / "OUTSIDE");
      r.process(k.upload);
    }
    EXPECT_EQ(r.p.readback, 0) << r.log();
    ASSERT_EQ(list_dir(r.dir / "DEST"), std::vector<std::string>{k.upload});
    tree_t want = files;
    for (const auto& [name, bytes] : files)
      if (auto slash = name.find('/'); slash != std::string::npos)
        want[name.substr(0, slash)] = "/";
    EXPECT_EQ(members(r.dir / "DEST" / k.upload, r.dir.path()), want);
    if (k.type != testing::arc_type) {
      for (const std::string& path : stored_paths(r.dir / "DEST" / k.upload))
        EXPECT_FALSE(path.starts_with("./")) << path;
    }
  }
}

// ---- What one upload may cost ----

TEST(archive_handler, an_upload_that_unpacks_past_its_byte_limit_fails) {
  // A ZIP of a megabyte of zeros packs to about a kilobyte. The limit is the factor times the
  // packed size plus the extra MiB, capped by the work drive's free space at the start less a
  // reserve (a quarter of it, at most 16 MiB). The kernel stops the member one byte past the
  // limit, so the drive never holds more than that of it.
  struct {
    std::uint32_t factor, extra;
    std::uint64_t free;
    bool fails;
    std::uint64_t limit;  // 0: factor times the packed size
  } cases[] = {
      {64, 0, 1'000'000'000, true, 0},
      {64, 64, 500'000, true, 375'000},
      {0, 2, 1'000'000'000, false, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.factor);
    handler_rig r;
    r.p.ext.unpack_factor = k.factor;
    r.p.ext.unpack_extra = k.extra;
    r.space.set(k.free);
    make_archive(r.dir / "NEW" / "ZEROS.ZIP", {{"ZEROS.BIN", std::string(1 << 20, '\0')}});
    const std::uint64_t packed = fs::file_size(r.dir / "NEW" / "ZEROS.ZIP");
    r.process("ZEROS.ZIP");
    expect_state_between_files(r);
    if (!k.fails) {
      EXPECT_EQ(r.p.readback, 0) << r.log();
      EXPECT_EQ(list_dir(r.dir / "DEST"), std::vector<std::string>{"ZEROS.ZIP"});
      continue;
    }
    const std::uint64_t limit = k.limit != 0 ? k.limit : 64 * packed;
    EXPECT_NE(r.p.readback, 0);
    EXPECT_EQ(list_dir(r.dir / "BAD"), std::vector<std::string>{"ZEROS.ZIP"});
    EXPECT_TRUE(list_dir(r.dir / "DEST").empty());
    EXPECT_NE(r.log().find("** Ferrolith says - ZEROS.ZIP - unpacked " + std::to_string(limit + 1) +
                           " bytes, over the limit of " + std::to_string(limit) + " **\n"),
              std::string::npos)
        << r.log();
  }
}

TEST(archive_handler, the_byte_limit_holds_for_all_levels_of_an_upload_together) {
  handler_rig r;
  r.convert_to(sevenz_type);
  r.p.ext.unpack_factor = 0;
  r.p.ext.unpack_extra = 1;  // 1 MiB: each level alone stays under it
  make_archive(r.dir / "IN.ZIP", {{"B.BIN", std::string(600'000, 'b')}});
  const std::uint64_t inner = fs::file_size(r.dir / "IN.ZIP");
  make_archive(r.dir / "NEW" / "FOO.ZIP",
               {{"A.BIN", std::string(600'000, 'a')}, {"IN.ZIP", read_file(r.dir / "IN.ZIP")}});
  r.process("FOO.ZIP");
  EXPECT_NE(r.p.readback, 0);
  EXPECT_EQ(list_dir(r.dir / "BAD"), std::vector<std::string>{"FOO.ZIP"});
  // Level 1's member is stopped one byte past what level 0 left of the limit.
  EXPECT_GT(1'048'576u, 600'000 + inner);
  EXPECT_NE(r.log().find("** Ferrolith says - FOO.ZIP - unpacked 1048577 bytes, over the limit of "
                         "1048576 **\n"),
            std::string::npos)
      << r.log();
  expect_state_between_files(r);
  // The budget starts afresh with each upload.
  make_archive(r.dir / "NEW" / "NEXT.ZIP", {{"A.BIN", std::string(600'000, 'a')}});
  r.process("NEXT.ZIP");
  EXPECT_EQ(r.p.readback, 0) << r.log();
}

TEST(archive_handler, a_nested_7z_that_would_take_thousands_of_runs_fails_at_the_archive_limit) {
  // 16 archives in each of four levels: 4,369 unpacks in a few kilobytes. Every start of 7z is
  // counted by a stand-in first on PATH that runs the real one.
  handler_rig r;
  std::string real_7z;
  for (const auto& dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (testing::exists(fs::path(dir) / "7z")) real_7z = (fs::path(dir) / "7z").string();
  ASSERT_FALSE(real_7z.empty());
  make_archive(r.dir / "N4.7Z", {{"T.TXT", "t"}});
  for (int n = 3; n >= 1; --n) {
    tree_t files;
    const std::string inner = read_file(r.dir / ("N" + std::to_string(n + 1) + ".7Z"));
    for (char c : std::string("0123456789ABCDEF")) files[std::string("A") + c + ".7Z"] = inner;
    make_archive(n == 1 ? r.dir / "NEW" / "NEST.7Z" : r.dir / ("N" + std::to_string(n) + ".7Z"),
                 files);
  }
  EXPECT_LT(fs::file_size(r.dir / "NEW" / "NEST.7Z"), 8192u);
  write_file(r.dir / "SHIM" / "7z", "#!/bin/sh\necho >>'" + (r.dir / "STARTS").string() +
                                        "'\nexec " + real_7z + " \"$@\"\n");
  fs::permissions(r.dir / "SHIM" / "7z", fs::perms::owner_all);
  env_var path("PATH", (r.dir / "SHIM").string() + ":" + testing::tools_path());

  r.process("NEST.7Z");
  EXPECT_EQ(r.p.readback, 1);
  EXPECT_EQ(testing::read_lines(r.dir / "STARTS").size(), 256u);
  EXPECT_EQ(list_dir(r.dir / "BAD"), std::vector<std::string>{"NEST.7Z"});
  EXPECT_EQ(r.log(),
            "** Ferrolith says - NEST.7Z - 257 archives to unpack, over the limit of 256 **\n"
            "    Cause: it holds more nested archives than the archive_limit setting allows "
            "(256)\n");
  expect_state_between_files(r);
}

// ---- The check after each repack ----

TEST(archive_handler, a_repack_that_loses_a_member_fails_the_upload) {
  // lha skips a name that is not valid UTF-8 and exits 0; arc packs no subdirectory. Case is no
  // loss: a name may come back in capitals.
  const std::string latin1 = "caf\xe9.TXT";
  struct {
    int type;
    std::string upload;
    tree_t files;
    std::string lost;  // the log line's member part; empty: the repack is whole
  } cases[] = {
      {lzh_type,
       "UP.TST",
       {{"OK.TXT", "ok"}, {latin1, "x"}},
       latin1 + " missing from the repacked UP.LZH"},
      {testing::arc_type,
       "UP.TST",
       {{"readme.txt", "r"}, {"SUB/B.TXT", "b"}, {"SUB/C.TXT", "c"}},
       "SUB/B.TXT missing from the repacked UP.ARC (and 1 more)"},
      {testing::arc_type, "UP.TST", {{"readme.txt", "r"}, {"B.TXT", "b"}}, ""},
      {lzh_type, "UP.TST", {{"readme.txt", "r"}, {"SUB/B.TXT", "b"}}, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lost);
    handler_rig r;
    r.convert_to(k.type);
    make_archive(r.dir / "NEW" / k.upload, k.files);
    r.process(k.upload);
    expect_state_between_files(r);
    if (k.lost.empty()) {
      EXPECT_EQ(r.p.readback, 0) << r.log();
      EXPECT_EQ(r.log(), "");
      EXPECT_EQ(list_dir(r.dir / "DEST").size(), 1u);
      continue;
    }
    EXPECT_EQ(r.p.readback, 1);
    EXPECT_EQ(list_dir(r.dir / "BAD"), std::vector<std::string>{k.upload});
    EXPECT_TRUE(list_dir(r.dir / "DEST").empty());
    EXPECT_EQ(r.log(), "** Ferrolith says - " + k.upload + " - " + k.lost + " **\n");
  }
}

TEST(archive_handler, a_repack_that_stores_names_in_capitals_loses_nothing) {
  // A packer as DOS ones are (zip -k) stores every name, directories too, in capitals: the
  // check takes them for the members they were, in the level's own spelling.
  handler_rig r;
  r.convert_to(zip_type);
  set_field_text(r.p.config.p[zip_type][0], "zip -q -k -r %2 %1");
  make_archive(r.dir / "NEW" / "UP.TST", {{"readme.txt", "r"}, {"Sub/inner.txt", "i"}});
  r.process("UP.TST");
  EXPECT_EQ(r.p.readback, 0) << r.log();
  EXPECT_EQ(r.log(), "");
  EXPECT_EQ(members(r.dir / "DEST" / "UP.ZIP", r.dir.path()),
            (tree_t{{"README.TXT", "r"}, {"SUB", "/"}, {"SUB/INNER.TXT", "i"}}));
  expect_state_between_files(r);
}

// A repack that exits 0 but is not whole, through both ways of checking it: the headers listed
// in-process (ZIP, 7Z, LZH) and the archive unpacked again (ARJ, ARC, and a "ZIP" whose bytes
// are no ZIP, which the listing cannot read). The compress line packs a spoiled copy of the level
// with the real archiver: a member dropped, one grown, one renamed. Every start of the target's
// uncompress line is counted: a whole repack in a listed format starts none, and a spoiled one
// is always decided by the unpack.
TEST(archive_handler, a_repack_that_is_not_whole_fails_whether_listed_or_unpacked) {
  struct target {
    int type;
    std::string ext;
    bool listed;  // its headers are read in-process
  } targets[] = {
      {zip_type, "ZIP", true},
      {sevenz_type, "7Z", true},
      {lzh_type, "LZH", true},
      {arj_type, "ARJ", false},
      {testing::arc_type, "ARC", false},
      {tst_type, "ZIP", false},  // testarc's bytes under the extension ZIP
  };
  struct {
    std::string mode;
    std::string lost;  // the log line's member part; empty: the repack is whole
  } spoils[] = {
      {"none", ""},
      {"drop", "A.TXT missing from"},
      {"size", "A.TXT changed in"},
      {"name", "A.TXT missing from"},
  };
  for (const target& t : targets) {
    for (const auto& k : spoils) {
      SCOPED_TRACE(t.ext + " " + std::to_string(t.type) + " " + k.mode);
      handler_rig r;
      write_file(r.dir / "TOOLS" / "spoil",
                 "#!/bin/sh\n"
                 "# spoil MODE PROGRAM ARGS...: PROGRAM over a spoiled copy of the current\n"
                 "# directory, its ./ arguments replaced by the copy's entries\n"
                 "mode=$1; shift\n"
                 "copy=$(mktemp -d)\n"
                 "cp -a . \"$copy\"\n"
                 "case $mode in\n"
                 "  drop) rm \"$copy/A.TXT\" ;;\n"
                 "  size) printf more >>\"$copy/A.TXT\" ;;\n"
                 "  name) mv \"$copy/A.TXT\" \"$copy/Z.TXT\" ;;\n"
                 "esac\n"
                 "n=$#\n"
                 "for a do case $a in ./*) ;; *) set -- \"$@\" \"$a\" ;; esac; done\n"
                 "shift $n\n"
                 "for e in \"$copy\"/*; do set -- \"$@\" \"./${e##*/}\"; done\n"
                 "cd \"$copy\" && \"$@\"; status=$?\n"
                 "rm -rf \"$copy\"\n"
                 "exit $status\n");
      write_file(r.dir / "TOOLS" / "counted",
                 "#!/bin/sh\necho >>'" + (r.dir / "STARTS").string() + "'\nexec \"$@\"\n");
      for (const char* tool : {"spoil", "counted"})
        fs::permissions(r.dir / "TOOLS" / tool, fs::perms::owner_all);
      env_var path("PATH", (r.dir / "TOOLS").string() + ":" + testing::tools_path());
      // The upload is a testarc archive; the target's lines are wrapped.
      int target = t.type;
      if (t.type == tst_type) {
        target = 6;
        set_field_text(r.p.config.id[target], "ZIP");
        set_field_text(r.p.config.id[zip_type], "ZZZ");
        set_field_text(r.p.config.p[target][0], "testarc a %2 %1");
        set_field_text(r.p.config.p[target][1], "testarc x %2 %1");
      }
      for (int slot : {0, 1}) {
        const std::string line = field_text(r.p.config.p[target][slot]);
        set_field_text(r.p.config.p[target][slot],
                       (slot == 0 ? "spoil " + k.mode + " " : std::string("counted ")) + line);
      }
      r.convert_to(target);
      make_archive(r.dir / "NEW" / "UP.TST", {{"A.TXT", "aaaa"}, {"B.TXT", "b"}});
      r.process("UP.TST");
      expect_state_between_files(r);
      const std::size_t unpacks = testing::read_lines(r.dir / "STARTS").size();
      if (k.lost.empty()) {
        EXPECT_EQ(r.p.readback, 0) << r.log();
        EXPECT_EQ(r.log(), "");
        EXPECT_EQ(list_dir(r.dir / "DEST"), std::vector<std::string>{"UP." + t.ext});
        EXPECT_EQ(unpacks, t.listed ? 0u : 1u);
        continue;
      }
      EXPECT_EQ(unpacks, 1u);
      EXPECT_EQ(r.p.readback, 1);
      EXPECT_EQ(list_dir(r.dir / "BAD"), std::vector<std::string>{"UP.TST"});
      EXPECT_TRUE(list_dir(r.dir / "DEST").empty());
      EXPECT_EQ(r.log(),
                "** Ferrolith says - UP.TST - " + k.lost + " the repacked UP." + t.ext + " **\n");
    }
  }
}

// The check's unpack is said whatever becomes of it. A "%" of no placeholder stays in its word
// as written, as in any run: the program's status decides (a sysop's wrapper that takes a note
// after the paths unpacks, and the repack passes). An uncompress program that cannot be started
// ends the run, as at an unpack, and the upload stays.
TEST(archive_handler, the_checks_unpack_is_decided_by_its_program_and_said) {
  struct {
    const char* line;  // the target's uncompress line
    int status;        // the run's: 0 goes on
    std::string log;
  } cases[] = {
      {"unarj %2 %1 %v", 0, ""},
      {"no-such-unarj-frl x %2 %1", 2,
       "** Ferrolith says - UP.ZIP - the repacked UP.ARJ could not be unpacked to check it **\n"
       "** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \n"
       "    Cause: no-such-unarj-frl was not found on PATH ("},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    handler_rig r;
    write_file(r.dir / "TOOLS" / "unarj", "#!/bin/sh\nexec arj x -y \"$1\" \"$2\"\n");
    fs::permissions(r.dir / "TOOLS" / "unarj", fs::perms::owner_all);
    env_var path("PATH", (r.dir / "TOOLS").string() + ":" + testing::tools_path());
    r.convert_to(arj_type);
    set_field_text(r.p.config.p[arj_type][1], k.line);
    make_archive(r.dir / "NEW" / "UP.ZIP", {{"A.TXT", "aaaa"}});
    int status = 0;
    try {
      r.process("UP.ZIP");
    } catch (const run_exit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, k.status);
    EXPECT_TRUE(list_dir(r.dir / "BAD").empty());
    if (k.status == 0) {
      expect_state_between_files(r);
      EXPECT_EQ(r.p.readback, 0) << r.log();
      EXPECT_EQ(r.log(), "");
      EXPECT_EQ(list_dir(r.dir / "DEST"), std::vector<std::string>{"UP.ARJ"});
      continue;
    }
    EXPECT_TRUE(r.log().starts_with(k.log)) << r.log();
    EXPECT_TRUE(testing::exists(r.dir / "NEW" / "UP.ZIP"));
    EXPECT_FALSE(testing::exists(r.hold(0) / "CHECK"));
  }
}

TEST(archive_handler, a_member_named_like_the_temporary_copy_survives_the_repack) {
  // The repacked inner archive is copied back beside the members of the level above.
  handler_rig r;
  r.convert_to(sevenz_type);
  make_archive(r.dir / "IN.ZIP", {{"INNER.TXT", "inner"}});
  make_archive(r.dir / "NEW" / "FOO.ZIP",
               {{".FRL-COPY.TMP", "a member of its own"}, {"IN.ZIP", read_file(r.dir / "IN.ZIP")}});
  r.process("FOO.ZIP");
  EXPECT_EQ(r.p.readback, 0) << r.log();
  auto outer = members(r.dir / "DEST" / "FOO.7Z", r.dir.path());
  EXPECT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer[".FRL-COPY.TMP"], "a member of its own");
  write_file(r.dir / "IN.7Z", outer["IN.7Z"]);
  EXPECT_EQ(members(r.dir / "IN.7Z", r.dir.path()), (tree_t{{"INNER.TXT", "inner"}}));
  expect_state_between_files(r);
}

TEST(archive_handler, the_guide_shows_the_shipped_templates) {
  std::string guide = read_file(testing::source_dir() / "docs" / "archivers.md");
  std::ifstream set(testing::source_dir() / "tests" / "fixtures" / "archivers.cfgset");
  ASSERT_TRUE(set.is_open()) << "the shipped templates' fixture is missing";
  int checked = 0;
  for (std::string line; std::getline(set, line);) {
    if (!line.empty() && line[0] != '#') {
      EXPECT_NE(guide.find("'" + line + "'"), std::string::npos) << line;
      ++checked;
    }
  }
  // A fixture without a template line would leave nothing checked.
  EXPECT_GT(checked, 0);
}

TEST(archive_handler, a_repack_that_reports_success_but_writes_nothing_fails_the_file) {
  handler_rig r;
  r.convert_to(tst_type);
  make_foo_zip(r);
  std::string upload = read_file(r.dir / "NEW" / "FOO.ZIP");
  for (const char* rule : {"a:L1:0", "a:L0:0"}) {
    SCOPED_TRACE(rule);
    write_file(r.dir / "NEW" / "FOO.ZIP", upload);
    std::filesystem::remove(r.dir / "BAD" / "FOO.ZIP");  // the last case's
    env_var fail("FRL_TESTARC_FAIL", rule);
    r.process("FOO.ZIP");
    EXPECT_NE(r.p.readback, 0);
    EXPECT_EQ(read_file(r.dir / "BAD" / "FOO.ZIP"), upload);
    EXPECT_TRUE(list_dir(r.dir / "NEW").empty());
    EXPECT_TRUE(list_dir(r.dir / "DEST").empty());
    expect_state_between_files(r);
  }
}

}  // namespace
}  // namespace frl

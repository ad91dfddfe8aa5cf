#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "processor/chain_test_support.h"

namespace frl {
namespace {

namespace fs = std::filesystem;
using testing::chain_rig;
using testing::env_var;
using testing::read_lines;
using testing::write_file;

// The rig of the examples: source D:\NEW, work directory D:\WORK, level 0, the upload PROG.ZIP
// and its new name PROG.ARJ, the logo c:\bbs\logo.txt. Templates go in archive type 0.
struct runner_rig : chain_rig {
  fs::path dump = dir / "ARGS";
  env_var dump_var{"FRL_ARGDUMP", dump.string()};
  env_var c_drive{"FRL_DRIVE_C", (dir / "C").string()};

  runner_rig() {
    fs::create_directories(dir / "C" / "BBS");
    write_file(dir / "C" / "BBS" / "LOGO.TXT", "logo");
    p.level = 0;
    p.work_type = 0;
    p.config.convert_mode = 0;
    p.old_name[0].assign("PROG.ZIP");
    p.new_name[0].assign("PROG.ARJ");
    set_field_text(p.config.logo_dir, "c:\\bbs\\logo.txt");
  }
  std::string d(const std::string& rel) const { return (dir / rel).string(); }
  // Runs one template in the given slot; returns argdump's record (empty when nothing ran).
  std::vector<std::string> run(int slot, const std::string& line) {
    fs::remove(dump);
    set_field_text(p.config.p[0][slot], line);
    p.x_mode = slot;
    p.readback = 0;
    p.run_external();
    return read_lines(dump);
  }
};

TEST(command_runner, templates_are_split_cut_and_expanded_into_argument_words) {
  runner_rig r;
  const std::string zip = r.d("NEW/PROG.ZIP"), l0w = r.d("WORK/L0W");
  struct {
    std::string line;
    std::vector<std::string> args;  // after the program's own name; empty status -1: no start
    int status = 0;
  } cases[] = {
      {"argdump -x %2 %1", {"-x", zip, l0w}},
      {"argdump   -x    %2   ", {"-x", zip}},  // blank runs, trailing blanks
      {"argdump 1 2 3 4 5 6 7 8 9 10 11 12 13",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},      // 12 words in all
      {"argdump abcdefghijklmnopqrstuvwxyz", {"abcdefghijklmnopqrs"}},  // 19 characters
      {"argdump 12345678901234567%2", {"12345678901234567" + zip}},
      {"argdump 123456789012345678%2", {"123456789012345678%"}},  // the cut leaves a lone "%"
      {"argdump -o%1", {"-o" + l0w}},
      {"argdump %1%2", {l0w + zip}},
      {"argdump %2x%1y", {zip + "x" + l0w + "y"}},
      {"argdump a %9 50% b", {"a", "%9", "50%", "b"}},  // unknown and lone "%" stay as written
      {"argdump a\tb", {"a\tb"}},                       // a tab is an ordinary character
      {" argdump a", {}, -1},                           // empty program name
      {"", {}, -1},
      {"nosuchprogram-frl %1", {}, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    auto got = r.run(1, k.line);
    EXPECT_EQ(r.p.readback, k.status);
    if (k.status != 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], l0w);  // an uncompress run starts in the directory it fills
    EXPECT_EQ(got[1], "argdump");
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), k.args);
  }
  EXPECT_EQ(r.p.compress_file.str(), "D:\\NEW\\PROG.ZIP");
  EXPECT_EQ(r.p.compress_path.str(), "D:\\WORK\\L0W");
}

TEST(command_runner, an_empty_word_ends_the_argument_list) {
  runner_rig r;
  set_field_text(r.p.config.logo_dir, "");
  auto got = r.run(1, "argdump a %3 b -l%3");
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()),
            (std::vector<std::string>{"argdump", "a"}));
}

TEST(command_runner, the_exit_status_becomes_the_file_status) {
  runner_rig r;
  env_var status("FRL_ARGDUMP_STATUS", "7");
  r.run(1, "argdump %2");
  EXPECT_EQ(r.p.readback, 7);
  // Once a step failed nothing runs for the file: no program, no new paths.
  r.p.old_name[0].assign("OTHER.ZIP");
  fs::remove(r.dump);
  r.p.run_external();
  EXPECT_EQ(r.p.readback, 7);
  EXPECT_FALSE(testing::exists(r.dump));
  EXPECT_EQ(r.p.compress_file.str(), "D:\\NEW\\PROG.ZIP");
}

TEST(command_runner, compress_hands_over_the_level_entries_as_relative_names) {
  // Every entry as ./NAME: never an option ("-x"), nor a list file ("@L", "!L").
  runner_rig r;
  write_file(r.work(0) / "b.txt", "b");
  write_file(r.work(0) / ".hid", "h");
  write_file(r.work(0) / "-x", "dash");
  write_file(r.work(0) / "@L", "list");
  write_file(r.work(0) / "!L", "list");
  write_file(r.work(0) / "SUB" / "C.TXT", "c");
  auto got = r.run(0, "argdump a %2 %1");
  EXPECT_EQ(got,
            (std::vector<std::string>{r.d("WORK/L0W"), "argdump", "a", r.d("WORK/L0H/PROG.ARJ"),
                                      "./!L", "./-x", "./.hid", "./@L", "./SUB", "./b.txt"}));
  EXPECT_EQ(r.p.compress_path.str(), "D:\\WORK\\L0W\\*.*");
  EXPECT_EQ(r.p.compress_file.str(), "D:\\WORK\\L0H\\PROG.ARJ");
  // A prefix stands before every entry.
  got = r.run(0, "argdump -i%1");
  EXPECT_EQ(
      std::vector<std::string>(got.begin() + 2, got.end()),
      (std::vector<std::string>{"-i./!L", "-i./-x", "-i./.hid", "-i./@L", "-i./SUB", "-i./b.txt"}));
}

TEST(command_runner, a_nested_archive_is_unpacked_from_the_level_above) {
  runner_rig r;
  r.p.level = 2;
  r.p.old_name[2].assign("IN.LZH");
  write_file(r.work(1) / "in.lzh", "x");  // names are found whatever their case
  auto got = r.run(1, "argdump x %2 %1");
  EXPECT_EQ(got, (std::vector<std::string>{r.d("WORK/L2W"), "argdump", "x", r.d("WORK/L1W/in.lzh"),
                                           r.d("WORK/L2W")}));
}

TEST(command_runner, wildcards_in_a_name_stay_part_of_that_one_name) {
  // A member (or upload) name is the caller's: "*" or "?" in it must not turn into the other
  // files of its directory. Only the level's own "\*.*" stands for entries.
  runner_rig r;
  r.p.level = 1;
  r.p.old_name[1].assign("*.ZIP");
  r.p.new_name[1].assign("?.ARJ");
  write_file(r.work(0) / "*.ZIP", "x");
  write_file(r.work(0) / "OTHER.ZIP", "y");
  write_file(r.work(1) / "A.TXT", "a");
  EXPECT_EQ(r.run(1, "argdump %2 %1"),
            (std::vector<std::string>{r.d("WORK/L1W"), "argdump", r.d("WORK/L0W/*.ZIP"),
                                      r.d("WORK/L1W")}));
  EXPECT_EQ(r.p.readback, 0);
  write_file(r.hold(1) / "X.ARJ", "held");
  EXPECT_EQ(
      r.run(0, "argdump %2 %1"),
      (std::vector<std::string>{r.d("WORK/L1W"), "argdump", r.d("WORK/L1H/?.ARJ"), "./A.TXT"}));
}

TEST(command_runner, no_conversion_and_no_type_run_nothing) {
  runner_rig r;
  r.p.config.convert_mode = no_type;
  r.p.compress_file.assign("KEPT");
  EXPECT_TRUE(r.run(0, "argdump %2").empty());
  EXPECT_TRUE(r.run(2, "argdump %2").empty());
  r.p.work_type = no_type;
  EXPECT_TRUE(r.run(1, "argdump %2").empty());
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_EQ(r.p.compress_file.str(), "KEPT");
}

TEST(command_runner, add_logo_runs_a_program_or_the_zip_comment_writer) {
  runner_rig r;
  r.p.compress_path.assign("D:\\WORK\\L0W\\*.*");
  auto got = r.run(2, "argdump %2 %3");
  EXPECT_EQ(got, (std::vector<std::string>{r.d("WORK/L0H"), "argdump", r.d("WORK/L0H/PROG.ARJ"),
                                           r.d("C/BBS/LOGO.TXT")}));
  EXPECT_EQ(std::string(r.p.config.logo_dir), "C:\\BBS\\LOGO.TXT");
  EXPECT_EQ(r.p.compress_path.str(), "D:\\WORK\\L0W\\*.*");  // kept from the call before

  // "/" hands the work to the comment writer: no program starts, whatever follows.
  EXPECT_TRUE(r.run(2, "/argdump %2").empty());
  EXPECT_TRUE(r.run(2, "/ %x").empty());
  EXPECT_EQ(r.p.readback, 1);  // the last "%" of the call was an unknown one
  EXPECT_TRUE(r.run(2, "").empty());
  EXPECT_EQ(r.p.readback, 0);
  EXPECT_TRUE(r.run(2, " /argdump").empty());
  EXPECT_EQ(r.p.readback, -1);
}

TEST(command_runner, texts_that_do_not_fit_their_buffers_run_nothing) {
  runner_rig r;
  // A word that grows past 199 characters is refused, not cut.
  r.p.work_path[0].assign("D:\\" + std::string(70, 'W'));
  r.run(1, "argdump %1%1%1");
  EXPECT_EQ(r.p.readback, 1);
  EXPECT_FALSE(testing::exists(r.dump));
  // So is an archive path cut at its 79 characters.
  r.p.hold_path[0].assign("D:\\" + std::string(66, 'H'));
  r.p.new_name[0].assign("LONGERNAME12.ARJ");
  r.run(0, "argdump %2");
  EXPECT_EQ(r.p.readback, 1);
  EXPECT_FALSE(testing::exists(r.dump));
}

}  // namespace
}  // namespace frl

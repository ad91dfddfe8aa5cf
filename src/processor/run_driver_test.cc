/*
 * Drives whole runs of the processor, and in one test the list reader alone, then checks the exit
 * status, the console text, the log and what is left on disk. Each test builds its own scratch
 * directory, writes a configuration there and passes its name joined to -c, or leaves the file out
 * to see the refusal. Many cases pin the order of start_up: a refusal that comes early must leave
 * no log and no level directory behind. Free space, the terminal, the sandbox and the program
 * users come from doubles handed to the processor, so that no result hangs on the host's disk or
 * accounts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/program_users_double.h"
#include "processor/processor_test_support.h"

namespace frl {
namespace {

namespace fs = std::filesystem;
using testing::config_in;
using testing::env_var;
using testing::in_directory;
using testing::processor_harness;
using testing::read_file;
using testing::scratch_dir;
using testing::without_run_lines;
using testing::write_file;

// The first line start_up says when the configuration cannot be opened. A line with the cause
// follows it, so the tests compare only the beginning or add the cause themselves.
const char* const not_found = " FRL Configuration file not found, run FRLSETUP....\n";

// The listing expected of a work directory while the level directories stand: L0H, L0W, L1H and so
// on to L4W, ten names for the five levels.
std::vector<std::string> level_dirs() {
  std::vector<std::string> v;
  for (int l = 0; l < levels; ++l) {
    v.push_back("L" + std::to_string(l) + "H");
    v.push_back("L" + std::to_string(l) + "W");
  }
  // The vectors are compared element by element, so the order is part of what is expected.
  std::sort(v.begin(), v.end());
  return v;
}

// Returns the path as text so that a caller can join it to "-c". A save that does not succeed
// marks the test failed but does not stop it, so the run that follows may then report a second
// failure.
std::string write_config(const fs::path& path, const config_rec& c, const config_ext& x = {}) {
  EXPECT_TRUE(save_config(path.string(), c, x));
  return path.string();
}

// Settings without the re-upload check, whose database would lie in the work directory.
config_ext no_dupes() {
  config_ext x;
  x.dupe_check = 0;
  return x;
}

// start_up goes through every argument and each -c overwrites the name before it, so "-CX.CFG"
// then "-cY.CFG" leaves Y.CFG. A bare "-c" assigns the empty rest of the word and so replaces even
// the default name. No case finds a file, hence status 1 for all of them.
TEST(run_driver, command_line_names_the_configuration_file) {
  struct {
    std::vector<std::string> args;
    std::string config_file;
    std::string cause;  // what the line below the message says of it
  } cases[] = {
      {{"frl"}, "FRL.CFG", "no -c given, so FRL.CFG ("},
      {{"frl", "-cD:\\BBS\\FRL.CFG"}, "D:\\BBS\\FRL.CFG", "D:\\BBS\\FRL.CFG ("},
      {{"frl", "-CX.CFG", "-cY.CFG"}, "Y.CFG", "Y.CFG ("},
      {{"frl", "-v", "help"}, "FRL.CFG", "no -c given"},
      {{"frl", "hello"}, "FRL.CFG", "no -c given"},  // a word that names no file is ignored
      {{"frl", "-c"}, "", "-c is followed by no name"},
      {{"-cOWN.CFG"}, "OWN.CFG", "OWN.CFG ("},  // the program's own name is examined too
      {{}, "FRL.CFG", "no -c given"},
  };
  // The default name FRL.CFG is relative, so the run must start in an empty directory: a file of
  // that name lying in the current one would be opened.
  scratch_dir d;
  in_directory here(d.path());
  // D: stands for the empty scratch directory, so the case that names a file on D: ends with a
  // file that is not there, like the others.
  env_var drive("FRL_DRIVE_D", d.str());
  for (const auto& k : cases) {
    processor_harness h;
    EXPECT_EQ(h.run(k.args), 1);
    EXPECT_EQ(h.p.config_file.str(), k.config_file);
    const std::string out = h.out.str();
    EXPECT_TRUE(out.starts_with(std::string(not_found) + "    Cause: " + k.cause)) << out;
    // An empty name is answered with advice on how to type it, not with the system's reason, so
    // the ending is checked only where a name was tried.
    if (!k.config_file.empty()) {
      EXPECT_TRUE(out.ends_with(": No such file or directory\n")) << out;
    }
  }
  EXPECT_TRUE(testing::list_dir(d.path()).empty());
}

// refuse_command_line_mistakes runs before the configuration is opened, so for a mistake the
// advice is the whole output. A bare word counts as a mistake when it ends in .cfg in either case,
// or when a file of that name exists. Once a -c has a name joined to it, bare words are not looked
// at, which is why MY.CONF passes in the last case.
TEST(run_driver, newcomer_mistakes_are_told_what_to_type_before_anything_is_done) {
  scratch_dir d;
  in_directory here(d.path());
  // This name does not end in .CFG, so only the file's existence makes the bare word MY.CONF a
  // mistake. Without the file that case would go on to the configuration message.
  testing::write_file(d / "MY.CONF", "a file");
  const std::string after_c =
      " FRL Name the configuration file right after -c, with no blank: frl -cX.CFG....\n";
  struct {
    std::vector<std::string> args;
    std::string said;  // empty: no mistake, the run goes on (to a missing configuration)
  } cases[] = {
      {{"frl", "-c", "X.CFG"}, after_c},
      {{"frl", "-C", "X.CFG"},
       " FRL Name the configuration file right after -c, with no blank: "
       "frl -cX.CFG....\n"},
      {{"frl", "x.cfg"},
       " FRL Name the configuration file with -c, with no blank: frl -cx.cfg....\n"},
      {{"frl", "MY.CONF"},
       " FRL Name the configuration file with -c, with no blank: frl -cMY.CONF....\n"},
      {{"frl", "--report"}, " FRL --report needs a file name after it: frl --report FILE....\n"},
      {{"frl", "hello"}, ""},                // names no file: ignored, as every other word
      {{"frl", "-cNO.CFG", "MY.CONF"}, ""},  // the configuration is named: the word is ignored
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args.back());
    processor_harness h;
    EXPECT_EQ(h.run(k.args), 1);
    if (k.said.empty())
      EXPECT_TRUE(h.out.str().starts_with(not_found)) << h.out.str();
    else
      EXPECT_EQ(h.out.str(), k.said);
  }
  EXPECT_EQ(testing::list_dir(d.path()), std::vector<std::string>{"MY.CONF"});
}

// The name is typed in lower case while the directory and the file are in upper case: the drive
// comes from FRL_DRIVE_D and the rest of the path is matched case-blind.
TEST(run_driver, reads_the_named_file_through_its_drive) {
  scratch_dir d;
  env_var drive("FRL_DRIVE_D", d.str());
  config_rec c = config_in(d.path());
  // Looked for again in the processor's config after the run, as the sign that this file was found
  // and decoded.
  c.scan_mode = 1;
  fs::create_directories(d / "BBS");
  write_config(d / "BBS" / "FRL.CFG", c);
  processor_harness h;
  EXPECT_EQ(h.run({"frl", "-cd:\\bbs\\frl.cfg"}), 0) << h.out.str();
  EXPECT_EQ(h.p.config.scan_mode, 1);
  EXPECT_EQ(h.p.move_file, 0);
  EXPECT_EQ(h.p.convert_file, no_type);
}

// When the name does not fit, start_up sets name_too_long, and the condition then skips the open
// altogether. With 80 letters given, a name cut to 79 would match the file made here, and the run
// would go on with a configuration nobody named.
TEST(run_driver, name_too_long_for_the_buffer_opens_nothing) {
  scratch_dir d;
  in_directory here(d.path());
  std::string name(80, 'N');
  write_config(d / name.substr(0, 79), config_in(d.path()));  // what a cut name would open
  processor_harness h;
  EXPECT_EQ(h.run({"frl", "-c" + name}), 1);
  EXPECT_EQ(h.out.str(), std::string(not_found) + "    Cause: the name after -c is longer than " +
                             std::to_string(h.p.config_file.capacity) + " characters\n");
}

// An old configuration is recognised by its length alone, here 384 bytes; its contents are not
// looked at. The check stands before opening_screen in start_up, so neither the screen nor the
// disk may show a trace of a run.
TEST(run_driver, old_format_is_refused_before_the_opening_screen) {
  scratch_dir d;
  auto path = d / "FRL.CFG";
  std::string old(384, '\0');
  old.replace(0, 4, "C:\\X");
  write_file(path, old);
  {
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + path.string()}), 1);
    EXPECT_EQ(h.out.str(), "Old FRL.CFG Found !!!  Use new FRL.CFG   !!!\n");
    // The model is looked at even without a terminal, since the opening screen would have drawn
    // into it.
    EXPECT_NE(h.model.at(20, 9).ch, 201);
  }
  {
    testing::recording_terminal screen;
    processor_harness h(1'000'000'000, &screen);
    EXPECT_EQ(h.run({"frl", "-c" + path.string()}), 1);
    EXPECT_EQ(h.out.str(), "");  // on a terminal it is placed on the screen instead
    // An assertion that ends the test, because the loop below reads the last screen presented. One
    // showing is expected: show_at presents once, and the opening screen is not reached.
    ASSERT_EQ(screen.presents, 1);
    std::string shown;
    // The message is 44 characters long and is placed at column 18 of row 12, so it fills columns
    // 18 to 61.
    for (int col = 18; col < 18 + 44; ++col) shown += static_cast<char>(screen.last.at(col, 12).ch);
    EXPECT_EQ(shown, "Old FRL.CFG Found !!!  Use new FRL.CFG   !!!");
    EXPECT_EQ(screen.last.at(20, 9).ch, ' ');
  }
  // The refused file must be left byte for byte as it was, so that its owner can still convert or
  // read it.
  EXPECT_EQ(read_file(path), old);
  EXPECT_EQ(testing::list_dir(d.path()), std::vector<std::string>{"FRL.CFG"});
}

// Only the exact old length is refused, so one byte less and one byte more must both run. Both
// files are the beginning of a current record: decode_config is given the number of bytes read and
// still yields the work directory from such a short file.
TEST(run_driver, files_just_around_the_old_size_are_read) {
  scratch_dir d;
  config_rec c = config_in(d.path());
  config_bytes b = encode_config(c);
  for (std::size_t size : {383u, 385u}) {
    auto path = d / ("C" + std::to_string(size) + ".CFG");
    write_file(path, std::string(b.begin(), b.begin() + static_cast<long>(size)));
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + path.string()}), 0) << size << h.out.str();
    EXPECT_EQ(field_text(h.p.config.work_dir), field_text(c.work_dir));
  }
}

// start_up looks for the extension block only when the record was read in full, and otherwise
// keeps the defaults of config_ext. The record alone therefore gives the time limit 600. A block
// cut after 20 bytes still gives 77, which lies before the cut, while write_paths stays empty.
TEST(run_driver, the_settings_after_the_record_are_read_into_the_run_state) {
  scratch_dir d;
  config_rec c = config_in(d.path());
  config_bytes b = encode_config(c);
  config_ext x{};
  x.time_limit = 77;
  x.unpack_extra = 3;
  set_field_text(x.write_paths, "/var/log/clamav");
  std::vector<unsigned char> block = encode_config_ext(x, {'l', 'a', 't', 'e', 'r'});
  const std::string record(b.begin(), b.end()), with_block(block.begin(), block.end());
  struct {
    const char* name;
    std::string file;
    std::uint32_t time_limit;
    std::string write_paths;
  } cases[] = {
      {"the record alone", record, 600, ""},
      {"with the block", record + with_block, 77, "/var/log/clamav"},
      {"with the block cut short", record + with_block.substr(0, 20), 77, ""},
  };
  for (const auto& k : cases) {
    auto path = d / "X.CFG";
    write_file(path, k.file);
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + path.string()}), 0) << k.name << h.out.str();
    EXPECT_EQ(h.p.ext.time_limit, k.time_limit) << k.name;
    EXPECT_EQ(field_text(h.p.ext.write_paths), k.write_paths) << k.name;
    EXPECT_EQ(read_file(path), k.file) << k.name << ": frl never writes the file";
  }
}

// Answers with one figure for the work directory and another for every other one, and notes
// what it was asked about.
class split_free_space : public platform::free_space_source {
 public:
  split_free_space(std::string work, std::uint64_t work_free, std::uint64_t other_free)
      : work_(std::move(work)), work_free_(work_free), other_free_(other_free) {}
  // The directory is compared as text, not as a place on disk, so the work directory must be given
  // to the constructor exactly as start_up spells it, which is field_text of the configured field.
  std::optional<platform::free_space_reply> query(std::string_view dir) override {
    asked.emplace_back(dir);
    std::uint64_t v = dir == work_ ? work_free_ : other_free_;
    // Built so that bytes() gives v back unchanged; the test compares work_free and dest_free with
    // these very figures.
    return platform::free_space_reply{v, v, 1, 1};
  }
  // Kept in the order of the questions: start_up asks for the destination first and then for the
  // work directory.
  std::vector<std::string> asked;

 private:
  std::string work_;
  std::uint64_t work_free_, other_free_;
};

// The comparison is "less than 200000" for either drive, so 199999 stops the run with status 2 and
// 200000 lets it start. With move_mode 0 start_up takes the work directory as the destination too,
// so the 0 given for other directories is not met and the run succeeds.
TEST(run_driver, free_space_threshold) {
  struct {
    std::uint64_t work_free, dest_free;
    int move_mode;
    int status;
  } cases[] = {
      {199999, 1'000'000, 1, 2},
      {1'000'000, 199999, 1, 2},
      {200000, 200000, 1, 0},
      {5'000'000'000, 5'000'000'000, 1, 0},  // above 4 GiB: no wrap-around
      {200000, 0, 0, 0},                     // files staying in place: only the work drive counts
      {199999, 1'000'000, 0, 2},
  };
  for (const auto& k : cases) {
    scratch_dir d;
    config_rec c = config_in(d.path());
    c.move_mode = static_cast<std::int16_t>(k.move_mode);
    if (k.move_mode) {
      set_field_text(c.destin_dir, (d / "dest").string());
      fs::create_directories(d / "dest");
    }
    std::string cfg = write_config(d / "FRL.CFG", c);
    // Takes the work directory from the same field the processor will read, so that the two texts
    // match.
    split_free_space space(field_text(c.work_dir), k.work_free, k.dest_free);
    platform::screen_model model;
    std::ostringstream out, err;
    // The null pointer stands for no terminal, which makes show_at print plain lines. The false
    // says that no one watches, so pause_seconds returns at once and the error cases do not wait
    // their five seconds.
    processor p({space, model, nullptr, out, err, false});
    EXPECT_EQ(p.run({"frl", "-c" + cfg}), k.status) << k.work_free << " " << k.dest_free;
    if (k.move_mode == 0) {
      EXPECT_EQ(space.asked, std::vector<std::string>(2, field_text(c.work_dir)));
    }  // tested twice
    // Cut to 32 bits, 5000000000 would become 705032704, which is still above the minimum. The
    // status would not show such a loss; this comparison does.
    EXPECT_EQ(p.work_free, k.work_free);
    EXPECT_EQ(p.dest_free, k.move_mode ? k.dest_free : k.work_free);
    if (k.status == 2) {
      std::string figures = "Work Dir = " + std::to_string(p.work_free) +
                            " Destination Dir = " + std::to_string(p.dest_free);
      // With files staying in place the message names the work directory twice, since it is the
      // destination as well.
      const std::string dest = k.move_mode ? (d / "dest").string() : field_text(c.work_dir);
      const std::string cause = "    Cause: the work directory " + field_text(c.work_dir) +
                                " has " + std::to_string(p.work_free) +
                                " bytes free, the destination " + dest + " has " +
                                std::to_string(p.dest_free) + " bytes free; each needs 200000";
      // Messages end in a bare line feed, while the log holds a carriage return before each one,
      // so the same text is expected here with "\r\n" and on the console with "\n".
      EXPECT_EQ(without_run_lines(read_file(d / "frl.log")),
                "\r\n  FRL Free Space Error.  " + figures + "\r\n" + cause + "\r\n");
      // Two wordings follow each other here: the short one show_at would place on a screen, then
      // the figures, indented by six blanks rather than the two used in the log.
      EXPECT_EQ(out.str(), "FREE SPACE ERROR !!!!  Check Log!!!!\n\n      FRL Free Space Error.  " +
                               figures + "\n" + cause + "\n");
      EXPECT_TRUE(testing::list_dir(d / "work").empty()) << "no level directory is made";
    }
  }
}

// On a terminal the short message goes to the screen and only the figures and the cause go to the
// output stream, so the two are checked apart. The harness has one figure for both drives, one
// byte below the minimum.
TEST(run_driver, free_space_error_on_the_screen) {
  scratch_dir d;
  std::string cfg = write_config(d / "FRL.CFG", config_in(d.path()));
  testing::recording_terminal screen;
  processor_harness h(199999, &screen);
  EXPECT_EQ(h.run({"frl", "-c" + cfg}), 2);
  ASSERT_EQ(screen.presents, 2);  // the opening screen, then the error
  const platform::screen_model& m = screen.last;
  std::string shown;
  // The message has 36 characters and starts at column 20 of row 10, so columns 20 to 55 are read
  // back.
  for (int col = 20; col < 20 + 36; ++col) shown += static_cast<char>(m.at(col, 10).ch);
  EXPECT_EQ(shown, "FREE SPACE ERROR !!!!  Check Log!!!!");
  EXPECT_EQ(m.at(20, 10).fg, 14);
  EXPECT_EQ(m.at(20, 10).bg, 1);
  EXPECT_EQ(m.at(20, 9), (platform::cell{' ', 14, 1}));  // the box was cleared away
  EXPECT_TRUE(h.out.str().starts_with(
      "\n      FRL Free Space Error.  Work Dir = 199999 Destination Dir = 199999\n    Cause: "))
      << h.out.str();
}

// Three runs share one work directory, so each also shows that what the one before left is no
// obstacle. The first two reach ending(), which removes the level directories. The third stops in
// list_mode() by fatal(1), and the handler in run() removes them only for a run stopped by a
// signal or a dry run.
TEST(run_driver, level_directories_are_made_and_removed) {
  scratch_dir d;
  in_directory here(d.path());
  config_rec c = config_in(d.path());
  // With the re-upload check on, its database would remain in the work directory and the listing
  // could not be empty.
  std::string cfg = write_config(d / "FRL.CFG", c, no_dupes());
  {
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + cfg}), 0);
    EXPECT_TRUE(testing::list_dir(d / "work").empty());
    EXPECT_EQ(h.p.work_path[3].str(), field_text(c.work_dir) + "\\L3W");
    EXPECT_EQ(h.p.hold_path[0].str(), field_text(c.work_dir) + "\\L0H");
  }
  {
    // Whatever a level directory holds goes with it, subdirectories and hidden files too.
    fs::create_directories(d / "work" / "L3H" / "keep");
    testing::write_file(d / "work" / "L3H" / "keep" / ".hidden", "x");
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + cfg}), 0);
    EXPECT_TRUE(testing::list_dir(d / "work").empty());
    EXPECT_EQ(h.out.str().rfind("Pass over ", 0), 0u) << h.out.str();  // the pass's line alone
  }
  {
    // Without FRL.LST the list mode stops, and the ten directories stay.
    c.list_mode = 1;
    write_config(d / "FRL.CFG", c, no_dupes());
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + cfg}), 1);
    EXPECT_EQ(h.out.str(), " FRL.LST List file not found....\n    Cause: FRL.LST (" +
                               (d / "FRL.LST").string() + "): No such file or directory\n");
    EXPECT_EQ(testing::list_dir(d / "work"), level_dirs());
  }
}

// Drive numbers are counted from the letter whatever its case: D less A plus 1 gives 4. The level
// paths keep the letter as it was typed, so "d:" becomes "d:\L0W". The destination has the same
// number because files stay in place.
TEST(run_driver, work_directory_on_a_lower_case_drive_letter) {
  scratch_dir d;
  in_directory here(d.path());
  env_var drive("FRL_DRIVE_D", (d / "disk").string());
  fs::create_directories(d / "disk");
  config_rec c = config_in(d.path());
  // A bare drive with no backslash after it: the level suffixes bring their own, so one joined to
  // it makes a whole path.
  set_field_text(c.work_dir, "d:");
  c.list_mode = 1;  // stops before the ending removes the directories
  std::string cfg = write_config(d / "FRL.CFG", c);
  processor_harness h;
  EXPECT_EQ(h.run({"frl", "-c" + cfg}), 1);
  EXPECT_EQ(h.p.work_drv, 4);
  EXPECT_EQ(h.p.dest_drv, 4);
  EXPECT_EQ(h.p.work_path[0].str(), "d:\\L0W");
  EXPECT_EQ(h.p.hold_path[4].str(), "d:\\L4H");
  EXPECT_EQ(testing::list_dir(d / "disk"), level_dirs());
}

// Calls the reader directly. A directory ends at the first blank, so a line that begins with
// blanks gives an empty name and is skipped, as "   D:\C" is. The last line "D:\E" has no line end
// and is not used. One closing backslash is taken off, which turns "D:\" into "D:" and leaves one
// of two.
TEST(run_driver, list_file_gives_its_usable_lines_in_order) {
  scratch_dir d;
  env_var drive("FRL_DRIVE_D", d.str());
  for (const char* dir : {"A", "B", "C", "E"}) fs::create_directories(d / dir);
  // probe_dil asks only whether FILES.DIL can be opened or exists, so its contents do not matter
  // here. B has none and must give dil_mode 0, even right after a directory that gave 1.
  write_file(d / "A" / "FILES.DIL", std::string(51, '\0'));
  write_file(d / "C" / "FILES.DIL", std::string(51, '\0'));
  write_file(d / "E" / "FILES.DIL", std::string(51, '\0'));
  struct {
    std::string list;
    std::vector<std::pair<std::string, int>> want;  // directory, dil_mode
  } cases[] = {
      {"D:\\A\\\nD:\\B   a comment\n\n   D:\\C\nD:\\E", {{"D:\\A", 1}, {"D:\\B", 0}}},
      {"D:\\A\\\r\nD:\\B   a comment\r\n\r\n   D:\\C\r\nD:\\E", {{"D:\\A", 1}, {"D:\\B", 0}}},
      {"D:\\B\nD:\\C\n\x1a"
       "D:\\E\n",
       {{"D:\\B", 0}, {"D:\\C", 1}}},                      // Ctrl-Z ends the list
      {"D:\\\nD:\\B\\\\\n", {{"D:", 0}, {"D:\\B\\", 0}}},  // one backslash comes off
      // A line too long for the directory field is passed over whole, and so is a long comment:
      // neither the tail of a path nor of a comment ever passes for a directory.
      {"D:\\" + std::string(97, 'X') + "\nD:\\B " + std::string(90, '-') + " D:\\C\nD:\\E\n",
       {{"D:\\B", 0}, {"D:\\E", 1}}},
  };
  for (const auto& k : cases) {
    write_file(d / "FRL.LST", k.list);
    processor_harness h;
    // start_up is not run in this test, so the list is opened by hand, as text, the way
    // list_mode() opens it.
    ASSERT_TRUE(h.p.list.open((d / "FRL.LST").string(), "r"));
    std::vector<std::pair<std::string, int>> got;
    while (h.p.next_listed_directory()) {
      // Each listed directory is its own destination, so both fields must come from the same line.
      EXPECT_STREQ(h.p.config.source_dir, h.p.config.destin_dir);
      EXPECT_EQ(h.p.source_path.str(), field_text(h.p.config.source_dir));
      got.emplace_back(field_text(h.p.config.source_dir), h.p.dil_mode);
    }
    EXPECT_EQ(got, k.want) << k.list;
  }
}

// The configuration asks for moving, and list_mode() must override that before the first pass. The
// second line of the list has 73 characters, too many for the directory field: it is reported and
// passed over, the fields keep D:\A from the line before, and the run still ends with 0.
TEST(run_driver, list_mode_runs_in_place) {
  scratch_dir d;
  in_directory here(d.path());
  env_var drive("FRL_DRIVE_D", d.str());
  fs::create_directories(d / "A");
  write_file(d / "A" / "FILES.DIL", std::string(51, '\0'));
  write_file(d / "FRL.LST", "D:\\A\nD:\\" + std::string(70, 'L') + "\n");
  config_rec c = config_in(d.path());
  c.list_mode = 1;
  c.move_mode = 1;
  set_field_text(c.destin_dir, (d / "dest").string());
  std::string cfg = write_config(d / "FRL.CFG", c, no_dupes());
  processor_harness h;
  EXPECT_EQ(h.run({"frl", "-c" + cfg}), 0) << h.out.str();
  EXPECT_EQ(h.p.config.move_mode, 0);
  EXPECT_EQ(h.p.move_file, 0);
  EXPECT_STREQ(h.p.config.source_dir, "D:\\A");
  EXPECT_EQ(h.p.dil_mode, 1);  // the last usable directory's
  std::string passed =
      "** Ferrolith says List line too long, passed over: D:\\" + std::string(70, 'L') + "\n";
  EXPECT_NE(h.out.str().find(passed), std::string::npos) << h.out.str();
  EXPECT_NE(read_file(d / "frl.log").find("passed over: D:\\LLL"), std::string::npos);
  EXPECT_TRUE(testing::list_dir(d / "work").empty());
}

// The check comes before the lock, the log and the level directories, so the listings must be the
// same before and after. The destination is looked at only when files are moved and the logo file
// only when logos are added, so these two cases switch the mode on.
TEST(run_driver, unmapped_drive_stops_before_anything_is_made) {
  struct {
    const char* field;
    int move_mode;
    int logo_mode = 0;  // the logo file counts only when logos are added
  } cases[] = {
      {"work_dir", 0}, {"source_dir", 0}, {"bad_dir", 0}, {"destin_dir", 1}, {"logo_dir", 0, 1}};
  for (const auto& k : cases) {
    scratch_dir d;
    // Taken out of the environment, since a Q: mapped on the host would let the run go on.
    env_var drive("FRL_DRIVE_Q", std::nullopt);
    config_rec c = config_in(d.path());
    c.move_mode = static_cast<std::int16_t>(k.move_mode);
    c.logo_mode = static_cast<std::int16_t>(k.logo_mode);
    set_field_text(c.destin_dir, (d / "dest").string());
    std::string field = k.field;
    char* f = field == "work_dir"     ? c.work_dir
              : field == "source_dir" ? c.source_dir
              : field == "bad_dir"    ? c.bad_dir
              : field == "logo_dir"   ? c.logo_dir
                                      : c.destin_dir;
    // The size is given because f is a plain pointer, from which the length of the array cannot be
    // had.
    set_field_text(f, 60, "Q:\\UP");
    std::string cfg = write_config(d / "FRL.CFG", c);
    auto before = testing::list_dir(d.path());
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + cfg}), 1) << k.field;
    EXPECT_EQ(h.out.str(),
              " FRL Drive Q: of Q:\\UP is not mapped: set FRL_DRIVE_Q to the directory that "
              "stands for it....\n");
    EXPECT_EQ(testing::list_dir(d.path()), before) << "no log, no level directories";
    EXPECT_TRUE(testing::list_dir(d / "work").empty());
  }
}

// Each case changes one thing in a configuration that may run, first asking unsafe_settings() and
// then, when it must be refused, making a whole run. Cases that expect no complaint sit beside
// those that do: a destination that does not exist is refused when moving and accepted in place,
// and an empty source is accepted only in list mode.
TEST(run_driver, unsafe_settings_stop_the_run_before_anything_is_made) {
  scratch_dir d;
  // R: is the host's root directory, so that "R:\" as a work directory is the root under another
  // name.
  env_var drive("FRL_DRIVE_R", "/");
  fs::create_directories(d / "dest");
  write_file(d / "a-file", "x");
  // A link to a directory counts as that directory, so moving into it must not be refused.
  fs::create_directory_symlink(d / "dest", d / "dest-link");
  const std::string file = (d / "a-file").string(), gone = (d / "gone").string();
  struct {
    const char* name;
    std::function<void(config_rec&)> change;
    std::string says;  // "" when the configuration may run
  } cases[] = {
      {"work at the root", [](config_rec& c) { set_field_text(c.work_dir, "R:\\"); },
       "work_dir \"R:\\\" is the root of the host"},
      {"work at the root, climbed to",
       [&](config_rec& c) { set_field_text(c.work_dir, d.str() + "/../../../../../.."); },
       "is the root of the host"},
      {"work missing", [&](config_rec& c) { set_field_text(c.work_dir, gone); },
       "work_dir \"" + gone + "\" is not a directory that exists"},
      {"work empty", [](config_rec& c) { set_field_text(c.work_dir, ""); },
       "work_dir \"\" is empty"},
      {"bad files a file", [&](config_rec& c) { set_field_text(c.bad_dir, file); },
       "bad_dir \"" + file + "\" is not a directory"},
      {"source empty", [](config_rec& c) { set_field_text(c.source_dir, ""); },
       "source_dir \"\" is empty outside list mode"},
      {"source empty in list mode",
       [](config_rec& c) {
         set_field_text(c.source_dir, "");
         c.list_mode = 1;
       },
       ""},
      {"destination missing when moving",
       [&](config_rec& c) {
         c.move_mode = 1;
         set_field_text(c.destin_dir, gone);
       },
       "destin_dir \"" + gone + "\" is not a directory that exists"},
      {"destination through a link",
       [&](config_rec& c) {
         c.move_mode = 1;
         set_field_text(c.destin_dir, (d / "dest-link").string());
       },
       ""},
      {"destination missing in place", [&](config_rec& c) { set_field_text(c.destin_dir, gone); },
       ""},
      {"convert mode out of range", [](config_rec& c) { c.convert_mode = 11; },
       "convert_mode 11 is out of range"},
      {"convert to an empty type", [](config_rec& c) { c.convert_mode = 5; },
       "convert_mode 5 names id[5], which is empty"},
      {"convert to a cleared type",
       [](config_rec& c) {
         // Both command lines are filled in for this type and the extension is the one thing
         // wrong, so the single reason given must be the cleared type.
         c.convert_mode = 2;
         set_field_text(c.id[2], "-RJ");
         set_field_text(c.p[2][0], "arj a %2 %1");
         set_field_text(c.p[2][1], "arj x %2 %1");
       },
       "convert_mode 2 names id[2], which is cleared (extension \"-RJ\")"},
      {"convert to a type without an uncompress line",
       [](config_rec& c) {
         c.convert_mode = 0;
         set_field_text(c.id[0], "ZIP");
         set_field_text(c.p[0][0], "zip -r %2 %1");
         // A line of blanks counts as no command line, the same as an empty one.
         set_field_text(c.p[0][1], "   ");
       },
       "convert_mode 0 names id[0] (ZIP), which has no uncompress command line"},
      {"convert to a whole type",
       [](config_rec& c) {
         c.convert_mode = 0;
         set_field_text(c.id[0], "ZIP");
         set_field_text(c.p[0][0], "zip -r %2 %1");
         set_field_text(c.p[0][1], "unzip -o %2 -d %1");
       },
       ""},
  };
  for (const auto& k : cases) {
    scratch_dir area;
    config_rec c = config_in(area.path());
    k.change(c);
    std::vector<std::string> why = unsafe_settings(c);
    // For an accepted configuration the verdict of the function is enough; no run is made.
    if (k.says.empty()) {
      EXPECT_TRUE(why.empty()) << k.name << ": " << (why.empty() ? "" : why[0]);
      continue;
    }
    // Exactly one reason: a second would mean that the base configuration is itself at fault or
    // that one mistake is reported twice. The test stops here otherwise, as why[0] is read next.
    ASSERT_EQ(why.size(), 1u) << k.name;
    EXPECT_NE(why[0].find(k.says), std::string::npos) << k.name << ": " << why[0];
    // A whole run stops with status 1 and makes nothing: no log, no level directory.
    std::string cfg = write_config(area / "FRL.CFG", c);
    auto before = testing::list_dir(area.path());
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + cfg}), 1) << k.name;
    EXPECT_EQ(h.out.str(), " FRL Configuration refused: " + why[0] + "....\n FRL Nothing done: " +
                               "correct " + cfg + " with frlsetup or frlcfg....\n")
        << k.name;
    EXPECT_EQ(testing::list_dir(area.path()), before) << k.name;
    EXPECT_TRUE(testing::list_dir(area / "work").empty()) << k.name;
  }
}

// An empty file opens well and is not of the old size, so it is decoded from no bytes: empty
// directories and convert_mode 0, which names a type that is empty too. All the reasons must be
// told in one run, not just the first.
TEST(run_driver, a_record_of_zeros_is_refused_field_by_field) {
  scratch_dir d;
  in_directory here(d.path());
  write_file(d / "FRL.CFG", "");
  processor_harness h;
  EXPECT_EQ(h.run({"frl"}), 1);
  for (const char* field : {"work_dir \"\"", "bad_dir \"\"", "source_dir \"\"", "convert_mode 0"})
    EXPECT_NE(h.out.str().find(field), std::string::npos) << field << "\n" << h.out.str();
  EXPECT_EQ(testing::list_dir(d.path()), std::vector<std::string>{"FRL.CFG"});
}

// In list mode start_up leaves the source directory unchecked, so the drive is first found
// unmapped when the list is read. By then the log is open, and check_drive_mapped writes the
// message there as well as on the console.
TEST(run_driver, unmapped_listed_directory_stops_the_run) {
  scratch_dir d;
  in_directory here(d.path());
  env_var drive("FRL_DRIVE_Q", std::nullopt);
  write_file(d / "FRL.LST", "Q:\\UP\n");
  config_rec c = config_in(d.path());
  c.list_mode = 1;
  set_field_text(c.source_dir, "Q:\\OLD");  // not used in list mode
  std::string cfg = write_config(d / "FRL.CFG", c);
  processor_harness h;
  EXPECT_EQ(h.run({"frl", "-c" + cfg}), 1);
  std::string msg =
      " FRL Drive Q: of Q:\\UP is not mapped: set FRL_DRIVE_Q to the directory that stands for "
      "it....\n";
  EXPECT_EQ(h.out.str(), msg);
  EXPECT_EQ(without_run_lines(read_file(d / "frl.log")), msg.substr(0, msg.size() - 1) + "\r\n");
}

// A log that cannot be opened does not stop the run. The notice comes once, and each later message
// follows it on standard error, which the second run shows with the free space error: its status
// is still 2.
TEST(run_driver, log_that_cannot_be_opened_goes_to_standard_error) {
  scratch_dir d;
  config_rec c = config_in(d.path());
  std::string log = (d / "no-such-dir" / "frl.log").string();
  set_field_text(c.log_dir, log);
  std::string cfg = write_config(d / "FRL.CFG", c);
  std::string notice = "** Ferrolith says Log file " + log +
                       " could not be opened; log messages follow on standard error\n" +
                       "    Cause: " + log + ": " + (d / "no-such-dir").string() +
                       ": No such file or directory\n";
  {
    processor_harness h;
    EXPECT_EQ(h.run({"frl", "-c" + cfg}), 0);
    EXPECT_EQ(h.err.str(), notice);
    // Sent after the run is over, to show that log_text keeps to standard error and does not give
    // the notice again.
    h.p.log_text("** Ferrolith says a later message\n");
    EXPECT_EQ(h.err.str(), notice + "** Ferrolith says a later message\n");
  }
  {
    processor_harness h(199999);
    EXPECT_EQ(h.run({"frl", "-c" + cfg}), 2);
    EXPECT_TRUE(h.err.str().starts_with(notice +
                                        "\n  FRL Free Space Error.  Work Dir = 199999 "
                                        "Destination Dir = 199999\n    Cause: the work directory "))
        << h.err.str();
  }
  EXPECT_FALSE(testing::exists(d / "no-such-dir"));
}

// The last service given to the processor is a sandbox double that offers no confinement. The run
// must still end with 0 and say so in both places.
TEST(run_driver, a_kernel_without_confinement_is_named_once_in_the_log_and_on_standard_error) {
  scratch_dir d;
  config_rec c = config_in(d.path());
  std::string cfg = write_config(d / "FRL.CFG", c);
  const std::string said =
      "** Ferrolith says This kernel offers no Landlock: archivers and the scanner run "
      "unconfined **\n";
  platform::unconfined_sandbox none;
  platform::fixed_free_space space(1'000'000'000);
  platform::screen_model model;
  std::ostringstream out, err;
  processor p({space, model, nullptr, out, err, false, &none});
  EXPECT_EQ(p.run({"frl", "-c" + cfg}), 0);
  EXPECT_EQ(err.str(), said);
  std::string logged = testing::read_file(field_text(c.log_dir));
  // The first and the last place where the text is found are the same, so it was logged no more
  // than once. The line end is left off because the log writes it differently.
  EXPECT_EQ(logged.find(said.substr(0, said.size() - 1)),
            logged.rfind(said.substr(0, said.size() - 1)));
  // For a text that is not in the log at all, both searches give npos and agree, so its presence
  // needs a check of its own.
  EXPECT_NE(logged.find(said.substr(0, said.size() - 1)), std::string::npos) << logged;
}

// The user nobody and any other name are treated differently when the host lacks them: without
// nobody the run goes on and says that programs run as root without capabilities, while an unknown
// "ghost" stops it with status 1. The latter is decided before the lock and the level directories,
// so the work directory stays empty.
TEST(run_driver, the_user_programs_run_as_is_settled_at_start_up_and_said_when_it_cannot_be) {
  struct {
    const char* what;
    std::string run_as;
    bool has_nobody, reaches, switching;
    int status;
    std::string said;  // on standard error and in the log (status 0), on the console (1)
  } cases[] = {
      {"the default", "nobody", true, true, true, 0, ""},
      {"not root", "nobody", true, true, false, 0, ""},
      {"frl's own user", "", true, true, true, 0, ""},
      {"a host without nobody", "nobody", false, true, true, 0,
       "** Ferrolith says This host has no user nobody (run_as): archivers and the scanner run as "
       "root, without capabilities **"},
      {"a work directory it cannot reach", "nobody", true, false, true, 0,
       "** Ferrolith says The user nobody cannot reach the work directory "},
      {"a user the host lacks", "ghost", true, true, true, 1,
       " FRL run_as names the user ghost, which this host does not have...."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    scratch_dir d;
    config_rec c = config_in(d.path());
    config_ext x = no_dupes();
    set_field_text(x.run_as, k.run_as);
    std::string cfg = write_config(d / "FRL.CFG", c, x);
    platform::recording_program_users users;
    users.switching = k.switching;
    // Emptying the double's list makes a host that does not know the user nobody.
    if (!k.has_nobody) users.users.clear();
    if (!k.reaches) users.unreachable_dirs.insert((d / "work").string());
    platform::fixed_free_space space(1'000'000'000);
    platform::screen_model model;
    std::ostringstream out, err;
    processor p({space, model, nullptr, out, err, false, nullptr, &users});
    EXPECT_EQ(p.run({"frl", "-c" + cfg}), k.status);
    const std::string logged = testing::read_file(field_text(c.log_dir));
    if (k.said.empty()) {
      EXPECT_EQ(err.str(), "");
      EXPECT_EQ(logged.find("run as root"), std::string::npos) << logged;
    } else if (k.status == 0) {
      // Standard error must begin with the message, so nothing else may be said before it; the
      // line with the cause is looked for apart.
      EXPECT_EQ(err.str().rfind(k.said, 0), 0u) << err.str();
      EXPECT_NE(err.str().find("    Cause: "), std::string::npos) << err.str();
      EXPECT_NE(logged.find(k.said), std::string::npos) << logged;
    } else {
      EXPECT_NE(out.str().find(k.said), std::string::npos) << out.str();
      EXPECT_NE(out.str().find("    Cause: set run_as to a user the host has"), std::string::npos);
      EXPECT_TRUE(testing::list_dir(d / "work").empty());  // before anything is made
    }
    // The level directories are frl's user's again, whatever a killed run left lent; a user who
    // may work there is then lent the first of them once, to see that it can be.
    const bool tried =
        k.switching && !k.run_as.empty() && k.has_nobody && k.reaches && k.status == 0;
    // The default case expects 11 + 2 = 13 entries. The one with an empty run_as, the one without
    // nobody and the one whose work directory is out of reach expect 11, as no trial is made.
    // Without switching, or when the run is refused, none is expected.
    const std::size_t back = k.switching && k.status == 0 ? 11 : 0;
    EXPECT_EQ(users.handed.size(), back + (tried ? 2u : 0u));
  }
}

}  // namespace
}  // namespace frl

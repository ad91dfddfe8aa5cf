/*
 * Calls the command's run in process, with string streams in place of standard output and error,
 * and checks the exit status, the messages and the files left in a scratch directory. What show
 * prints is fed back to set, so the two are tested as each other's inverse. Files are compared
 * whole where a change to a field that was not named has to show as well.
 */
#include "shared/frlcfg.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shared/config_ext_fields.h"
#include "shared/version.h"
#include "testing/test_support.h"

namespace frl::frlcfg {
namespace {

using testing::read_file;
using testing::scratch_dir;
using testing::write_file;

// What one call left behind. The tests below expect status 0 for success, 1 for a file that cannot
// be used, and 2 for a refused assignment or a wrong command line.
struct outcome {
  int status;
  std::string out, err;
};

outcome frlcfg(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

// The record's bytes, then the block's, with nothing between. Left out, x gives a block of default
// values, and cutting the result at config_size leaves the record alone.
std::string bytes_of(const config_rec& c, const config_ext& x = {}) {
  config_bytes b = encode_config(c);
  std::vector<unsigned char> block = encode_config_ext(x);
  return std::string(b.begin(), b.end()) + std::string(block.begin(), block.end());
}

// A text for field k that exercises the escaping: edge spaces, backslashes, an "\x" that is
// not an escape, control and high bytes, "=" and " = ", filled to the field's capacity.
std::string awkward_text(std::size_t k, std::size_t room) {
  static const std::string pieces[] = {" ",  "D:\\x41\\", "\x01", "\xff\xb0", "a = b", "=",
                                       "\\", "%1 %2 ",    "\t",   "\\x",      "\x7f",  " "};
  std::string t;
  for (std::size_t i = k; t.size() < room; ++i) t += pieces[i % std::size(pieces)];
  t.resize(room);
  if (k % 3 == 0) t.back() = '\\';  // a text that ends in a backslash
  return t;
}

TEST(frlcfg, show_then_set_restores_every_field) {
  scratch_dir d;
  config_rec c{};
  config_ext x{};
  std::vector<field_ref> all = fields(c, x);
  // The 10 is id[0] to id[9] and the 30 is p[0][0] to p[9][2]. A field added to the record has to
  // be counted here by hand, while the block's part follows its table.
  ASSERT_EQ(all.size(), 12u + 6u + 10u + 30u + config_ext_fields().size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    // The pointer that is set tells the field's type. Numbers get max at an even k and max - 1 at
    // an odd one, so neighbours with the same range still differ and a swap of the two would show.
    field_ref& f = all[k];
    if (f.text)
      ASSERT_TRUE(set_field_text(f.text, f.capacity, awkward_text(k, f.capacity - 1)));
    else if (f.s16)
      *f.s16 = static_cast<std::int16_t>(f.max - k % 2);
    else if (f.u16)
      *f.u16 = static_cast<std::uint16_t>(f.max - k % 2);
    else
      *f.u32 = static_cast<std::uint32_t>(f.max - k % 2);
  }
  // Its range is 0 to 0, so at an odd k the loop would have left -1, which set refuses.
  c.type_mode = 0;
  auto original = d / "ORIG.CFG";
  ASSERT_TRUE(save_config(original.string(), c, x));

  outcome shown = frlcfg({"show", original.string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::vector<std::string> args = {"set", (d / "COPY.CFG").string()};
  std::istringstream lines(shown.out);
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    // The first " = " is the separator, since a value may hold one too, as the piece a = b does.
    // For "id[0] = ZIP" eq is 5, the name is the 5 characters before it and the value starts at 8,
    // which gives the argument id[0]=ZIP.
    std::size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, eq), all[n].name);
    args.push_back(line.substr(0, eq) + "=" + line.substr(eq + 3));
  }
  EXPECT_EQ(n, all.size());
  outcome set = frlcfg(args);
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(read_file(d / "COPY.CFG"), read_file(original));
}

TEST(frlcfg, shows_names_and_plain_values) {
  scratch_dir d;
  config_rec c{};
  set_defaults(c);
  set_field_text(c.id[0], "ZIP");
  set_field_text(c.p[0][1], "unzip -o %2 -d %1");
  auto path = d / "FRL.CFG";
  // The record alone, as files written before the block existed hold it: the block's fields
  // show their defaults, after the record's.
  write_file(path, bytes_of(c).substr(0, config_size));
  outcome r = frlcfg({"show", path.string()});
  ASSERT_EQ(r.status, 0);
  for (const char* line :
       {"convert_mode = 5\n", "skip_sec = 1\n", "source_dir = C:\\\n", "log_dir = C:\\frl.log\n",
        "id[0] = ZIP\n", "id[9] = \n", "p[0][1] = unzip -o %2 -d %1\n",
        "p[9][2] = \ntime_limit = 600\ncpu_limit = 600\nfile_limit = 4096\n"
        "process_limit = 256\nunpack_factor = 64\nunpack_extra = 64\narchive_limit = 256\n"
        "read_paths = \nwrite_paths = \nsettle_time = 0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  // 17 is the length of this line with its newline, so the record's first field also has to be the
  // first thing printed.
  EXPECT_EQ(r.out.substr(0, 17), "convert_mode = 5\n");
}

// A backslash is written as \x5c where an x follows it; otherwise D:\xfer would be read back as
// D:, the byte 0xfe and r. Spaces are escaped at the two ends of a text and stay plain inside it.
// In \\x the first backslash stands before another backslash and stays, the second stands before
// the x and is escaped.
TEST(frlcfg, escaping) {
  struct {
    std::string text, shown;
  } cases[] = {
      {"D:\\NEW", "D:\\NEW"},      {" lead and trail ", "\\x20lead and trail\\x20"},
      {"D:\\xfer", "D:\\x5cxfer"}, {"\x01\xff", "\\x01\\xff"},
      {"end\\", "end\\"},          {"\\\\x", "\\\\x5cx"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(escape_text(k.text), k.shown);
    EXPECT_EQ(unescape_text(k.shown), k.text);
  }
  EXPECT_EQ(unescape_text("\\x4"), "\\x4");  // not two hex digits: taken as it stands
  EXPECT_EQ(unescape_text("\\x4G"), "\\x4G");
  EXPECT_EQ(unescape_text("\\X41"), "\\X41");
}

TEST(frlcfg, set_creates_a_missing_file_with_the_defaults) {
  scratch_dir d;
  auto path = d / "new.cfg";
  outcome r = frlcfg({"set", path.string(), "move_mode=1", "destin_dir=D:\\UP", "id[2]=ARJ",
                      "time_limit=30", "read_paths=/var/lib/clamav; D:\\TOOLS"});
  ASSERT_EQ(r.status, 0) << r.err;
  config_rec want{};
  set_defaults(want);
  want.convert_mode = no_type;  // the default names a type no new file defines
  want.move_mode = 1;
  set_field_text(want.destin_dir, "D:\\UP");
  set_field_text(want.id[2], "ARJ");
  config_ext want_ext{};
  want_ext.time_limit = 30;
  set_field_text(want_ext.read_paths, "/var/lib/clamav; D:\\TOOLS");
  EXPECT_EQ(read_file(path), bytes_of(want, want_ext));
  // A convert mode that the assignments give is stored as given.
  ASSERT_EQ(frlcfg({"set", (d / "two.cfg").string(), "convert_mode=5"}).status, 0);
  // set_defaults leaves 5 here as well, so this tells a given 5 apart from a default one, which
  // creating a file turns into no_type.
  EXPECT_EQ(load_config((d / "two.cfg").string()).config.convert_mode, 5);
  // A later set changes only what it names: the record's other fields, the block's, and the
  // bytes of fields a later version added to the block all stay.
  std::vector<unsigned char> later = {'L', 'A', 'T', 'E', 'R'};
  config_bytes rec = encode_config(want);
  std::vector<unsigned char> block = encode_config_ext(want_ext, later);
  write_file(path, std::string(rec.begin(), rec.end()) + std::string(block.begin(), block.end()));
  ASSERT_EQ(frlcfg({"set", path.string(), "p[2][0]=arj a %2 %1", "archive_limit=9"}).status, 0);
  set_field_text(want.p[2][0], "arj a %2 %1");
  want_ext.archive_limit = 9;
  rec = encode_config(want);
  block = encode_config_ext(want_ext, later);
  EXPECT_EQ(read_file(path),
            std::string(rec.begin(), rec.end()) + std::string(block.begin(), block.end()));
}

TEST(frlcfg, refused_assignments_change_nothing) {
  // Two of the numbers would pass if they were cut to fewer bits before the check: 4294967296 is
  // 2^32 and becomes 0 in 32 bits, and -1 becomes 65535 in 16 bits, the top of archive_limit's
  // range. The range therefore has to be tested on the full value.
  struct {
    std::string arg, message;
  } cases[] = {
      {"colour=3", "unknown field \"colour\""},
      {"id[10]=ZIP", "unknown field \"id[10]\""},
      {"convert_mode=11", "convert_mode: 11 is out of range (0 to 10)"},
      {"date_mode=-1", "date_mode: -1 is out of range (0 to 2)"},
      {"type_mode=1", "type_mode: 1 is out of range (0 to 0)"},
      {"skip_sec=30", "skip_sec: 30 is out of range (0 to 29)"},
      {"move_mode=yes", "move_mode: \"yes\" is not a number"},
      {"move_mode=", "move_mode: \"\" is not a number"},
      {"id[0]=ZIPX", "id[0]: \"ZIPX\" is 4 characters long; the field holds at most 3"},
      {"source_dir=" + std::string(60, 'A'), "the field holds at most 59"},
      {"p[0][0]=" + std::string(80, 'z'), "the field holds at most 79"},
      {"log_dir=a\\x00b", "log_dir: a text cannot hold a NUL byte"},
      {"move_mode", "\"move_mode\" is not of the form name=value"},
      {"time_limit=86401", "time_limit: 86401 is out of range (0 to 86400)"},
      {"archive_limit=-1", "archive_limit: -1 is out of range (0 to 65535)"},
      {"file_limit=4294967296", "file_limit: 4294967296 is out of range (0 to 1048576)"},
      {"write_paths=" + std::string(256, 'w'), "the field holds at most 255"},
  };
  scratch_dir d;
  auto path = d / "FRL.CFG";
  config_rec c{};
  set_defaults(c);
  ASSERT_TRUE(save_config(path.string(), c));
  std::string before = read_file(path);
  for (const auto& k : cases) {
    // A valid assignment beside the refused one is not applied either.
    outcome r = frlcfg({"set", path.string(), "scan_mode=1", k.arg});
    EXPECT_EQ(r.status, 2) << k.arg;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("left unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(path), before) << k.arg;
  }
  // Refused on a missing file: nothing is created.
  EXPECT_EQ(frlcfg({"set", (d / "NONE.CFG").string(), "bbs_mode=2"}).status, 2);
  EXPECT_FALSE(testing::exists(d / "NONE.CFG"));
}

TEST(frlcfg, a_one_path_field_is_shown_and_set_whole_as_frl_reads_it) {
  // The longest path the field's bytes hold, as another program may have written it.
  for (const config_ext_field& e : config_ext_fields()) {
    if (!e.one_path) continue;
    SCOPED_TRACE(e.name);
    scratch_dir d;
    // The 5 characters of "/srv/" and ext_paths_size - 6 more make ext_paths_size - 1. With the
    // limit of 255 that the message below names, that is 5 + 250, and one more character is
    // refused.
    const std::string path = "/srv/" + std::string(ext_paths_size - 6, 'p');
    config_rec c{};
    set_defaults(c);
    config_ext x{};
    ASSERT_TRUE(set_field_text(x.*e.paths, path));
    ASSERT_TRUE(save_config((d / "FRL.CFG").string(), c, x));

    outcome shown = frlcfg({"show", (d / "FRL.CFG").string()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find(std::string(e.name) + " = " + path + "\n"), std::string::npos);
    outcome set = frlcfg({"set", (d / "COPY.CFG").string(), std::string(e.name) + "=" + path});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(load_config((d / "COPY.CFG").string()).ext.*e.paths, path);
    outcome longer =
        frlcfg({"set", (d / "COPY.CFG").string(), std::string(e.name) + "=" + path + "p"});
    EXPECT_EQ(longer.status, 2);
    EXPECT_NE(longer.err.find("the field holds at most 255"), std::string::npos) << longer.err;
  }
}

TEST(frlcfg, files_that_cannot_be_used) {
  scratch_dir d;
  auto old_cfg = d / "OLD.CFG";
  write_file(old_cfg, std::string(384, 'x'));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", old_cfg.string()},
        std::vector<std::string>{"set", old_cfg.string(), "move_mode=1"}}) {
    outcome r = frlcfg(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("old 384-byte format"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_file(old_cfg), std::string(384, 'x'));

  outcome missing = frlcfg({"show", (d / "NONE.CFG").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("not found"), std::string::npos);

  // Unlike a missing file, which set creates, a missing directory is not made, and the status is 1
  // and not the 2 of a refused assignment.
  outcome unwritable = frlcfg({"set", (d / "no" / "FRL.CFG").string(), "move_mode=1"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot be written"), std::string::npos);
}

TEST(frlcfg, command_line) {
  EXPECT_EQ(frlcfg({"--version"}).out, std::string("frlcfg ") + version_text + "\n");
  EXPECT_STREQ(version_text, "2.6.0");
  outcome help = frlcfg({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("frlcfg set FILE name=value"), std::string::npos);
  // Each setting of the block with its range, unit and default, as the table defines them.
  for (const config_ext_field& f : config_ext_fields()) {
    // For time_limit this builds "(0-86400 ", then the unit, a comma and the default. A text
    // setting has no range, so its kind stands there instead.
    std::string what = f.number ? "(" + std::to_string(f.min) + "-" + std::to_string(f.max) + " " +
                                      f.unit + ", " + default_text(f) + ")"
                                : std::string(f.one_path ? "(path, empty)" : "(path list, empty)");
    EXPECT_NE(help.out.find("  " + std::string(f.name) + " "), std::string::npos) << f.name;
    EXPECT_NE(help.out.find(what + " "), std::string::npos) << what;
    EXPECT_NE(help.out.find(std::string(" ") + f.help + "\n"), std::string::npos) << f.help;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"list"}, {"set"}, {"show", "A", "B"}}) {
    outcome r = frlcfg(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Usage: frlcfg"), std::string::npos);
  }
}

}  // namespace
}  // namespace frl::frlcfg

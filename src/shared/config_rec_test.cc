#include "shared/config_rec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "shared/frlcfg.h"
#include "testing/test_support.h"

namespace frl {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::scratch_dir;
using testing::write_file;

std::string bytes_of(const config_rec& c) {
  config_bytes b = encode_config(c);
  return std::string(b.begin(), b.end());
}

// The file as save_config writes it: the record, then the block.
std::string file_of(const config_rec& c, const config_ext& x = {},
                    const std::vector<unsigned char>& kept = {}) {
  std::vector<unsigned char> block = encode_config_ext(x, kept);
  return bytes_of(c) + std::string(block.begin(), block.end());
}

TEST(config_rec, fields_land_at_their_offsets_little_endian) {
  config_rec c{};
  c.convert_mode = 0x0102;
  c.move_mode = -1;
  c.date_mode = 0x0a0b;
  c.skip_mode = 2;
  c.skip_sec = 0xbeef;
  c.skip_hour = 23;
  set_field_text(c.source_dir, "SRC");
  set_field_text(c.work_dir, "WORK");
  set_field_text(c.log_dir, "LOG");
  set_field_text(c.id[0], "ZIP");
  set_field_text(c.id[9], "ARJ");
  set_field_text(c.p[0][0], "first");
  set_field_text(c.p[2][1], "middle");
  set_field_text(c.p[9][2], "last");
  std::string b = bytes_of(c);
  ASSERT_EQ(b.size(), 2824u);
  auto u8 = [&](std::size_t off) { return static_cast<unsigned char>(b[off]); };
  EXPECT_EQ(u8(0), 0x02);
  EXPECT_EQ(u8(1), 0x01);
  EXPECT_EQ(u8(2), 0xff);
  EXPECT_EQ(u8(3), 0xff);
  EXPECT_EQ(u8(6), 0x0b);
  EXPECT_EQ(u8(7), 0x0a);
  EXPECT_EQ(u8(16), 2);
  EXPECT_EQ(u8(18), 0xef);
  EXPECT_EQ(u8(19), 0xbe);
  EXPECT_EQ(u8(22), 23);
  EXPECT_EQ(b.substr(24, 4), std::string("SRC\0", 4));
  EXPECT_EQ(b.substr(204, 5), std::string("WORK\0", 5));
  EXPECT_EQ(b.substr(324, 4), std::string("LOG\0", 4));
  EXPECT_EQ(b.substr(384, 4), std::string("ZIP\0", 4));
  EXPECT_EQ(b.substr(384 + 9 * 4, 4), std::string("ARJ\0", 4));
  EXPECT_EQ(b.substr(424, 6), std::string("first\0", 6));
  EXPECT_EQ(b.substr(424 + (2 * 3 + 1) * 80, 6), "middle");
  EXPECT_EQ(b.substr(424 + (9 * 3 + 2) * 80, 4), "last");
  EXPECT_EQ(b.substr(424 + (9 * 3 + 2) * 80 + 4), std::string(76, '\0'));

  config_rec d = decode_config(reinterpret_cast<const unsigned char*>(b.data()), b.size());
  EXPECT_EQ(bytes_of(d), b);
  EXPECT_EQ(d.move_mode, -1);
  EXPECT_EQ(d.skip_sec, 0xbeef);
}

// Every field's place, size and default, written out here rather than taken from the code, so
// that a file another program wrote in this format is read right: a field that moves, shrinks or
// swaps with another fails.
TEST(config_rec, every_field_has_its_offset_size_and_default) {
  struct place {
    std::string name;
    std::size_t offset, size;
  };
  std::vector<place> layout = {
      {"convert_mode", 0, 2}, {"move_mode", 2, 2},    {"scan_mode", 4, 2},  {"date_mode", 6, 2},
      {"logo_mode", 8, 2},    {"type_mode", 10, 2},   {"list_mode", 12, 2}, {"bbs_mode", 14, 2},
      {"skip_mode", 16, 2},   {"skip_sec", 18, 2},    {"skip_min", 20, 2},  {"skip_hour", 22, 2},
      {"source_dir", 24, 60}, {"destin_dir", 84, 60}, {"bad_dir", 144, 60}, {"work_dir", 204, 60},
      {"logo_dir", 264, 60},  {"log_dir", 324, 60},
  };
  for (int t = 0; t < 10; ++t)
    layout.push_back({"id[" + std::to_string(t) + "]", 384u + 4u * t, 4});
  for (int t = 0; t < 10; ++t)
    for (int k = 0; k < 3; ++k)
      layout.push_back({"p[" + std::to_string(t) + "][" + std::to_string(k) + "]",
                        424u + 80u * (3u * t + k), 80});
  ASSERT_EQ(layout.back().offset + layout.back().size, 2824u);

  for (const place& f : layout) {
    // Only this field's bytes set: it reads them, and every other field reads as zero.
    std::string b(2824, '\0');
    std::string want;
    if (f.size == 2) {
      b[f.offset] = '\x34';
      b[f.offset + 1] = '\x12';
      want = "4660";  // 0x1234, little-endian
    } else {
      want = std::string(f.size - 1, 'Q');
      b.replace(f.offset, want.size(), want);
    }
    config_rec c = decode_config(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    for (const auto& g : frlcfg::fields(c)) {
      std::string shown = frlcfg::shown_value(g);
      if (g.name == f.name)
        EXPECT_EQ(shown, want) << f.name;
      else
        EXPECT_TRUE(shown == "0" || shown.empty()) << f.name << " spilled into " << g.name;
    }
    EXPECT_EQ(bytes_of(c), b) << f.name;
  }

  // The defaults, byte by byte.
  std::string want(2824, '\0');
  want[0] = 5;                         // convert_mode
  want[18] = want[20] = want[22] = 1;  // skip_sec, skip_min, skip_hour
  for (std::size_t off : {24u, 84u, 144u, 204u, 264u}) want.replace(off, 3, "C:\\");
  want.replace(324, 10, "C:\\frl.log");
  config_rec d{};
  set_defaults(d);
  EXPECT_EQ(bytes_of(d), want);
}

TEST(config_rec, defaults) {
  config_rec c{};
  set_defaults(c);
  EXPECT_EQ(c.convert_mode, 5);
  for (int v : {c.move_mode, c.scan_mode, c.date_mode, c.logo_mode, c.type_mode, c.list_mode,
                c.bbs_mode, c.skip_mode})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(c.skip_sec, 1);
  EXPECT_EQ(c.skip_min, 1);
  EXPECT_EQ(c.skip_hour, 1);
  for (const char* f : {c.source_dir, c.destin_dir, c.bad_dir, c.work_dir, c.logo_dir})
    EXPECT_STREQ(f, "C:\\");
  EXPECT_STREQ(c.log_dir, "C:\\frl.log");
  config_rec zero{};
  EXPECT_EQ(bytes_of(c).substr(384), bytes_of(zero).substr(384));  // no archive type defined
}

TEST(config_rec, unterminated_text_is_cut_inside_its_field) {
  std::string b(2824, '\0');
  b.replace(24, 60, std::string(60, 'A'));
  config_rec c = decode_config(reinterpret_cast<const unsigned char*>(b.data()), b.size());
  EXPECT_EQ(field_text(c.source_dir), std::string(59, 'A'));
  EXPECT_EQ(field_text(c.destin_dir), "");
}

TEST(config_rec, field_text) {
  char f[4] = {'A', 'B', 'C', 'D'};  // no terminator: never read past the array
  EXPECT_EQ(field_text(f), "ABCD");
  EXPECT_TRUE(set_field_text(f, "XYZ"));
  EXPECT_EQ(std::string(f, 4), std::string("XYZ\0", 4));
  EXPECT_TRUE(set_field_text(f, "Q"));
  EXPECT_EQ(std::string(f, 4), std::string("Q\0\0\0", 4));
  EXPECT_FALSE(set_field_text(f, "LONG"));
  EXPECT_FALSE(set_field_text(f, std::string("A\0B", 3)));
  EXPECT_EQ(field_text(f), "Q");
}

TEST(config_rec, saving_normalisation) {
  struct {
    const char* in;
    const char* dir_out;   // in source_dir (and the other three directories)
    const char* file_out;  // in logo_dir / log_dir
  } cases[] = {
      {"D:\\NEW FILES", "D:\\NEW", "D:\\NEW"},
      {"D:\\NEW\\", "D:\\NEW", "D:\\NEW\\"},
      {"D:\\", "D:", "D:\\"},
      {"\\", "", "\\"},
      {"   ", "", ""},
      {"C:\\UP\nX", "C:\\UP", "C:\\UP"},
      {"D:\\A\\\\", "D:\\A\\", "D:\\A\\\\"},  // only one backslash comes off
      {"", "", ""},
  };
  for (const auto& k : cases) {
    config_rec c{};
    for (char* f : {c.source_dir, c.destin_dir, c.bad_dir, c.work_dir, c.logo_dir, c.log_dir})
      std::strcpy(f, k.in);
    std::strcpy(c.p[0][0], "zip -r %2 %1   ");  // command lines keep their trailing spaces
    c.move_mode = 1;
    format_strings(c);
    for (const char* f : {c.source_dir, c.destin_dir, c.bad_dir, c.work_dir})
      EXPECT_STREQ(f, k.dir_out) << "input \"" << k.in << "\"";
    for (const char* f : {c.logo_dir, c.log_dir})
      EXPECT_STREQ(f, k.file_out) << "input \"" << k.in << "\"";
    EXPECT_STREQ(c.p[0][0], "zip -r %2 %1   ");
    EXPECT_EQ(c.move_mode, 1);
  }
  // The defaults saved unedited: directories lose their backslash, the two file paths keep theirs.
  config_rec d{};
  set_defaults(d);
  format_strings(d);
  EXPECT_STREQ(d.source_dir, "C:");
  EXPECT_STREQ(d.work_dir, "C:");
  EXPECT_STREQ(d.logo_dir, "C:\\");
  EXPECT_STREQ(d.log_dir, "C:\\frl.log");
}

TEST(config_rec, strip_eline_cuts_at_the_capacity) {
  char t[5] = {'A', 'B', 'C', 'D', 'E'};
  strip_eline(t, sizeof t);
  EXPECT_STREQ(t, "ABCD");
}

TEST(config_file, missing_file) {
  scratch_dir d;
  EXPECT_EQ(load_config((d / "FRL.CFG").string()).status, load_status::missing);
}

TEST(config_file, sizes_around_the_old_format) {
  scratch_dir d;
  config_rec c{};
  set_defaults(c);
  c.convert_mode = 3;
  std::string full = bytes_of(c);
  for (std::size_t size : {383u, 384u, 385u, 2823u, 2824u, 3000u}) {
    std::string bytes = full.substr(0, size < 2824 ? size : 2824);
    if (size > 2824) bytes += std::string(size - 2824, 'x');
    auto path = d / ("C" + std::to_string(size) + ".CFG");
    write_file(path, bytes);
    load_result r = load_config(path.string());
    EXPECT_EQ(r.file_size, static_cast<std::int64_t>(size));
    if (size == 384) {
      EXPECT_EQ(r.status, load_status::old_format);
    } else {
      ASSERT_EQ(r.status, load_status::ok) << size;
      EXPECT_EQ(r.config.convert_mode, 3);
      EXPECT_STREQ(r.config.log_dir, "C:\\frl.log");
      // Fields the file does not reach read as zero.
      std::string got = bytes_of(r.config);
      std::size_t reached = size < 2824 ? size : 2824;
      EXPECT_EQ(got.substr(0, reached), full.substr(0, reached)) << size;
      EXPECT_EQ(got.substr(reached), std::string(2824 - reached, '\0')) << size;
      // No block after the record (or a foreign one): its defaults.
      EXPECT_EQ(r.ext.time_limit, config_ext{}.time_limit) << size;
      EXPECT_TRUE(r.config_ext_kept.empty());
    }
    EXPECT_EQ(read_file(path), bytes) << "loading changed the file";
  }
}

TEST(config_file, save_creates_and_round_trips) {
  scratch_dir d;
  config_rec c{};
  set_defaults(c);
  set_field_text(c.id[4], "ZIP");
  set_field_text(c.p[4][1], "unzip -o %2 -d %1");
  c.skip_sec = 29;
  config_ext x{};
  x.time_limit = 30;
  set_field_text(x.write_paths, "/var/log/clamav");
  auto path = d / "frl.cfg";
  ASSERT_TRUE(save_config(path.string(), c, x));
  EXPECT_EQ(read_file(path), file_of(c, x));
  EXPECT_EQ(read_file(path).substr(0, 2824), bytes_of(c));  // the record's bytes as they were
  load_result r = load_config(path.string());
  ASSERT_EQ(r.status, load_status::ok);
  EXPECT_EQ(bytes_of(r.config), bytes_of(c));
  EXPECT_EQ(r.ext.time_limit, 30u);
  EXPECT_EQ(field_text(r.ext.write_paths), "/var/log/clamav");
  EXPECT_EQ(testing::list_dir(d.path()), std::vector<std::string>{"frl.cfg"});  // no leftovers
}

// A file written before the settings of version 4 existed: 3634 bytes, a block of version 3 and
// 800 field bytes. Its settings are read, the new ones take their defaults, and a save writes the
// whole block of this version.
TEST(config_file, a_version_3_file_gives_the_new_settings_their_defaults) {
  scratch_dir d;
  auto path = d / "FRL.CFG";
  config_rec c{};
  set_defaults(c);
  config_ext x{};
  x.settle_time = 30;
  set_field_text(x.report_file, "/var/log/frl.jsonl");
  std::string file = file_of(c, x).substr(0, 2824 + 10 + 800);
  file[2828] = 3;
  file[2830] = static_cast<char>(800 & 0xff);
  file[2831] = static_cast<char>(800 >> 8);
  write_file(path, file);
  ASSERT_EQ(read_file(path).size(), 3634u);
  load_result r = load_config(path.string());
  ASSERT_EQ(r.status, load_status::ok);
  EXPECT_EQ(r.ext.settle_time, 30u);
  EXPECT_EQ(field_text(r.ext.report_file), "/var/log/frl.jsonl");
  EXPECT_EQ(r.ext.workers, 0u);
  EXPECT_EQ(r.ext.diz_mode, 1u);
  EXPECT_EQ(r.ext.diz_lines, 10u);
  EXPECT_EQ(r.ext.dupe_check, 1u);
  EXPECT_EQ(r.ext.type_by_content, 1u);
  EXPECT_EQ(r.ext.unlisted, 0u);
  EXPECT_EQ(field_text(r.ext.dupe_areas), "");
  EXPECT_EQ(field_text(r.ext.dupe_db), "");
  EXPECT_EQ(r.ext.quiet, 0u);
  EXPECT_EQ(r.ext.log_times, 0u);
  EXPECT_TRUE(r.config_ext_kept.empty());
  ASSERT_TRUE(save_config(path.string(), r.config, r.ext, r.config_ext_kept));
  EXPECT_EQ(read_file(path).size(), 2824u + 10u + config_ext_field_bytes);
  EXPECT_EQ(read_file(path), file_of(c, x));
}

TEST(config_file, a_save_of_what_was_loaded_keeps_a_later_versions_fields) {
  scratch_dir d;
  auto path = d / "FRL.CFG";
  config_rec c{};
  set_defaults(c);
  config_ext x{};
  x.archive_limit = 12;
  const std::vector<unsigned char> later = {'l', 'a', 't', 'e', 'r', 0, 0xff};
  write_file(path, file_of(c, x, later));
  load_result r = load_config(path.string());
  ASSERT_EQ(r.status, load_status::ok);
  EXPECT_EQ(r.ext.archive_limit, 12u);
  EXPECT_EQ(r.config_ext_kept, later);
  r.config.scan_mode = 1;
  ASSERT_TRUE(save_config(path.string(), r.config, r.ext, r.config_ext_kept));
  c.scan_mode = 1;
  EXPECT_EQ(read_file(path), file_of(c, x, later));
}

TEST(config_file, short_file_or_foreign_tail_is_written_whole) {
  scratch_dir d;
  auto path = d / "FRL.CFG";
  config_rec c{};
  for (std::string before : {std::string(100, 'x'), std::string(2824, '\x7f') + "foreign bytes"}) {
    write_file(path, before);
    ASSERT_TRUE(save_config(path.string(), c));
    EXPECT_EQ(read_file(path), file_of(c));
  }
}

// The BBS's user keeps its configuration: the saved file has the owner, group and mode it had,
// and stays the file that its other names (hard links) name.
TEST(config_file, a_save_keeps_owner_mode_and_links) {
  scratch_dir d;
  auto path = d / "FRL.CFG";
  write_file(path, "old");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 1234, 4321), 0);
  }
  fs::permissions(path, fs::perms(0640));
  config_rec c{};
  set_defaults(c);
  bool owner_kept = false;
  ASSERT_TRUE(save_config(path.string(), c, {}, {}, &owner_kept));
  EXPECT_TRUE(owner_kept);
  EXPECT_EQ(read_file(path), file_of(c));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }

  fs::create_hard_link(path, d / "LINKED.CFG");
  c.scan_mode = 1;
  ASSERT_TRUE(save_config(path.string(), c));
  EXPECT_EQ(read_file(d / "LINKED.CFG"), file_of(c));
  EXPECT_TRUE(fs::equivalent(path, d / "LINKED.CFG"));
  // Written in place over a longer file, nothing of the old tail stays.
  write_file(d / "LINKED.CFG", file_of(c) + "tail");
  ASSERT_TRUE(save_config(path.string(), c));
  EXPECT_EQ(read_file(path), file_of(c));
  EXPECT_EQ(testing::list_dir(d.path()), (std::vector<std::string>{"FRL.CFG", "LINKED.CFG"}));
}

// A file that may be written, in a directory that takes no new file (the BBS's directory, with
// the file made writable for the sysop): saved in place instead of failing.
TEST(config_file, a_writable_file_in_a_directory_that_is_not_is_saved_in_place) {
  scratch_dir d;
  fs::permissions(d.path(), fs::perms(0755));  // for the other user to reach it
  fs::create_directory(d / "area");
  auto path = d / "area" / "FRL.CFG";
  write_file(path, "old");
  config_rec c{};
  set_defaults(c);
  c.move_mode = 1;
  // Root may write anywhere: the save then runs as another user, to whom only the file belongs.
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  ASSERT_EQ(chown(path.c_str(), user, static_cast<gid_t>(-1)), 0);
  fs::permissions(d / "area", fs::perms(0555));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(user) != 0)) _exit(3);
    _exit(save_config(path.string(), c) ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  fs::permissions(d / "area", fs::perms(0755));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(read_file(path) == file_of(c));
  EXPECT_EQ(testing::list_dir(d / "area"), std::vector<std::string>{"FRL.CFG"});
}

TEST(config_file, failed_save_leaves_nothing_behind) {
  scratch_dir d;
  config_rec c{};
  EXPECT_FALSE(save_config((d / "missing" / "FRL.CFG").string(), c));
  EXPECT_TRUE(testing::list_dir(d.path()).empty());
  // A target that cannot be replaced stays as it was, and the temporary file goes.
  std::filesystem::create_directory(d / "FRL.CFG");
  write_file(d / "FRL.CFG" / "inside", "x");
  EXPECT_FALSE(save_config((d / "FRL.CFG").string(), c));
  EXPECT_EQ(testing::list_dir(d.path()), std::vector<std::string>{"FRL.CFG"});
  EXPECT_EQ(read_file(d / "FRL.CFG" / "inside"), "x");
}

}  // namespace
}  // namespace frl

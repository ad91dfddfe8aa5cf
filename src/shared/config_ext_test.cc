/*
 * Pins the byte layout of the extension block and how the decoder and the path splitter treat
 * short, damaged or odd input. A settings record with values unlike the defaults is encoded, then
 * checked at literal offsets, cut at chosen bytes or given another length, and decoded again.
 * Decoded records are mostly compared through one text rendering of all fields, so a single string
 * tells which settings were read and which fell back to defaults. The offsets and expected strings
 * are written out by hand, so a change to the fields or their order has to be made here as well.
 */
#include "shared/config_ext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/config_rec.h"

namespace frl {
namespace {

using bytes = std::vector<unsigned char>;

// Every field away from its default, so that a field read from the wrong place shows.
config_ext sample() {
  // A field added to config_ext needs a value here and a place in shown(); without both, a decoder
  // that drops it would still pass the round trip.
  config_ext x{};
  // Four different bytes make a wrong byte order visible: read back correctly this is 16909060,
  // the number the expected strings below begin with.
  x.time_limit = 0x01020304;
  x.cpu_limit = 5;
  x.file_limit = 6;
  x.process_limit = 7;
  x.unpack_factor = 8;
  x.unpack_extra = 9;
  // The top bit is set, so a detour through a signed type would show as a negative number instead
  // of 4294967294.
  x.archive_limit = 0xfffffffe;
  set_field_text(x.read_paths, "D:\\CLAMAV;/srv/tools");
  set_field_text(x.write_paths, "/var/log/clamav");
  x.settle_time = 11;
  set_field_text(x.report_file, "/var/log/frl.jsonl");
  x.workers = 12;
  x.diz_mode = 2;
  x.diz_lines = 13;
  // The default of this switch and the next is 1, so here 0 is the value that tells a decoded
  // field from an untouched one.
  x.dupe_check = 0;
  x.type_by_content = 0;
  x.unlisted = 0x0a0b0c0d;
  set_field_text(x.dupe_areas, "/srv/bbs/files;D:\\CDROM");
  set_field_text(x.dupe_db, "/var/cache/frl.db");
  set_field_text(x.scan_socket, "/srv/clamd/socket");
  x.quiet = 0x0e;
  x.log_times = 0x0f;
  set_field_text(x.run_as, "bbsrun");
  set_field_text(x.pass_env, "CLAMAV_DB;TOOL");
  x.output_limit = 0x11223344;
  return x;
}

// Joins the fields in block order, with brackets around the texts so that an empty one still shows
// as [] and cannot be confused with its neighbours. The expected strings of the cut cases depend
// on this exact format.
std::string shown(const config_ext& x) {
  return std::to_string(x.time_limit) + " " + std::to_string(x.cpu_limit) + " " +
         std::to_string(x.file_limit) + " " + std::to_string(x.process_limit) + " " +
         std::to_string(x.unpack_factor) + " " + std::to_string(x.unpack_extra) + " " +
         std::to_string(x.archive_limit) + " [" + field_text(x.read_paths) + "] [" +
         field_text(x.write_paths) + "] " + std::to_string(x.settle_time) + " [" +
         field_text(x.report_file) + "] " + std::to_string(x.workers) + " " +
         std::to_string(x.diz_mode) + " " + std::to_string(x.diz_lines) + " " +
         std::to_string(x.dupe_check) + " " + std::to_string(x.type_by_content) + " " +
         std::to_string(x.unlisted) + " [" + field_text(x.dupe_areas) + "] [" +
         field_text(x.dupe_db) + "] [" + field_text(x.scan_socket) + "] " +
         std::to_string(x.quiet) + " " + std::to_string(x.log_times) + " [" + field_text(x.run_as) +
         "] [" + field_text(x.pass_env) + "] " + std::to_string(x.output_limit);
}

// Assembles the number independently of the encoder's own helpers. Only the top byte needs the
// cast: promoted to int, a byte of 0x80 or more shifted by 24 would not fit, while the lower three
// do. There is no bounds check, so off + 4 must not exceed the size of b.
std::uint32_t u32_at(const bytes& b, std::size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<std::uint32_t>(b[off + 3]) << 24;
}

// Offsets here count from the start of the block, so they are 10 more than those each_field hands
// out: 4 bytes of signature, 2 of version and 4 of length come first.
TEST(config_ext, lays_out_signature_version_length_and_fields_little_endian) {
  bytes b = encode_config_ext(sample());
  // 10 head bytes plus 2116 field bytes. It is an ASSERT because the lines below index up to the
  // last byte and would run outside a shorter vector.
  ASSERT_EQ(b.size(), 2126u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FRLX");
  EXPECT_EQ(b[4], 7);
  EXPECT_EQ(b[5], 0);
  // The length counts the field bytes alone, not the head.
  EXPECT_EQ(u32_at(b, 6), 2116u);
  EXPECT_EQ(b[10], 0x04);  // time_limit, lowest byte first
  EXPECT_EQ(b[13], 0x01);
  // Steps through cpu_limit to unpack_extra at 14, 18, 22, 26 and 30, which sample() numbered 5 to
  // 9 in the same order.
  for (std::size_t off = 14, want = 5; want <= 9; off += 4, ++want) EXPECT_EQ(u32_at(b, off), want);
  EXPECT_EQ(u32_at(b, 34), 0xfffffffeu);
  // The seven numbers end at 10 + 7 * 4 = 38. The text has 20 characters, and the explicit count
  // of 21 takes in its terminator; a string built from the literal alone would stop before the
  // NUL.
  EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 38 + 21),
            std::string("D:\\CLAMAV;/srv/tools\0", 21));
  // 38 + 256: a path field takes its full capacity however short its text is.
  EXPECT_EQ(std::string(b.begin() + 294, b.begin() + 294 + 16),
            std::string("/var/log/clamav\0", 16));
  EXPECT_EQ(b[549], 0);  // the write paths' last cell
  EXPECT_EQ(u32_at(b, 550), 11u);
  EXPECT_EQ(std::string(b.begin() + 554, b.begin() + 554 + 19),
            std::string("/var/log/frl.jsonl\0", 19));
  EXPECT_EQ(b[809], 0);                               // the report file's last cell
  const std::uint32_t numbers[] = {12, 2, 13, 0, 0};  // workers to type_by_content
  for (std::size_t off = 810, i = 0; i < 5; off += 4, ++i) EXPECT_EQ(u32_at(b, off), numbers[i]);
  EXPECT_EQ(b[830], 0x0d);  // unlisted, lowest byte first
  EXPECT_EQ(b[833], 0x0a);
  EXPECT_EQ(std::string(b.begin() + 834, b.begin() + 834 + 25),
            std::string("/srv/bbs/files;D:\\CDROM\0", 25));
  EXPECT_EQ(b[1089], 0);  // the duplicate areas' last cell
  EXPECT_EQ(std::string(b.begin() + 1090, b.begin() + 1090 + 18),
            std::string("/var/cache/frl.db\0", 18));
  EXPECT_EQ(b[1345], 0);  // the database's last cell
  EXPECT_EQ(std::string(b.begin() + 1346, b.begin() + 1346 + 18),
            std::string("/srv/clamd/socket\0", 18));
  EXPECT_EQ(b[1601], 0);              // the scan socket's last cell
  EXPECT_EQ(u32_at(b, 1602), 0x0eu);  // quiet
  EXPECT_EQ(u32_at(b, 1606), 0x0fu);  // log_times
  EXPECT_EQ(std::string(b.begin() + 1610, b.begin() + 1610 + 7), std::string("bbsrun\0", 7));
  EXPECT_EQ(std::string(b.begin() + 1866, b.begin() + 1866 + 15),
            std::string("CLAMAV_DB;TOOL\0", 15));
  EXPECT_EQ(b[2121], 0);  // the environment list's last cell
  // The last field: 2122 + 4 is the block's size of 2126.
  EXPECT_EQ(u32_at(b, 2122), 0x11223344u);
  EXPECT_EQ(shown(decode_config_ext(b.data(), b.size())), shown(sample()));
}

// The decoder takes the smaller of the bytes after the head and the stated length, so the cases
// limit one or the other. With 14 bytes given, 4 follow the head and time_limit is whole; with 13
// only 3 do, and it keeps 600. With 293 bytes, 283 follow the head, one short of the 28 + 256 that
// read_paths needs, so the whole list stays empty rather than being taken in part.
TEST(config_ext, a_missing_cut_or_foreign_block_gives_defaults_for_what_it_lacks) {
  const bytes full = encode_config_ext(sample());
  const std::string defaults = shown(config_ext{});
  // Rewrites just the length at bytes 6 to 9 and leaves all the field bytes in place, so a default
  // in the result can only come from the decoder obeying the length. For example, 540 is 28 + 2 *
  // 256 and ends after write_paths; 544 adds settle_time.
  auto with_length = [&](std::uint32_t n) {
    bytes b = full;
    for (int i = 0; i < 4; ++i) b[6 + i] = static_cast<unsigned char>(n >> (8 * i));
    return b;
  };
  bytes foreign = full;
  // One wrong character out of four, before an otherwise complete block, is enough for it to be
  // ignored.
  foreign[3] = 'Y';
  struct {
    const char* name;
    bytes b;
    std::string want;
  } cases[] = {
      {"nothing", {}, defaults},
      {"the signature only", bytes(full.begin(), full.begin() + 4), defaults},
      {"the head only", bytes(full.begin(), full.begin() + 10), defaults},
      {"a number cut", bytes(full.begin(), full.begin() + 13), defaults},
      {"one number whole", bytes(full.begin(), full.begin() + 14),
       "16909060 600 4096 256 64 64 256 [] [] 0 [] 0 1 10 1 1 0 [] [] [/run/clamav/clamd.ctl] 0 0 "
       "[nobody] [] 1024"},
      {"the read paths cut", bytes(full.begin(), full.begin() + 293),
       "16909060 5 6 7 8 9 4294967294 [] [] 0 [] 0 1 10 1 1 0 [] [] [/run/clamav/clamd.ctl] 0 0 "
       "[nobody] [] 1024"},
      {"the write paths cut", bytes(full.begin(), full.begin() + 549),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [] 0 [] 0 1 10 1 1 0 [] [] "
       "[/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      {"the settle time cut", bytes(full.begin(), full.begin() + 553),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 0 [] 0 1 10 1 1 0 "
       "[] [] [/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      {"the report file cut", bytes(full.begin(), full.begin() + 809),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 [] 0 1 10 1 1 0 "
       "[] [] [/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      {"the workers cut", bytes(full.begin(), full.begin() + 813),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 0 1 10 1 1 0 [] [] [/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      {"the numbers whole, the duplicate areas cut", bytes(full.begin(), full.begin() + 1089),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [] [] [/run/clamav/clamd.ctl] 0 0 [nobody] [] "
       "1024"},
      {"the database cut", bytes(full.begin(), full.begin() + 1345),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [/srv/bbs/files;D:\\CDROM] [] "
       "[/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      // A block of version 3 ends after the report file: the settings that came with version 4
      // take their defaults.
      {"a length of version 3", with_length(800),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 0 1 10 1 1 0 [] [] [/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      {"a length of version 2", with_length(544),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 [] 0 1 10 1 1 0 "
       "[] [] [/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      // A block of the first version ends after the path lists.
      {"a length of version 1", with_length(540),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 0 [] 0 1 10 1 1 0 "
       "[] [] [/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      {"the scan socket cut", bytes(full.begin(), full.begin() + 1601),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [/srv/bbs/files;D:\\CDROM] [/var/cache/frl.db] "
       "[/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      // A block of version 4 ends after the database: the scan socket takes its default.
      {"a length of version 4", with_length(1336),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [/srv/bbs/files;D:\\CDROM] [/var/cache/frl.db] "
       "[/run/clamav/clamd.ctl] 0 0 [nobody] [] 1024"},
      {"the quiet switch cut", bytes(full.begin(), full.begin() + 1605),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [/srv/bbs/files;D:\\CDROM] [/var/cache/frl.db] "
       "[/srv/clamd/socket] 0 0 [nobody] [] 1024"},
      // A block of version 5 ends after the scan socket: quiet and log_times take their defaults.
      {"a length of version 5", with_length(1592),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [/srv/bbs/files;D:\\CDROM] [/var/cache/frl.db] "
       "[/srv/clamd/socket] 0 0 [nobody] [] 1024"},
      {"the run-as user cut", bytes(full.begin(), full.begin() + 1865),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [/srv/bbs/files;D:\\CDROM] [/var/cache/frl.db] "
       "[/srv/clamd/socket] 14 15 [nobody] [] 1024"},
      {"the output limit cut", bytes(full.begin(), full.begin() + 2125),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [/srv/bbs/files;D:\\CDROM] [/var/cache/frl.db] "
       "[/srv/clamd/socket] 14 15 [bbsrun] [CLAMAV_DB;TOOL] 1024"},
      // A block of version 6 ends after log_times: run_as, pass_env and output_limit take their
      // defaults.
      {"a length of version 6", with_length(1600),
       "16909060 5 6 7 8 9 4294967294 [D:\\CLAMAV;/srv/tools] [/var/log/clamav] 11 "
       "[/var/log/frl.jsonl] 12 2 13 0 0 168496141 [/srv/bbs/files;D:\\CDROM] [/var/cache/frl.db] "
       "[/srv/clamd/socket] 14 15 [nobody] [] 1024"},
      {"a length of two numbers", with_length(8),
       "16909060 5 4096 256 64 64 256 [] [] 0 [] 0 1 10 1 1 0 [] [] [/run/clamav/clamd.ctl] 0 0 "
       "[nobody] [] 1024"},
      {"a length past the end", with_length(0xffffffff), shown(sample())},
      {"another signature", foreign, defaults},
  };
  for (const auto& k : cases) {
    // Starts out non-empty so that the check below proves the decoder clears it, also when it
    // returns early for want of a valid head. None of the cases has more than the 2116 known field
    // bytes, so nothing may be left in it.
    bytes kept = {'x'};
    // An exact copy, so that a read past the end would leave the buffer.
    std::vector<unsigned char> in(k.b);
    EXPECT_EQ(shown(decode_config_ext(in.data(), in.size(), &kept)), k.want) << k.name;
    EXPECT_TRUE(kept.empty()) << k.name;
  }
}

TEST(config_ext, a_path_list_without_terminator_ends_inside_its_field) {
  bytes b = encode_config_ext(config_ext{});
  // Fills both path lists, bytes 38 to 549, without a single NUL. The decoder puts one in the last
  // cell of each, which leaves 255 characters; otherwise the first list would run on into the
  // second.
  std::memset(&b[38], 'A', 2 * ext_paths_size);
  config_ext x = decode_config_ext(b.data(), b.size());
  EXPECT_EQ(field_text(x.read_paths), std::string(255, 'A'));
  EXPECT_EQ(field_text(x.write_paths), std::string(255, 'A'));
}

TEST(config_ext, fields_of_a_later_version_are_kept_and_written_back) {
  // Zeros in the middle and a non-zero last byte show that these bytes are carried by count, not
  // as text that ends at a NUL.
  const bytes later = {'N', 'E', 'W', 0, 1, 2, 3};
  bytes b = encode_config_ext(sample(), later);
  EXPECT_EQ(u32_at(b, 6), 2116u + later.size());
  // Bytes after the block's length are no part of it.
  bytes file = b;
  // Now 2124 bytes follow the head but the length says 2116 + 7 = 2123, so the decoder must stop
  // before the 'z'.
  file.push_back('z');
  bytes kept;
  config_ext x = decode_config_ext(file.data(), file.size(), &kept);
  EXPECT_EQ(shown(x), shown(sample()));
  EXPECT_EQ(kept, later);
  // Loading and saving again must reproduce the block byte for byte, the unknown bytes included
  // and the stray 'z' left out.
  EXPECT_EQ(encode_config_ext(x, kept), b);
}

// The third case splits into five pieces: " /a ", " ", "\t/b c\t" and two empty ones. Trimming
// leaves two entries, and the blank inside "/b c" survives because only the ends are trimmed.
TEST(config_ext, split_paths) {
  struct {
    const char* field;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"D:\\CLAMAV", {"D:\\CLAMAV"}},
      {" /a ; ;\t/b c\t;;", {"/a", "/b c"}},
      {";;;", {}},
      {"/x;", {"/x"}},
  };
  for (const auto& k : cases) {
    // A fresh zeroed array for each case, so no text of the case before can linger behind a
    // shorter one.
    char f[ext_paths_size] = {};
    ASSERT_TRUE(set_field_text(f, k.field));
    EXPECT_EQ(split_paths(f), k.want) << k.field;
  }
  char full[4] = {'a', ';', 'b', 'c'};  // no terminator: never read past the capacity
  // The capacity has to be passed here, since the default of 256 would run far beyond these four
  // cells. The parentheses around the expected vector keep the preprocessor from taking the comma
  // in its braces as a separator of macro arguments.
  EXPECT_EQ(split_paths(full, sizeof full), (std::vector<std::string>{"a", "bc"}));
}

}  // namespace
}  // namespace frl

#include "processor/archive_extent.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace frl {
namespace {

using frl::testing::read_file;
using frl::testing::run;
using frl::testing::scratch_dir;
using frl::testing::write_file;

const std::vector<std::string> formats = {"ZIP", "ARJ", "LZH", "7Z", "ARC"};

// An archive of the files `names` (in dir) made by the real archiver of `format`.
std::string packed(const scratch_dir& dir, const std::string& format,
                   const std::vector<std::string>& names) {
  const std::string out = (dir / ("OUT." + format)).string();
  std::filesystem::remove(out);
  const std::map<std::string, std::vector<std::string>> how = {
      {"ZIP", {"zip", "-q", out}},
      {"ARJ", {"arj", "a", "-y", out}},
      {"LZH", {"lha", "aq", out}},
      {"7Z", {"7z", "a", "-t7z", "-y", "-bso0", "-bsp0", out}},
      {"ARC", {"arc", "a", out}}};
  std::vector<std::string> argv = how.at(format);
  argv.insert(argv.end(), names.begin(), names.end());
  frl::testing::run_result r = run(argv, dir.path());
  EXPECT_EQ(r.status, 0) << format << ": " << r.out << r.err;
  std::string bytes = read_file(out);
  std::filesystem::remove(out);
  return bytes;
}

archive_extent extent(std::string_view format, const std::string& bytes) {
  bytes_source src(bytes);
  return extent_of(format, src);
}

struct archives {
  scratch_dir dir;
  std::map<std::string, std::string> of;  // each format: an archive of two files
  std::string other_zip;                  // a ZIP of another file
  archives() {
    write_file(dir / "A.TXT", "some text for the archive\r\n");
    write_file(dir / "B.TXT", std::string(5000, 'b'));
    write_file(dir / "C.TXT", "another file\r\n");
    for (const std::string& f : formats) of[f] = packed(dir, f, {"A.TXT", "B.TXT"});
    other_zip = packed(dir, "ZIP", {"C.TXT"});
  }
};

// What the real archivers make is whole, and so it stays with the padding a transfer adds.
TEST(archive_extent, archives_the_real_archivers_made_are_whole) {
  archives a;
  for (const std::string& f : formats) {
    SCOPED_TRACE(f);
    const std::string& bytes = a.of.at(f);
    archive_extent e = extent(f, bytes);
    EXPECT_EQ(e.what, archive_extent::verdict::whole);
    EXPECT_EQ(e.end, bytes.size());
    for (const std::string& pad : {std::string(100, '\x1a'), std::string(1024, '\0')})
      EXPECT_EQ(extent(f, bytes + pad).what, archive_extent::verdict::whole);
  }
  // Found by fuzzing: an archive without its end marker, padded, seemed to go on into the padding
  // as a member whose header did not fit, and was left unchecked.
  // A ZIP written for spanning, in one piece: its marker in front of the first member.
  const std::string& zip = a.of.at("ZIP");
  EXPECT_EQ(extent("ZIP", "PK\x07\x08" + zip).what, archive_extent::verdict::whole);
  for (const std::string& f : {std::string("ARC"), std::string("LZH")}) {
    SCOPED_TRACE(f + " without its end marker");
    const std::string& bytes = a.of.at(f);
    const std::string unended = bytes.substr(0, bytes.size() - (f == "ARC" ? 2 : 1));
    EXPECT_EQ(extent(f, unended).what, archive_extent::verdict::whole);
    EXPECT_EQ(extent(f, unended + std::string(7, '\x1a')).what, archive_extent::verdict::whole);
  }
  // A ZIP with an archive comment, and one written by a stream (data descriptors, ZIP64 records).
  scratch_dir d;
  write_file(d / "A.TXT", "commented\r\n");
  ASSERT_EQ(run({"zip", "-q", "-z", "OUT.ZIP", "A.TXT"}, d.path(), {}).status, 0);
  EXPECT_EQ(extent("ZIP", read_file(d / "OUT.ZIP")).what, archive_extent::verdict::whole);
  ASSERT_EQ(
      run({"sh", "-c", "printf 'streamed\\r\\n' | zip -q -fz - - > STREAM.ZIP"}, d.path()).status,
      0);
  EXPECT_EQ(extent("ZIP", read_file(d / "STREAM.ZIP")).what, archive_extent::verdict::whole);
}

TEST(archive_extent, bytes_outside_the_archive_are_found) {
  archives a;
  struct {
    std::string what, format, bytes;
    archive_extent::place where;
    std::size_t at, count;
  } cases[] = {
      {"a ZIP after an ARJ", "ARJ", a.of["ARJ"] + a.other_zip, archive_extent::place::after,
       a.of["ARJ"].size(), a.other_zip.size()},
      {"a ZIP after an LZH", "LZH", a.of["LZH"] + a.other_zip, archive_extent::place::after,
       a.of["LZH"].size(), a.other_zip.size()},
      {"a ZIP after a 7Z", "7Z", a.of["7Z"] + a.other_zip, archive_extent::place::after,
       a.of["7Z"].size(), a.other_zip.size()},
      {"a ZIP after an ARC", "ARC", a.of["ARC"] + a.other_zip, archive_extent::place::after,
       a.of["ARC"].size(), a.other_zip.size()},
      {"padding, then a byte more", "ARJ", a.of["ARJ"] + std::string(50, '\x1a') + "x",
       archive_extent::place::after, a.of["ARJ"].size(), 51},
      // A ZIP reader takes the last archive: the one before it is not its.
      {"a ZIP after a ZIP", "ZIP", a.of["ZIP"] + a.other_zip, archive_extent::place::before, 0,
       a.of["ZIP"].size()},
      {"an ARJ before a ZIP", "ZIP", a.of["ARJ"] + a.other_zip, archive_extent::place::before, 0,
       a.of["ARJ"].size()},
      {"bytes after a ZIP's comment", "ZIP", a.other_zip + "trailing", archive_extent::place::after,
       a.other_zip.size(), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    archive_extent e = extent(c.format, c.bytes);
    ASSERT_EQ(e.what, archive_extent::verdict::outside);
    EXPECT_EQ(e.where, c.where);
    EXPECT_EQ(e.at, c.at);
    EXPECT_EQ(e.bytes, c.count);
  }

  // Bytes slipped in between a ZIP's members (its offsets moved past them, as a tool that
  // hides data would do): found where they begin.
  scratch_dir d;
  write_file(d / "A.TXT", "first\r\n");
  write_file(d / "B.TXT", "second\r\n");
  std::string zip = packed(d, "ZIP", {"A.TXT", "B.TXT"});
  bytes_source whole(zip);
  ASSERT_EQ(extent_of("ZIP", whole).what, archive_extent::verdict::whole);
  const std::size_t second = zip.find("PK\x03\x04", 4);
  const std::string hidden = a.other_zip;
  std::string z = zip.substr(0, second) + hidden + zip.substr(second);
  // The central directory's offsets of B.TXT and of the directory itself move by the hidden bytes.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) z[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
  };
  auto get32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(z[at + i])) << (8 * i);
    return v;
  };
  const std::size_t eocd = z.rfind("PK\x05\x06");
  const std::size_t dir = get32(eocd + 16) + hidden.size();
  put32(eocd + 16, static_cast<std::uint32_t>(dir));
  const std::size_t b_entry = z.find("PK\x01\x02", z.find("PK\x01\x02", dir) + 4);
  put32(b_entry + 42, get32(b_entry + 42) + static_cast<std::uint32_t>(hidden.size()));
  archive_extent e = extent("ZIP", z);
  ASSERT_EQ(e.what, archive_extent::verdict::outside);
  EXPECT_EQ(e.where, archive_extent::place::between);
  EXPECT_EQ(e.at, second);
  EXPECT_EQ(e.bytes, hidden.size());
}

TEST(archive_extent, what_cannot_be_walked_is_left_unchecked) {
  archives a;
  struct {
    std::string what, format, bytes;
  } cases[] = {
      {"no archive", "ZIP", "just text\r\n"},
      {"an ARJ named LZH", "LZH", a.of["ARJ"]},
      {"a program in front of a ZIP", "ZIP", "MZ" + std::string(200, '\0') + a.of["ZIP"]},
      {"a cut ARJ", "ARJ", a.of["ARJ"].substr(0, 60)},
      {"a cut 7Z", "7Z", a.of["7Z"].substr(0, a.of["7Z"].size() - 1)},
      {"a format not walked", "RAR", "Rar!\x1a\x07\x00"},
      {"nothing", "ARC", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(extent(c.format, c.bytes).what, archive_extent::verdict::unchecked);
  }
}

// The arc program leaves bytes of a compression it discarded after the end mark of an archive
// holding a member it could not shrink: no data of the upload, left to the scanner; an archive
// put behind them is still found.
TEST(archive_extent, what_arc_leaves_after_its_end_mark_is_left_to_the_scanner) {
  scratch_dir d;
  std::string noise(100000, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  write_file(d / "NOISE.BIN", noise);
  write_file(d / "A.TXT", "some text\r\n");
  const std::string arc = packed(d, "ARC", {"A.TXT", "NOISE.BIN"});
  const std::string zip = packed(d, "ZIP", {"A.TXT"});
  const archive_extent left = extent("ARC", arc);
  EXPECT_NE(left.what, archive_extent::verdict::outside);
  archive_extent e = extent("ARC", arc + zip);
  ASSERT_EQ(e.what, archive_extent::verdict::outside);
  EXPECT_EQ(e.where, archive_extent::place::after);
}

TEST(archive_extent, outside_words_say_where_and_how_much) {
  archive_extent e;
  e.what = archive_extent::verdict::outside;
  e.where = archive_extent::place::after;
  e.at = 132;
  e.bytes = 215;
  EXPECT_EQ(outside_words(e, "ARJ"), "215 bytes after the end of its ARJ archive (at byte 132)");
  e.where = archive_extent::place::before;
  e.at = 0;
  e.bytes = 1;
  EXPECT_EQ(outside_words(e, "ZIP"), "1 byte before the start of its ZIP archive");
}

}  // namespace
}  // namespace frl

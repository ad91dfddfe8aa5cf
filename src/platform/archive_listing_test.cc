/*
 * Checks the listing against archives that real archivers pack in a scratch directory. pack() runs
 * the archiver, the file and memory entry points list the result, and pairs() brings it into a
 * form that can be compared. The first test covers what each format should list, the second the
 * inputs and limits that should give no listing.
 */
#include "platform/archive_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace frl::platform {
namespace {

using frl::testing::read_file;
using frl::testing::scratch_dir;
using frl::testing::write_file;
namespace fs = std::filesystem;

using listing = std::vector<std::pair<std::string, std::uint64_t>>;

listing pairs(const std::vector<tree_file>& files) {
  listing l;
  for (const tree_file& f : files) l.emplace_back(f.name, f.size);
  // The headers follow the order of directory_iterator, which promises none, so both sides are
  // compared sorted.
  std::sort(l.begin(), l.end());
  return l;
}

// Packs SRC's entries (as ./NAME, the way frl hands them on) into ARCHIVE with a real archiver.
void pack(const std::vector<std::string>& program, const fs::path& src, const fs::path& archive) {
  std::vector<std::string> argv = program;
  argv.push_back(archive.string());
  // The "./" in front keeps a name such as "-x" from being taken for an option.
  for (const auto& e : fs::directory_iterator(src))
    argv.push_back("./" + e.path().filename().string());
  testing::run_result r = testing::run(argv, src);
  // A fatal failure here leaves only pack(); the calling test goes on to its own assertions.
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.out << r.err;
}

// The three formats read in-process give the names and sizes the archiver stored, directories
// passed over, "./" dropped, from a file and from bytes alike.
TEST(archive_listing, lists_the_regular_members_of_each_format_it_reads) {
  scratch_dir d;
  write_file(d / "SRC" / "A.TXT", "aaaa");
  write_file(d / "SRC" / "-x", "dash");
  write_file(d / "SRC" / ".hidden", "");
  write_file(d / "SRC" / "SUB" / "B.TXT", std::string(70'000, 'b'));
  // Written in the byte order that pairs() sorts to: "-", ".", "A", "S".
  const listing want = {{"-x", 4}, {".hidden", 0}, {"A.TXT", 4}, {"SUB/B.TXT", 70'000}};
  struct {
    std::string format;
    std::vector<std::string> program;
  } cases[] = {
      {"ZIP", {"zip", "-q", "-r"}},
      {"7Z", {"7z", "a", "-t7z", "-y", "-bso0", "-bsp0"}},
      {"LZH", {(testing::source_dir() / "scripts" / "lha-add").string()}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.format);
    const fs::path archive = d / ("T." + k.format);
    pack(k.program, d / "SRC", archive);
    std::optional<std::vector<tree_file>> l = list_archive(archive.string(), k.format);
    ASSERT_TRUE(l);
    EXPECT_EQ(pairs(*l), want);
    std::optional<std::vector<tree_file>> b = list_archive_bytes(read_file(archive), k.format);
    ASSERT_TRUE(b);
    EXPECT_EQ(pairs(*b), want);
    // Another format's reader does not take it.
    EXPECT_FALSE(list_archive(archive.string(), k.format == "ZIP" ? "7Z" : "ZIP"));
  }
}

// Whatever cannot be listed whole is no listing, so the caller unpacks instead.
TEST(archive_listing, gives_no_listing_for_what_it_cannot_read_whole) {
  scratch_dir d;
  for (int i = 0; i < 20; ++i) write_file(d / "SRC" / ("F" + std::to_string(i) + ".TXT"), "f");
  // 150 + 1 + 149 bytes make a name of 300, one more than the limit of 299 below. This file also
  // takes the archive past the 20 entries allowed there.
  write_file(d / "SRC" / std::string(150, 'N') / std::string(149, 'N'), "a name of 300 bytes");
  pack({"zip", "-q", "-r"}, d / "SRC", d / "T.ZIP");
  const std::string zip = read_file(d / "T.ZIP");
  // The whole archive lists under the default limits, so the refusals of its bytes below come from
  // the cut or from the one limit that was changed.
  ASSERT_TRUE(list_archive_bytes(zip, "ZIP"));
  fs::create_symlink(d / "T.ZIP", d / "LINK.ZIP");
  // Cutting 30 bytes takes away the ZIP's end record of 22 bytes, from which the seekable reader
  // starts. A time of -1 ms puts the deadline in the past before the first read.
  struct {
    const char* what;
    std::optional<std::vector<tree_file>> got;
  } cases[] = {
      {"a format not read here", list_archive((d / "T.ZIP").string(), "ARJ")},
      {"a link", list_archive((d / "LINK.ZIP").string(), "ZIP")},
      {"no file", list_archive((d / "NONE.ZIP").string(), "ZIP")},
      {"a cut archive", list_archive_bytes(zip.substr(0, zip.size() - 30), "ZIP")},
      {"no archive at all", list_archive_bytes(std::string(4096, 'x'), "7Z")},
      {"more entries than allowed", list_archive_bytes(zip, "ZIP", {.entries = 20})},
      {"a name longer than allowed", list_archive_bytes(zip, "ZIP", {.name_bytes = 299})},
      {"more bytes read than allowed", list_archive_bytes(zip, "ZIP", {.read_bytes = 100})},
      {"no time left", list_archive_bytes(zip, "ZIP", {.time = std::chrono::milliseconds(-1)})},
  };
  for (const auto& k : cases) EXPECT_FALSE(k.got) << k.what;
}

}  // namespace
}  // namespace frl::platform

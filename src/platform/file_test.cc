/*
 * Checks text_file, binary_file, record_file and the two list-append functions by comparing the
 * raw bytes on disk, or the pieces read back, with tables of expected results. Text mode writes
 * "\n" as CR LF and reads it back as "\n", while binary mode changes nothing. The buffer form of
 * read_line is driven through read_all and the std::string form in a loop of its own. For the list
 * functions, the offset given to take_back_append is the size the list had before the append.
 */
#include "platform/file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace frl::platform {
namespace {

using frl::testing::read_file;
using frl::testing::scratch_dir;
using frl::testing::write_file;

// One result of read_line. The kind tells a line that had its newline from a piece cut off by a
// full buffer and from last text without a newline; the defaulted comparison lets whole vectors be
// compared.
struct read_piece {
  std::string text;
  line_read kind;
  bool operator==(const read_piece&) const = default;
};

// Reads to the end with a buffer of cap bytes, one of which goes to the closing NUL: cap 6 gives
// at most 5 characters at a time.
std::vector<read_piece> read_all(const std::string& path, std::size_t cap, const char* mode = "r") {
  text_file f;
  EXPECT_TRUE(f.open(path, mode));
  std::vector<read_piece> out;
  std::vector<char> buf(cap);
  for (;;) {
    line_read r = f.read_line(buf.data(), cap);
    if (r == line_read::end) break;
    out.push_back({buf.data(), r});
  }
  return out;
}

TEST(text_file, writing_turns_newlines_into_cr_lf) {
  scratch_dir d;
  text_file f;
  ASSERT_TRUE(f.open((d / "T.TXT").string(), "w"));
  f.write("one\ntwo\n\nend");
  f.close();
  EXPECT_EQ(read_file(d / "T.TXT"), "one\r\ntwo\r\n\r\nend");
  // Appending goes on right after "end", with no line break put in between.
  ASSERT_TRUE(f.open((d / "T.TXT").string(), "a"));
  f.write("+\n");
  f.close();
  EXPECT_EQ(read_file(d / "T.TXT"), "one\r\ntwo\r\n\r\nend+\r\n");
}

TEST(text_file, reading_accepts_cr_lf_and_lf_and_ends_at_ctrl_z) {
  scratch_dir d;
  const auto L = line_read::line;
  struct {
    std::string bytes;
    std::vector<read_piece> expected;
  } cases[] = {
      {"a\r\nb\nc\r\n", {{"a\n", L}, {"b\n", L}, {"c\n", L}}},
      {"a\r\nb\x1a"
       "after\r\n",
       {{"a\n", L}, {"b", line_read::unended}}},
      {"a\r\n\x1a", {{"a\n", L}}},
      {"a\rb\n", {{"a\rb\n", L}}},
      {"last", {{"last", line_read::unended}}},
      {"", {}},
      {"abcdefgh\r\nxy", {{"abcde", line_read::piece}, {"fgh\n", L}, {"xy", line_read::unended}}},
      {"abcde\r\n", {{"abcde", line_read::piece}, {"\n", L}}},
      {"abcde", {{"abcde", line_read::unended}}},
  };
  for (auto& c : cases) {
    write_file(d / "L.TXT", c.bytes);
    // With 5 characters to a piece, "abcdefgh" gives "abcde" and then "fgh\n". "abcde\r\n" fills
    // the buffer before its line end, which then comes alone as "\n", while "abcde" at the end of
    // the file is unended and not a piece.
    EXPECT_EQ(read_all((d / "L.TXT").string(), 6), c.expected) << c.bytes;
  }
}

TEST(text_file, whole_lines_of_any_length_with_ctrl_z_dropped) {
  scratch_dir d;
  const auto L = line_read::line;
  const std::string long_line(100000, 'x');
  struct {
    std::string bytes;
    std::vector<read_piece> expected;
  } cases[] = {
      {long_line + "\r\nB\r\n", {{long_line + "\n", L}, {"B\n", L}}},
      {"A\r\n\x1a"
       "B\r\n",
       {{"A\n", L}, {"B\n", L}}},
      {"A\x1a\x1a"
       "B\r\x1a\n\x1a",
       {{"AB\n", L}}},
      {"\x1a", {}},
      {"last\x1a", {{"last", line_read::unended}}},
  };
  for (auto& c : cases) {
    write_file(d / "L.TXT", c.bytes);
    text_file f;
    ASSERT_TRUE(f.open((d / "L.TXT").string(), "r"));
    // Ctrl-Z is now skipped instead of ending the file, even between CR and LF: "B\r\x1a\n" still
    // ends a line as "B\n". A file of nothing but Ctrl-Z gives no line at all.
    f.set_ctrl_z(ctrl_z::dropped);
    std::vector<read_piece> got;
    std::string line;
    for (line_read r; (r = f.read_line(line)) != line_read::end;) got.push_back({line, r});
    // The message is cut to 20 bytes because the first case is over 100000 long.
    EXPECT_EQ(got, c.expected) << c.bytes.substr(0, 20);
  }
}

TEST(text_file, binary_mode_reads_bytes_as_they_are) {
  scratch_dir d;
  write_file(d / "FRL.UTL", "A.ZIP\nB\r\x1a\n");
  // CR and Ctrl-Z stay in the text, but "\n" still ends a line.
  EXPECT_EQ(
      read_all((d / "FRL.UTL").string(), 80, "rb"),
      (std::vector<read_piece>{{"A.ZIP\n", line_read::line}, {"B\r\x1a\n", line_read::line}}));
}

TEST(binary_file, reads_writes_seeks_and_truncates) {
  scratch_dir d;
  binary_file f;
  ASSERT_TRUE(f.open((d / "B.BIN").string(), "wb"));
  f.write("hello\nworld", 11);
  f.close();
  ASSERT_TRUE(f.open((d / "b.bin").string(), "r+b"));  // case-blind
  EXPECT_EQ(f.size(), 11);
  f.seek(5);
  // Overwrites the newline at offset 5, giving "hello!world", which is then cut to 8 bytes.
  f.put_byte('!');
  EXPECT_TRUE(f.truncate(8));
  f.close();
  EXPECT_EQ(read_file(d / "B.BIN"), "hello!wo");
  EXPECT_FALSE(f.open((d / "missing").string(), "rb"));
}

TEST(binary_file, never_writes_through_a_symbolic_link) {
  scratch_dir d;
  write_file(d / "target", "keep");
  std::filesystem::create_symlink(d / "target", d / "link");
  binary_file f;
  // Opening for writing must not follow the link, since "wb" alone would empty the target.
  EXPECT_FALSE(f.open((d / "link").string(), "wb"));
  EXPECT_FALSE(f.open((d / "link").string(), "r+b"));
  text_file t;
  EXPECT_FALSE(t.open((d / "link").string(), "a"));
  EXPECT_EQ(read_file(d / "target"), "keep");
}

// A record the file can take only part of is taken back to the file's size before it. The file
// size limit makes the write short here, as a full disk does.
TEST(record_file, a_record_cut_short_is_taken_back_and_said) {
  scratch_dir d;
  const std::string path = (d / "REPORT").string();
  record_file f;
  ASSERT_TRUE(f.open(path));
  // 59 characters and a newline make 60 bytes, so under the limit of 100 the second record has
  // room for 40.
  const std::string record(59, 'r');
  ASSERT_TRUE(f.append(record + "\n"));
  struct rlimit was;
  getrlimit(RLIMIT_FSIZE, &was);
  struct rlimit small = was;
  // Only the soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 100;
  // By default SIGXFSZ ends the process; ignored, it lets the write come back with an error.
  auto* old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const bool appended = f.append(record + "\n");  // 40 bytes of it would fit
  // Limit and handler hold for the whole process, so both are put back before anything else is
  // written.
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(appended);
  EXPECT_TRUE(f.taken_back());
  EXPECT_FALSE(f.last_error().empty());
  EXPECT_EQ(read_file(d / "REPORT"), record + "\n");
  // The record_file stays usable after a record was taken back.
  EXPECT_TRUE(f.append("next\n"));
  EXPECT_EQ(read_file(d / "REPORT"), record + "\nnext\n");
}

// A FIFO is refused at once, whether or not anybody reads it: no open waits for a reader.
TEST(record_file, a_fifo_or_a_device_is_refused_without_waiting) {
  scratch_dir d;
  const std::string fifo = (d / "PIPE").string();
  // Nobody reads this FIFO, so an open for writing that waits would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    record_file r;
    EXPECT_FALSE(r.open(path));
    EXPECT_EQ(r.last_error(), "not a regular file");
    text_file t;
    EXPECT_FALSE(t.open_regular(path, "a"));
  }
  text_file t;
  EXPECT_TRUE(t.open_regular((d / "LOG").string(), "a"));
}

}  // namespace
TEST(list_append, ready_and_taken_back) {
  scratch_dir d;
  const std::string list = (d / "FILES.BBS").string();
  EXPECT_EQ(ready_list_for_append(list), 0);  // not there yet
  // Ctrl-Z bytes at the end go first, then an unfinished line gets what it lacks: CR LF, or just
  // LF after a CR. An emptied list gets no line end, and a Ctrl-Z with text after it stays. The
  // result is the new size.
  const struct {
    std::string before, after;
  } cases[] = {
      {"A  a\r\n", "A  a\r\n"},
      {"A  a", "A  a\r\n"},
      {"A  a\r", "A  a\r\n"},
      {"A  a\r\n\x1a", "A  a\r\n"},
      {"A  a\x1a\x1a\x1a", "A  a\r\n"},
      {"\x1a", ""},
      {"\x1a"
       "B  b\n",
       "\x1a"
       "B  b\n"},
      {"A  a" + std::string(5000, '\x1a'), "A  a\r\n"},  // more than a block of them
  };
  for (const auto& c : cases) {
    write_file(d / "FILES.BBS", c.before);
    EXPECT_EQ(ready_list_for_append(list), static_cast<std::int64_t>(c.after.size()));
    EXPECT_EQ(read_file(d / "FILES.BBS"), c.after);
  }

  // What was appended from `from` on goes again, whole or in part; another writer's bytes after
  // it never do.
  write_file(d / "FILES.BBS", "A  a\r\nB  b\r\n");
  // The first line, "A  a\r\n", is 6 bytes long, so the append began at 6. Its text is given with
  // "\n" though the file holds CR LF.
  EXPECT_EQ(take_back_append(list, 6, "B  b\n"), appended::taken_back);
  EXPECT_EQ(read_file(d / "FILES.BBS"), "A  a\r\n");
  // Nothing is left after offset 6, which counts as taken back too.
  EXPECT_EQ(take_back_append(list, 6, "B  b\n"), appended::taken_back);
  write_file(d / "FILES.BBS", "A  a\r\nB ");
  EXPECT_EQ(take_back_append(list, 6, "B  b\n"), appended::taken_back);
  EXPECT_EQ(read_file(d / "FILES.BBS"), "A  a\r\n");
  write_file(d / "FILES.BBS", "A  a\r\nB  b\r\nC  c\r\n");
  // The append is complete but C's line follows it, so cutting at 6 would lose that line.
  EXPECT_EQ(take_back_append(list, 6, "B  b\n"), appended::whole);
  write_file(d / "FILES.BBS", "A  a\r\nC  c\r\n");
  // The bytes at 6 are not the append's, so the file is left as it is.
  EXPECT_EQ(take_back_append(list, 6, "B  b\n"), appended::broken);
  EXPECT_EQ(read_file(d / "FILES.BBS"), "A  a\r\nC  c\r\n");
}

}  // namespace frl::platform

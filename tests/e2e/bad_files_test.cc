// frl --bad lists the bad files, newest first, with what sent each there (from the run report, or
// the log when there is none); frl --retry puts one back into its area with its line, so that the
// next run, once the cause is mended, takes it up again.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

run_result frl_with(file_area& a, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {(build_dir() / "frl").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, a.dir.path(), a.env);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) r.push_back(line);
  return r;
}

// An unzip line that fails every archive: what a sysop mistyped.
const char* const broken_unzip = "p[0][1]=unzip -qq -o %2 -d %1 NO-SUCH-MEMBER";

void hello(file_area& a) {
  a.stage("hello/HELLO.TXT", "hello\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "HELLO.ZIP").string(), "HELLO.TXT"}, "hello");
}

TEST(bad_files, are_listed_newest_first_with_their_causes) {
  for (bool with_report : {false, true}) {
    SCOPED_TRACE(with_report ? "from the run report" : "from the log");
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", broken_unzip});
    std::vector<std::string> report;
    if (with_report) report = {"--report", (a / "RUN.JSONL").string()};
    // One there before any run, of a name an upload will have: that one goes in under another.
    write_file(a / "BAD" / "EMPTY.TXT", "an older one");
    hello(a);
    write_file(a / "NEW" / "FILES.BBS", "HELLO.ZIP  A greeting\r\n");
    ASSERT_EQ(frl_with(a, report).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second
    write_file(a / "NEW" / "EMPTY.TXT", "");
    write_file(a / "NEW" / "FILES.BBS", "EMPTY.TXT  Nothing\r\n");
    ASSERT_EQ(frl_with(a, report).status, 0);

    std::vector<std::string> args = {"--bad"};
    args.insert(args.end(), report.begin(), report.end());
    run_result r = frl_with(a, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 10u) << r.out;
    EXPECT_EQ(lines[0], "Bad files in D:\\BAD, newest first: 3");
    EXPECT_TRUE(lines[1].starts_with("EMPTY.T01    20")) << lines[1];
    EXPECT_EQ(lines[2], "    EMPTY.TXT - Empty file, sent to the bad files");
    EXPECT_EQ(lines[3], "    EMPTY.TXT - EMPTY.TXT is taken in D:\\BAD, sent there as EMPTY.T01");
    // The report keeps a cause for every bad file; the log's line for an empty one says it all.
    std::size_t at = 4;
    if (with_report) {
      EXPECT_EQ(lines[at++], "    Cause: it is empty (0 bytes)");
    }
    EXPECT_TRUE(lines[at].starts_with("HELLO.ZIP    20")) << lines[at];
    EXPECT_EQ(lines[at + 1], "    HELLO.ZIP Triggered Compression error");
    EXPECT_TRUE(lines[at + 2].starts_with("    Cause: unzip (")) << lines[at + 2];
    // The one that was there before: when it came, but not why.
    EXPECT_NE(r.out.find("\nEMPTY.TXT    20"), std::string::npos) << r.out;
    EXPECT_TRUE(
        r.out.ends_with("    why is not known: neither the run report nor the log names it\n"))
        << r.out;
    if (with_report) {
      // The report names the area each came from.
      EXPECT_NE(lines[1].find("  from D:\\NEW"), std::string::npos) << lines[1];
    }
    // Listing changes nothing.
    EXPECT_EQ(list_dir(a / "BAD"),
              (std::vector<std::string>{"EMPTY.T01", "EMPTY.TXT", "FILES.BBS", "HELLO.ZIP"}));
  }
}

TEST(bad_files, a_retried_file_goes_back_with_its_line_and_the_next_run_takes_it) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", broken_unzip});
  hello(a);
  const std::string lines = "HELLO.ZIP  A greeting\r\n   (and a second line)\r\n";
  write_file(a / "NEW" / "FILES.BBS", lines);
  write_file(a / "BAD" / "FILES.BBS", "OTHER.ZIP  Another's line\r\n");
  write_file(a / "BAD" / "OTHER.ZIP", "another");
  ASSERT_EQ(frl_with(a, {}).status, 0);
  ASSERT_TRUE(fs::exists(a / "BAD" / "HELLO.ZIP"));
  EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), "OTHER.ZIP  Another's line\r\n" + lines);

  // The command line mended, the file is put back: in any case of its name.
  run_result fix =
      run({(build_dir() / "frlcfg").string(), "set", "FRL.CFG", "p[0][1]=unzip -qq -o %2 -d %1"},
          a.dir.path());
  ASSERT_EQ(fix.status, 0) << fix.err;
  run_result r = frl_with(a, {"--retry", "hello.zip"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "HELLO.ZIP is back in D:\\NEW with its line; the next run takes it up\n");
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), lines);
  EXPECT_TRUE(fs::exists(a / "NEW" / "HELLO.ZIP"));
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"FILES.BBS", "OTHER.ZIP"}));
  EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), "OTHER.ZIP  Another's line\r\n");
  EXPECT_NE(a.log().find("** Ferrolith says - HELLO.ZIP - Put back into D:\\NEW from the bad "
                         "files, for the next run **\r\n"),
            std::string::npos)
      << a.log();
  // Once back, it is not in the bad files any more.
  EXPECT_EQ(frl_with(a, {"--retry", "HELLO.ZIP"}).status, 1);

  run_result next = frl_with(a, {});
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_TRUE(fs::exists(a / "DEST" / "HELLO.ZIP"));
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), lines);
}

TEST(bad_files, a_retry_cut_short_is_finished_and_one_in_the_way_is_refused) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0"});
  write_file(a / "BAD" / "EMPTY.TXT", "");
  write_file(a / "BAD" / "FILES.BBS", "EMPTY.TXT  Nothing\r\n");
  // Cut short after the file and its line were put back: done once more, nothing twice.
  write_file(a / "NEW" / "EMPTY.TXT", "");
  write_file(a / "NEW" / "FILES.BBS", "EMPTY.TXT  Nothing\r\n");
  EXPECT_EQ(frl_with(a, {"--retry", "EMPTY.TXT"}).status, 0);
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "EMPTY.TXT  Nothing\r\n");
  EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), "");
  EXPECT_FALSE(fs::exists(a / "BAD" / "EMPTY.TXT"));

  // Another file of that name in the area: nothing is done.
  write_file(a / "BAD" / "TWIN.TXT", "the bad one");
  write_file(a / "NEW" / "TWIN.TXT", "another one");
  run_result r = frl_with(a, {"--retry", "TWIN.TXT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("TWIN.TXT is in D:\\NEW already, and is another file"), std::string::npos);
  EXPECT_EQ(read_file(a / "BAD" / "TWIN.TXT"), "the bad one");
  EXPECT_EQ(read_file(a / "NEW" / "TWIN.TXT"), "another one");

  // A run working in the bad files meanwhile: nothing is done.
  run_result busy =
      run({"flock", (a / "BAD").string(), (build_dir() / "frl").string(), "--retry", "TWIN.TXT"},
          a.dir.path(), a.env);
  EXPECT_EQ(busy.status, 3) << busy.out;
  EXPECT_TRUE(fs::exists(a / "BAD" / "TWIN.TXT"));
}

}  // namespace
}  // namespace frl::testing

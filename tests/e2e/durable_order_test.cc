// The order in which a run makes its deliveries durable, read from a trace of its system calls
// (strace): a killed process loses no written data, so only the trace shows a sync that is
// missing or comes too late. Before an upload is removed, its delivered file, the directory that
// names it, the list holding its line and the journal are synced; the journal is written before
// the delivered file's name appears; the destination index holds the moved record, synced,
// before the source index's record is blanked. A delivery that a killed run left half done is
// finished by the next run in the same order: its result synced before its upload goes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

struct trace {
  std::vector<std::string> lines;
  // The first line (from from on) that holds every one of the parts; -1 when none does.
  long find(const std::vector<std::string>& parts, long from = 0) const {
    for (std::size_t i = static_cast<std::size_t>(from); i < lines.size(); ++i) {
      bool all = true;
      for (const std::string& p : parts) all = all && lines[i].find(p) != std::string::npos;
      if (all) return static_cast<long>(i);
    }
    return -1;
  }
  // The last such line before line before.
  long last_before(const std::vector<std::string>& parts, long before) const {
    long found = -1;
    for (long i = find(parts); i >= 0 && i < before; i = find(parts, i + 1)) found = i;
    return found;
  }
};

// frl under strace, the calls to the trace file SYSCALLS; the trace read back.
trace traced_run(file_area& a, const std::string& calls, run_result& r) {
  std::vector<std::string> argv = {"strace",
                                   "-f",
                                   "-y",
                                   "-qq",
                                   "-o",
                                   (a / "SYSCALLS").string(),
                                   "-e",
                                   "trace=" + calls,
                                   (build_dir() / "frl").string()};
  // LeakSanitizer cannot work under strace: in a sanitizer build it would fail the run.
  std::map<std::string, std::string> env = a.env;
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  r = run(argv, a.dir.path(), env);
  trace t;
  std::string text = read_file(a / "SYSCALLS");
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    t.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return t;
}

TEST(durable_order, a_move_is_synced_and_journalled_before_its_upload_goes) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0"});
  write_file(a / "NEW" / "NOTE.TXT", "a note\r\n");
  write_file(a / "NEW" / "FILES.BBS", "NOTE.TXT   a note\r\n");
  std::string rec(51, '\0');
  rec.replace(0, 4, "NOTE");
  rec.replace(9, 3, "Ada");
  write_file(a / "NEW" / "FILES.DIL", rec);

  run_result r;
  trace t = traced_run(
      a, "openat,write,fsync,fdatasync,rename,renameat,renameat2,link,unlink,unlinkat", r);
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  ASSERT_EQ(read_file(a / "DEST" / "NOTE.TXT"), "a note\r\n");
  ASSERT_FALSE(fs::exists(a / "NEW" / "NOTE.TXT"));
  const std::string text = read_file(a / "SYSCALLS");
  const std::string work = (a / "WORK").string(), dest = (a / "DEST").string(),
                    src = (a / "NEW").string();
  const long removed = t.find({"unlink", "\"" + src + "/NOTE.TXT\""});
  const long placed = t.find({"rename", "\"" + dest + "/NOTE.TXT\""});
  ASSERT_GE(removed, 0) << text;
  ASSERT_GE(placed, 0) << text;

  const std::string journal = work + "/.FRL-JOURNAL>";
  EXPECT_GE(t.last_before({"write(", journal}, placed), 0) << "journal written before placing";
  struct step {
    const char* what;
    std::vector<std::string> parts;
  } before_removal[] = {
      {"the delivered file synced", {"fsync(", dest + "/NOTE.TXT>"}},
      {"its directory synced", {"fsync(", dest + ">)"}},
      {"its line synced", {"fsync(", dest + "/FILES.BBS>"}},
      {"the destination index synced", {"fsync(", dest + "/FILES.DIL>"}},
      {"the journal synced", {"fsync(", journal}},
  };
  for (const step& s : before_removal)
    EXPECT_GT(t.last_before(s.parts, removed), placed) << s.what << "\n" << text;

  // The source record is blanked (one NUL written to the source index) only after the record
  // reached the destination index and the journal, both synced.
  const long blanked = t.find({"write(", src + "/FILES.DIL>", "\"\\0\", 1)"});
  ASSERT_GE(blanked, 0) << text;
  EXPECT_GE(t.last_before({"write(", dest + "/FILES.DIL>"}, blanked), 0) << text;
  EXPECT_GE(t.last_before({"fsync(", dest + "/FILES.DIL>"}, blanked), 0) << text;
  EXPECT_GE(t.last_before({"fsync(", journal}, blanked), 0) << text;
  EXPECT_FALSE(fs::exists(a / "WORK" / ".FRL-JOURNAL"));  // cleared after the last delivery
}

TEST(durable_order, a_replayed_delivery_syncs_its_result_before_its_upload_goes) {
  // What a run killed after NOTE.TXT's line reached DEST's list leaves: the result placed, the
  // line in the list, the upload still in the source, the journal saying so.
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0"});
  write_file(a / "NEW" / "NOTE.TXT", "a note\r\n");
  write_file(a / "NEW" / "FILES.BBS", "NOTE.TXT   a note\r\n");
  write_file(a / "DEST" / "NOTE.TXT", "a note\r\n");
  write_file(a / "DEST" / "FILES.BBS", "NOTE.TXT   a note\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((a / "DEST" / "NOTE.TXT").c_str(), &st), 0);
  write_file(a / "WORK" / ".FRL-JOURNAL",
             "FRL-JOURNAL 1\nP\t1\tD:\\NEW\\NOTE.TXT\tD:\\DEST\\NOTE.TXT\t" +
                 std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) +
                 "\nL\t1\tD:\\DEST\\FILES.BBS\t0\tNOTE.TXT   a note%0A\t0\n");

  run_result r;
  trace t = traced_run(a, "openat,fsync,fdatasync,unlink,unlinkat", r);
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  ASSERT_NE(a.log().find("NOTE.TXT - Delivery of an interrupted run finished"), std::string::npos)
      << a.log();
  const std::string dest = (a / "DEST").string(), src = (a / "NEW").string();
  const long removed = t.find({"unlink", "\"" + src + "/NOTE.TXT\""});
  ASSERT_GE(removed, 0);
  EXPECT_GE(t.last_before({"fsync(", dest + "/NOTE.TXT>"}, removed), 0) << "the result synced";
  EXPECT_GE(t.last_before({"fsync(", dest + ">)"}, removed), 0) << "its directory synced";
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "NOTE.TXT   a note\r\n");
}

// frl's own status calls and opens for an upload, read from a trace of the frl process alone
// (the programs it starts are not followed): an upload as the bench makes them, a ZIP of 20
// text files and a nested ZIP of 5, converted to ZIP and scanned, every other setting at its
// default (one worker, so that the trace holds every upload's work). The start and the end of a
// run are the same for one upload and for three: the difference over two is one upload's share.
// The figures are what the processor reaches today, with a little room; a change that makes it
// look at the disk more for each upload fails here, and a change that makes it look less can
// lower them.
TEST(durable_order, one_upload_costs_frl_a_bounded_number_of_status_calls_and_opens) {
  constexpr long most_status_calls = 950, most_opens = 345;
  struct counts {
    long status = 0, opens = 0;
  };
  auto traced_run = [](int uploads) {
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=0", "scan_mode=1", "logo_mode=0",
                 "skip_mode=0", "workers=1"});
    std::string list;
    for (int u = 1; u <= uploads; ++u) {
      const std::string up = "UP" + std::to_string(u);
      for (int f = 1; f <= 5; ++f)
        a.stage(up + "/in/IN" + std::to_string(f) + ".TXT", std::string(1'000 + u * 10 + f, 'i'));
      for (int f = 10; f < 30; ++f)
        a.stage(up + "/F" + std::to_string(f) + ".TXT", std::string(1'500 + u * 10 + f, 'f'));
      a.pack({"sh", "-c", "zip -q -X ../INNER.ZIP ./*.TXT"}, up + "/in");
      a.pack(
          {"sh", "-c", "zip -q -X " + (a / "NEW" / (up + ".ZIP")).string() + " ./*.TXT INNER.ZIP"},
          up);
      list += up + ".ZIP  +---+ Upload " + std::to_string(u) + "\r\n";
    }
    write_file(a / "NEW" / "FILES.BBS", list);
    std::map<std::string, std::string> env = a.env;
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    run_result r = run({"strace", "-qq", "-o", (a / "SYSCALLS").string(), "-e",
                        "trace=stat,lstat,fstat,newfstatat,statx,access,faccessat,faccessat2,"
                        "open,openat,openat2",
                        (build_dir() / "frl").string()},
                       a.dir.path(), env);
    EXPECT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(a.listed("DEST").size(), static_cast<std::size_t>(uploads)) << a.log();
    counts c;
    std::string text = read_file(a / "SYSCALLS");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + at, end - at);
      at = end + 1;
      if (line.starts_with("open"))
        ++c.opens;
      else if (!line.starts_with("+++") && !line.starts_with("---"))
        ++c.status;
    }
    return c;
  };
  const counts one = traced_run(1), three = traced_run(3);
  const long status = (three.status - one.status) / 2, opens = (three.opens - one.opens) / 2;
  std::cout << "frl's own calls an upload: " << status << " status calls, " << opens << " opens\n";
  EXPECT_LE(status, most_status_calls);
  EXPECT_LE(opens, most_opens);
}

}  // namespace
}  // namespace frl::testing

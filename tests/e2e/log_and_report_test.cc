// What frl writes for itself, under real causes: a log and a run report on a full disk (a small
// tmpfs, filled), a report record the disk could take only part of, a log and a report that are
// FIFOs, and a re-upload database of another program. The run says what failed, once, on
// standard error, its status says it, and nothing it writes is left half a record. Mounting
// needs root: without it those cases are skipped and say so.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// Moving text files, with settings of the case's own.
std::vector<std::string> moving(const std::vector<std::string>& more) {
  std::vector<std::string> s = {"bbs_mode=1",  "move_mode=1", "convert_mode=10",
                                "scan_mode=0", "logo_mode=0", "dupe_check=0"};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

// Text files to move, with their lines: each a record of the report.
void upload_notes(file_area& a, int n) {
  std::string list;
  for (int i = 1; i <= n; ++i) {
    const std::string name = "NOTE" + std::to_string(i) + ".TXT";
    write_file(a / "NEW" / name, "note " + std::to_string(i) + "\r\n");
    list += name + "  note number " + std::to_string(i) + "\r\n";
  }
  write_file(a / "NEW" / "FILES.BBS", list);
}

void fill(const fs::path& dir) {
  run_result f = run({"dd", "if=/dev/zero", "of=" + (dir / "FILLER").string(), "bs=4k"}, "/");
  (void)f;  // ends with "No space left on device"
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(log_and_report, a_full_disk_under_the_log_and_the_report_is_said_once_with_status_2) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not run";
  file_area a;
  fs::create_directories(a / "LOGS");
  small_fs small(a / "LOGS", "1m");
  ASSERT_TRUE(small.mounted());
  a.configure(moving({"log_dir=D:\\LOGS\\FRL.LOG", "report_file=D:\\LOGS\\RUN.JSONL"}));
  upload_notes(a, 2);
  fill(a / "LOGS");
  run_result r = a.frl();
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  // Each said once, with the system's reason; the log's messages follow on standard error (bar
  // the run's own lines, as for a log that cannot be opened).
  EXPECT_EQ(count(r.err,
                  "** Ferrolith says Log file D:\\LOGS\\FRL.LOG could not be written; log "
                  "messages follow on standard error **"),
            1u)
      << r.err;
  EXPECT_EQ(count(r.err,
                  "** Ferrolith says Run report D:\\LOGS\\RUN.JSONL could not be written "
                  "(No space left on device); records of this run are lost **"),
            1u)
      << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  // The uploads went their way all the same.
  EXPECT_EQ(list_dir(a / "DEST"),
            (std::vector<std::string>{"FILES.BBS", "NOTE1.TXT", "NOTE2.TXT"}));
}

TEST(log_and_report, a_record_the_disk_takes_only_part_of_is_taken_back) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not run";
  file_area a;
  fs::create_directories(a / "LOGS");
  small_fs small(a / "LOGS", "1m");
  ASSERT_TRUE(small.mounted());
  a.configure(moving({"report_file=D:\\LOGS\\RUN.JSONL"}));
  upload_notes(a, 12);
  // The report has one page of the file system, partly used; nothing more fits: the run's
  // records fill the page, and the one that would cross into the next is cut short by the disk.
  const std::string earlier = "{\"type\":\"earlier\"}\n";
  write_file(a / "LOGS" / "RUN.JSONL", earlier);
  fill(a / "LOGS");
  run_result r = a.frl();
  EXPECT_EQ(r.status, 2) << r.out << r.err << a.log();
  const std::string report = read_file(a / "LOGS" / "RUN.JSONL");
  ASSERT_GT(report.size(), earlier.size()) << "no record fitted";
  EXPECT_EQ(report.back(), '\n') << "a record was left cut short";
  EXPECT_NE(r.err.find("records of this run are lost"), std::string::npos) << r.err;
  const std::string log = read_file(a / "FRL.LOG");
  EXPECT_NE(log.find("records of this run are lost"), std::string::npos) << log;
  EXPECT_NE(log.find(" of the run report D:\\LOGS\\RUN.JSONL could not be written **"),
            std::string::npos)
      << log;

  // With room again, the next run's records stand on lines of their own: jq reads the whole
  // file, and the next run record says it lost none.
  fs::remove(a / "LOGS" / "FILLER");
  upload_notes(a, 1);
  run_result again = a.frl();
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  run_result jq = run(
      {"jq", "-c", "select(.type == \"run\") | .records_lost", (a / "LOGS" / "RUN.JSONL").string()},
      "/");
  EXPECT_EQ(jq.status, 0) << jq.err << read_file(a / "LOGS" / "RUN.JSONL");
  EXPECT_TRUE(jq.out.ends_with("0\n")) << jq.out;
}

TEST(log_and_report, a_log_or_a_report_that_is_a_fifo_is_refused_at_once) {
  for (const char* which : {"log", "report"}) {
    SCOPED_TRACE(which);
    file_area a;
    const bool log = std::string(which) == "log";
    a.configure(moving({log ? "log_dir=D:\\PIPE" : "report_file=D:\\PIPE"}));
    upload_notes(a, 1);
    ASSERT_EQ(::mkfifo((a / "PIPE").c_str(), 0600), 0);
    // Nobody reads the FIFO: a run that opened it for writing would wait here for ever.
    run_result r = run({"timeout", "60", (build_dir() / "frl").string()}, a.dir.path(), a.env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(a / "DEST" / "NOTE1.TXT"));
    if (log) {
      EXPECT_NE(r.err.find("** Ferrolith says Log file D:\\PIPE could not be opened; log messages "
                           "follow on standard error"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("it is not a regular file"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(a.log().find("** Ferrolith says Run report D:\\PIPE could not be opened (not a "
                             "regular file); no report is written **"),
                std::string::npos)
          << a.log();
    }
  }
}

TEST(log_and_report, a_database_of_another_program_is_left_untouched) {
  // Named by dupe_db, and as a link in the place of the default database.
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link in its place" : "named by dupe_db");
    file_area a;
    a.configure(moving({"dupe_check=1", link ? "dupe_db=" : "dupe_db=D:\\OTHER.DB"}));
    if (link) fs::create_symlink(a / "OTHER.DB", a / "WORK" / "FRLDUPES.DB");
    run_result made = run({"sqlite3", (a / "OTHER.DB").string(),
                           "CREATE TABLE files(id INTEGER, title TEXT); "
                           "INSERT INTO files VALUES(1, 'a row of the other program')"},
                          "/");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string before = read_file(a / "OTHER.DB");
    upload_notes(a, 1);
    run_result r = a.frl();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(a / "OTHER.DB"), before);
    EXPECT_NE(a.log().find("could not be opened, uploads not compared **"), std::string::npos)
        << a.log();
    EXPECT_NE(a.log().find("it is not the re-upload database of this program"), std::string::npos)
        << a.log();
    EXPECT_TRUE(fs::exists(a / "DEST" / "NOTE1.TXT"));  // the run went on
  }
}

}  // namespace
}  // namespace frl::testing

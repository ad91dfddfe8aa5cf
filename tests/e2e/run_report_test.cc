// The run report and the log's run lines through whole frl runs with real archivers, the real
// scanner and jq: the report's records have the fields docs/report.md lists, each upload's
// outcome, sizes, members, digests and steps are what happened to it, and --strict turns a run
// that sent uploads to the bad files into status 4.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// The field names of each table of docs/report.md, by the record it describes ("### `file`").
std::map<std::string, std::set<std::string>> documented_fields() {
  std::map<std::string, std::set<std::string>> r;
  std::istringstream in(read_file(source_dir() / "docs" / "report.md"));
  std::string record;  // the heading's record, until its first table ends
  bool in_table = false;
  for (std::string line; std::getline(in, line);) {
    const bool row = line.rfind("|", 0) == 0;
    if (line.rfind("#", 0) == 0 || (in_table && !row)) record.clear();
    in_table = !record.empty() && row;
    if (line.rfind("### `", 0) == 0) record = line.substr(5, line.find('`', 5) - 5);
    if (in_table && line.rfind("| `", 0) == 0)
      r[record].insert(line.substr(3, line.find('`', 3) - 3));
  }
  return r;
}

// One line of jq's output for each value a filter gives over a report.
std::vector<std::string> jq(const std::string& filter, const fs::path& report) {
  run_result r = run({"jq", "-c", filter, report.string()}, "/");
  EXPECT_EQ(r.status, 0) << filter << "\n" << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string sha256sum(const fs::path& p) {
  run_result r = run({"sha256sum", p.string()}, "/");
  return r.out.substr(0, 64);
}

// NOTE.TXT (no archive type: delivered as it is), HELLO.ZIP (converted to ARJ), EVIL.ZIP (holds
// what the scanner finds: to the bad files) and GONE.ZIP (listed, never arrived).
void upload_four(file_area& a) {
  write_file(a / "NEW" / "NOTE.TXT", "a note\r\n");
  a.stage("hello/HELLO.TXT", "hello\r\n");
  a.stage("hello/MORE.TXT", "more\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "HELLO.ZIP").string(), "HELLO.TXT", "MORE.TXT"}, "hello");
  a.stage("evil/EVIL.BIN", evil_bytes);
  a.pack({"zip", "-q", (a / "NEW" / "EVIL.ZIP").string(), "EVIL.BIN"}, "evil");
  write_file(a / "NEW" / "FILES.BBS",
             "NOTE.TXT   a note\r\nHELLO.ZIP  a greeting\r\nEVIL.ZIP   not what it seems\r\n"
             "GONE.ZIP   never arrived\r\n");
}

TEST(run_report, records_follow_the_documented_schema_and_say_what_happened) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=1", "scan_mode=1", "logo_mode=0",
               "skip_mode=0", "report_file=D:\\REPORT.JSONL"});
  upload_four(a);
  // And CUT.ZIP, cut short: its unpack fails, and unzip is the failing program.
  a.stage("cut/DATA.BIN", std::string(3000, 'd'));
  a.pack({"zip", "-q", "-0", (a / "NEW" / "CUT.ZIP").string(), "DATA.BIN"}, "cut");
  fs::resize_file(a / "NEW" / "CUT.ZIP", 100);
  write_file(a / "NEW" / "FILES.BBS",
             read_file(a / "NEW" / "FILES.BBS") + "CUT.ZIP    cut short\r\n");
  const std::string hello_sha = sha256sum(a / "NEW" / "HELLO.ZIP");
  const auto hello_size = fs::file_size(a / "NEW" / "HELLO.ZIP");
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  const fs::path report = a / "REPORT.JSONL";

  // Every line is JSON (jq reads it), and each kind of record has the documented fields.
  auto doc = documented_fields();
  ASSERT_EQ(doc.size(), 5u);
  std::map<std::string, std::set<std::string>> seen;
  for (const std::string& k : jq("[.type, keys_unsorted]", report)) {
    std::string type = k.substr(2, k.find('"', 2) - 2);
    std::set<std::string> keys;
    for (std::size_t at = k.find('[', 1); (at = k.find('"', at + 1)) != std::string::npos;) {
      std::size_t end = k.find('"', at + 1);
      keys.insert(k.substr(at + 1, end - at - 1));
      at = end;
    }
    EXPECT_EQ(keys, doc[type]) << type;
    seen[type] = keys;
  }
  EXPECT_EQ(seen.size(), 3u);  // file, pass, run
  for (const std::string& k : jq(".steps[]? | keys", report))
    EXPECT_EQ(k, R"(["level","program","seconds","step"])");
  EXPECT_EQ(doc["step"], (std::set<std::string>{"level", "program", "seconds", "step"}));
  // The scanner failed EVIL.ZIP by its find, unzip failed CUT.ZIP: the failing programs.
  std::vector<std::string> programs = jq(".program | objects | [.name, keys]", report);
  ASSERT_EQ(programs.size(), 2u);
  std::string fields = "[";
  for (const std::string& f : doc["program"]) fields += "\"" + f + "\",";
  fields.back() = ']';
  EXPECT_EQ(programs[0], R"(["SCAN",)" + fields + "]");
  EXPECT_EQ(programs[1], R"(["unzip",)" + fields + "]");

  // What became of each file, in the list's order.
  EXPECT_EQ(
      jq(R"(select(.type == "file") | [.file, .outcome, .members])", report),
      (std::vector<std::string>{R"(["NOTE.TXT","delivered",[]])",
                                R"(["HELLO.ZIP","converted",[2]])", R"(["EVIL.ZIP","bad",[1]])",
                                R"(["GONE.ZIP","missing",[]])", R"(["CUT.ZIP","bad",[0]])"}));
  // The converted upload: its own digest and size, the delivered ARJ's, and its steps.
  EXPECT_EQ(
      jq(R"(select(.file == "HELLO.ZIP") | [.sha256_before, .size_before])", report),
      (std::vector<std::string>{"[\"" + hello_sha + "\"," + std::to_string(hello_size) + "]"}));
  EXPECT_EQ(
      jq(R"(select(.file == "HELLO.ZIP") | [.sha256_after, .size_after])", report),
      (std::vector<std::string>{"[\"" + sha256sum(a / "DEST" / "HELLO.ARJ") + "\"," +
                                std::to_string(fs::file_size(a / "DEST" / "HELLO.ARJ")) + "]"}));
  EXPECT_EQ(jq(R"(select(.file == "HELLO.ZIP") | [.steps[] | .step + ":" + (.program // "-" |
                 split("/") | last)] | join(" "))",
               report),
            (std::vector<std::string>{R"("unpack:unzip scan:SCAN pack:arj check:arj deliver:-")"}));
  // Nothing delivered, nothing to fingerprint; a missing file was never read.
  EXPECT_EQ(jq(R"(select(.outcome == "bad" or .outcome == "missing")
                  | [.sha256_after, .size_after, (.sha256_before | type)])",
               report),
            (std::vector<std::string>{R"([null,0,"string"])", R"([null,0,"null"])",
                                      R"([null,0,"string"])"}));
  EXPECT_EQ(
      jq(R"(select(.type != "file") | [.type, .processed, .converted, .failed, .missing,
                  .skipped, .bad, .status])",
         report),
      (std::vector<std::string>{R"(["pass",2,1,2,1,0,null,null])", R"(["run",2,1,2,1,0,2,0])"}));

  // The log: the run's start and end, and a line for each upload that went well.
  const std::string log = read_file(a / "FRL.LOG");
  EXPECT_EQ(log.rfind("** Ferrolith says Run started ", 0), 0u) << log;
  EXPECT_NE(log.find(", configuration FRL.CFG **\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("** Ferrolith says - NOTE.TXT - Delivered to D:\\DEST **\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("** Ferrolith says - HELLO.ZIP - Delivered as HELLO.ARJ to D:\\DEST **\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(", configuration FRL.CFG: 2 processed, 1 converted, 2 failed, 1 missing, 0 "
                     "skipped; exit status 0 **\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("EVIL.ZIP - Delivered"), std::string::npos) << log;
}

TEST(run_report, options_strict_status_and_a_report_that_cannot_be_opened) {
  struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    bool report;  // D:\CMD.JSONL gets the report
  } cases[] = {
      {"--report names the file, --strict", {"--report", "D:\\CMD.JSONL", "--strict"}, 4, true},
      {"--report=FILE, no --strict", {"--report=D:\\CMD.JSONL"}, 0, true},
      {"a report that cannot be opened", {"--report", "D:\\NO\\SUCH.JSONL", "--strict"}, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=1", "scan_mode=1", "logo_mode=0",
                 "skip_mode=0", "report_file=D:\\SETTING.JSONL"});
    upload_four(a);
    std::vector<std::string> argv = {(build_dir() / "frl").string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    run_result r = run(argv, a.dir.path(), a.env);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // The option wins over the setting.
    EXPECT_FALSE(fs::exists(a / "SETTING.JSONL"));
    EXPECT_EQ(fs::exists(a / "CMD.JSONL"), c.report);
    if (c.report) {
      EXPECT_EQ(jq(R"(select(.type == "run") | .status)", a / "CMD.JSONL"),
                (std::vector<std::string>{std::to_string(c.status)}));
    }
    EXPECT_NE(read_file(a / "FRL.LOG").find("exit status " + std::to_string(c.status) + " **"),
              std::string::npos)
        << read_file(a / "FRL.LOG");
    if (!c.report) {
      const std::string said =
          "** Ferrolith says Run report D:\\NO\\SUCH.JSONL could not be opened (No such file or "
          "directory); no report is written **";
      EXPECT_NE(read_file(a / "FRL.LOG").find(said), std::string::npos);
      EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
      EXPECT_TRUE(fs::exists(a / "DEST" / "HELLO.ARJ"));  // the run went on
    }
  }
}

// Two runs append to one report, and a run that stops on a fatal message still ends both.
TEST(run_report, runs_append_and_a_stopped_run_still_logs_its_end) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0",
               "report_file=D:\\REPORT.JSONL"});
  write_file(a / "NEW" / "NOTE.TXT", "a note\r\n");
  write_file(a / "NEW" / "FILES.BBS", "NOTE.TXT   a note\r\n");
  ASSERT_EQ(a.frl().status, 0);
  fs::remove(a / "NEW" / "FILES.BBS");  // the next run stops: no FILES.BBS
  EXPECT_EQ(a.frl().status, 1);
  EXPECT_EQ(jq(R"(select(.type == "run") | .status)", a / "REPORT.JSONL"),
            (std::vector<std::string>{"0", "1"}));
  const std::string log = read_file(a / "FRL.LOG");
  EXPECT_NE(log.find("0 processed, 0 converted, 0 failed, 0 missing, 0 skipped; exit status 1 **"),
            std::string::npos)
      << log;
}

// Every outcome but delivered and converted says why, also where the log's own line tells it.
TEST(run_report, every_file_that_did_not_go_well_has_its_cause) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0",
               "skip_mode=1", "settle_time=3600", "report_file=D:\\REPORT.JSONL"});
  write_file(a / "NEW" / "EMPTY.TXT", "");
  write_file(a / "NEW" / "LONGERNAME.TXT", "long\r\n");
  write_file(a / "STAGE" / "LINKED.TXT", "linked\r\n");
  fs::create_symlink(a / "STAGE" / "LINKED.TXT", a / "NEW" / "LINK.TXT");
  a.stage("old/OLD.TXT", "old\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "OLD.ZIP").string(), "OLD.TXT"}, "old");
  for (const char* name : {"EMPTY.TXT", "LONGERNAME.TXT", "OLD.ZIP"})
    set_mtime(a / "NEW" / name, 2020, 6, 1, 12, 0, 0);
  set_mtime(a / "NEW" / "OLD.ZIP", 2020, 6, 1, 1, 1, 2);  // the marker time: processed before
  write_file(a / "NEW" / "FRESH.TXT", "just arrived\r\n");
  write_file(a / "NEW" / "FILES.BBS",
             "EMPTY.TXT  empty\r\nLONGERNAME.TXT  long\r\nLINK.TXT  a link\r\n"
             "GONE.ZIP  never arrived\r\nOLD.ZIP  done before\r\nFRESH.TXT  arriving\r\n");
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  std::string gone = "D:\\\\NEW\\\\GONE.ZIP (" + (a / "NEW" / "GONE.ZIP").string() + ")";
  EXPECT_EQ(
      jq(R"j(select(.type == "file") | [.file, .outcome, (.cause | sub("[0-9]+ seconds? ago"; "N seconds ago"))])j",
         a / "REPORT.JSONL"),
      (std::vector<std::string>{
          R"j(["EMPTY.TXT","bad","it is empty (0 bytes)"])j",
          R"j(["LONGERNAME.TXT","left","its name is longer than a DOS name (8 characters, a dot and 3): no DOS program could take it up"])j",
          R"j(["LINK.TXT","left","it is a symbolic link: what it points at is no upload, and is never touched"])j",
          "[\"GONE.ZIP\",\"missing\",\"" + gone + " is not there\"]",
          R"j(["OLD.ZIP","skipped","it bears the marker time of day 01:01:02, which a run stamps on what it processed (skip_mode=1)"])j",
          R"j(["FRESH.TXT","left","it was modified N seconds ago, within the settle_time of 3600 seconds: it may still be arriving"])j"}));
}

}  // namespace
}  // namespace frl::testing

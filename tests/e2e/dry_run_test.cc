// frl --dry-run over a file area that holds every kind of upload: the plan names what a run would
// do with each, in list order, a real run then does just that, and the dry run changes nothing on
// the disk, byte for byte, but for its own scratch directory, which it removes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "area_snapshot.h"
#include "file_area.h"

namespace frl::testing {
namespace {

// A descriptor open for writing on a file for the life of the object, as a transfer in progress.
class writer {
 public:
  explicit writer(const fs::path& p) : fd_(::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}
  ~writer() {
    if (fd_ >= 0) ::close(fd_);
  }
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

 private:
  int fd_;
};

run_result frl_with(file_area& a, const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {}) {
  std::vector<std::string> argv = {(build_dir() / "frl").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  for (auto& [k, v] : a.env) env.emplace(k, v);
  return run(argv, a.dir.path(), env);
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> r;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(start)) r.push_back(line);
  return r;
}

// The outcome of each file in a run report, by its name.
std::map<std::string, std::string> outcomes(const std::string& report) {
  std::map<std::string, std::string> r;
  for (const std::string& line : lines_starting(report, "{\"type\":\"file\"")) {
    auto value = [&](const std::string& key) {
      std::size_t at = line.find("\"" + key + "\":\"");
      if (at == std::string::npos) return std::string();
      at += key.size() + 4;
      return line.substr(at, line.find('"', at) - at);
    };
    r[value("file")] = value("outcome");
  }
  return r;
}

// The uploads: one of each outcome, and a file area with what a run would change: an index, a
// destination that holds a name already, a temporary file a killed run left.
void lay_out_every_kind(file_area& a) {
  a.stage("good/GOOD.TXT", "good\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "GOOD.ZIP").string(), "GOOD.TXT"}, "good");
  a.stage("chess/CHESS.DOC", "a game of chess\r\n");
  a.pack({"arj", "a", "-y", (a / "NEW" / "CHESS.ARJ").string(), "CHESS.DOC"}, "chess");
  fs::copy_file(a / "NEW" / "CHESS.ARJ", a / "NEW" / "AGAIN.ARJ");
  a.stage("evil/EVIL.COM", evil_bytes);
  a.pack({"zip", "-q", (a / "NEW" / "EVIL.ZIP").string(), "EVIL.COM"}, "evil");
  a.stage("taken/T.TXT", "taken\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "TAKEN.ZIP").string(), "T.TXT"}, "taken");
  write_file(a / "DEST" / "TAKEN.ZIP", "the area's own TAKEN.ZIP\r\n");
  write_file(a / "NEW" / "NOTES.TXT", "notes\r\n");
  write_file(a / "NEW" / "EMPTY.TXT", "");
  write_file(a / "BAD" / "EMPTY.TXT", "an earlier one");  // its name is taken in the bad files
  a.stage("part/P.TXT", "part\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "PART.ZIP").string(), "P.TXT"}, "part");
  a.stage("done/D.TXT", "done\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "DONE.ZIP").string(), "D.TXT"}, "done");
  set_mtime(a / "NEW" / "DONE.ZIP", 2020, 5, 6, 1, 1, 2);  // the marker time
  write_file(a / "NEW" / "LONGFILENAME.ZIP", "not looked at\r\n");
  write_file(a / "NEW" / "FILES.DIL", "");
  write_file(a / "NEW" / ".FRL-999-1.TMP", "left by a killed run");
  write_file(a / "DEST" / "FILES.BBS", "TAKEN.ZIP  The area's own\r\n");
  write_file(a / "NEW" / "FILES.BBS",
             ">>> Uploads <<<\r\n"
             "GOOD.ZIP     Good +---+\r\n"
             "  (its continuation line)\r\n"
             "CHESS.ARJ    Chess\r\n"
             "AGAIN.ARJ    Chess again\r\n"
             "EVIL.ZIP     Not what it seems\r\n"
             "TAKEN.ZIP    Its name is taken\r\n"
             "NOTES.TXT    Notes\r\n"
             "EMPTY.TXT    Nothing\r\n"
             "MISSING.ZIP  Never uploaded\r\n"
             "PART.ZIP     Still arriving\r\n"
             "DONE.ZIP     Processed before\r\n"
             "LONGFILENAME.ZIP  No DOS name\r\n");
}

TEST(dry_run, plans_every_outcome_in_list_order_and_changes_nothing) {
  file_area a;
  a.configure(
      {"bbs_mode=1", "move_mode=1", "convert_mode=0", "scan_mode=1", "logo_mode=1", "skip_mode=1"});
  write_file(a / "LOGO.TXT", "Processed by the test board\r\n");
  lay_out_every_kind(a);
  scratch_dir outside;  // the report and the scratch directory's parent
  const fs::path report = outside / "PLAN.JSONL";
  fs::create_directories(outside / "tmp");
  writer arriving(a / "NEW" / "PART.ZIP");

  const std::set<std::string> left_out = {"SHIMSTATE"};  // the stand-in's own counter
  const auto before = area_snapshot(a.dir.path(), left_out);
  run_result dry = frl_with(a, {"--dry-run", "--report", report.string()},
                            {{"TMPDIR", (outside / "tmp").string()}});
  EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
  EXPECT_EQ(area_snapshot(a.dir.path(), left_out), before) << dry.out;
  EXPECT_EQ(list_dir(outside / "tmp"), std::vector<std::string>{});  // its scratch is gone

  const std::vector<std::string> want = {
      "Plan for GOOD.ZIP: ZIP, 1 level unpacked; converted to GOOD.ZIP, delivered to D:\\DEST",
      "Plan for CHESS.ARJ: ARJ, 1 level unpacked; converted to CHESS.ZIP, delivered to D:\\DEST",
      "Plan for AGAIN.ARJ: ARJ, 1 level unpacked; to the bad files D:\\BAD: Duplicate of "
      "D:\\DEST\\CHESS.ZIP",
      "Plan for EVIL.ZIP: ZIP, 1 level unpacked; to the bad files D:\\BAD: Triggered VIRUS "
      "Detector WARNING!!!!!",
      "Plan for TAKEN.ZIP: ZIP, 1 level unpacked; to the bad files D:\\BAD: TAKEN.ZIP is taken "
      "in D:\\DEST",
      "Plan for NOTES.TXT: no archive type; delivered to D:\\DEST",
      "Plan for EMPTY.TXT: no archive type; to the bad files D:\\BAD as EMPTY.T01: Empty file",
      "Plan for MISSING.ZIP: ZIP; missing, its line is dropped: Not Found",
      "Plan for PART.ZIP: ZIP; left in place: Still being written, left for a later run",
      "Plan for DONE.ZIP: ZIP; left in place: it shows the marker time of a processed archive "
      "(skip mode)",
      "Plan for LONGFILENAME.ZIP: ZIP; left in place: Name longer than a DOS name",
  };
  EXPECT_EQ(lines_starting(dry.out, "Plan for "), want) << dry.out;
  // The causes stand below their plans, as the log would have them.
  EXPECT_NE(dry.out.find("Triggered VIRUS Detector WARNING!!!!!\n    Cause: SCAN found "),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("Planned pass over D:\\NEW: 3 processed, 2 converted, 4 failed, 1 "
                         "missing, 3 skipped\n"),
            std::string::npos)
      << dry.out;
  const std::string planned = read_file(report);
  EXPECT_EQ(lines_starting(planned, "{").size(), want.size() + 2);  // each file, the pass, the run
  for (const std::string& line : lines_starting(planned, "{"))
    EXPECT_TRUE(line.ends_with(",\"planned\":true}")) << line;

  // --strict ends it as a real run would: uploads go to the bad files.
  EXPECT_EQ(frl_with(a, {"-n", "--strict"}).status, 4);

  // The real run does what the plan said.
  const fs::path done = outside / "DONE.JSONL";
  run_result real = frl_with(a, {"--report", done.string()});
  EXPECT_EQ(real.status, 0) << real.out << real.err;
  EXPECT_NE(real.out.find(
                "Pass over D:\\NEW: 3 processed, 2 converted, 4 failed, 1 missing, 3 skipped\n"),
            std::string::npos)
      << real.out;
  EXPECT_EQ(outcomes(read_file(done)), outcomes(planned));
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"AGAIN.ARJ", "EMPTY.T01", "EMPTY.TXT",
                                                           "EVIL.ZIP", "FILES.BBS", "TAKEN.ZIP"}));
  for (const char* delivered : {"GOOD.ZIP", "CHESS.ZIP", "NOTES.TXT"})
    EXPECT_TRUE(fs::exists(a / "DEST" / delivered)) << delivered;
}

// In place and in directory mode, as in move mode: the plan's outcomes are the real run's, and
// nothing is changed, the current directory (where a directory pass lists its files) included.
TEST(dry_run, in_place_and_directory_mode_change_nothing_and_plan_what_the_run_does) {
  struct {
    const char* what;
    std::vector<std::string> settings;
  } cases[] = {
      {"in place", {"bbs_mode=1", "move_mode=0", "convert_mode=1"}},
      {"directory mode", {"bbs_mode=0", "move_mode=1", "convert_mode=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_area a;
    std::vector<std::string> settings = c.settings;
    settings.insert(settings.end(), {"scan_mode=1", "logo_mode=0", "skip_mode=1"});
    a.configure(settings);
    lay_out_every_kind(a);
    scratch_dir outside;
    const std::set<std::string> left_out = {"SHIMSTATE"};
    const auto before = area_snapshot(a.dir.path(), left_out);
    run_result dry = frl_with(a, {"-n", "--report", (outside / "PLAN.JSONL").string()});
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_EQ(area_snapshot(a.dir.path(), left_out), before) << dry.out;
    run_result real = frl_with(a, {"--report", (outside / "DONE.JSONL").string()});
    EXPECT_EQ(real.status, 0) << real.out << real.err;
    EXPECT_EQ(outcomes(read_file(outside / "DONE.JSONL")),
              outcomes(read_file(outside / "PLAN.JSONL")));
    const std::vector<std::string> tally = lines_starting(real.out, "Pass over ");
    ASSERT_EQ(tally.size(), 1u) << real.out;
    EXPECT_EQ(lines_starting(dry.out, "Planned pass over "),
              std::vector<std::string>{"Planned p" + tally[0].substr(1)});
  }
}

}  // namespace
}  // namespace frl::testing

// System calls that fail instead of being cut short: a run under strace has one of its own calls
// fail with a chosen error (the n-th write, fsync, unlink, open or close of one file), then a
// clean run follows. After the pair every upload is in exactly one place with exactly one line
// and its FILES.DIL record once, nothing of frl's own is left behind, and the faulty run said
// what failed: where it left anything other than a clean run leaves, the log or standard error
// gives the system's reason and, with --strict, its status is not 0. One row of the table is one
// such pair (for the journal's replay, after a run killed just before a chosen call); the table
// runs in move mode and in place, with one worker and with one per core. Beside it, whole runs
// over an immutable upload and over what the replay finished.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

std::string dil(const std::string& name, const std::string& uploader, int point) {
  std::string r(51, '\0');
  r.replace(0, name.size(), name);
  r.replace(9, uploader.size(), uploader);
  r[49] = static_cast<char>(point);
  return r;
}

std::vector<std::string> live_records(const fs::path& index) {
  std::vector<std::string> out;
  std::string bytes = read_file(index);
  for (std::size_t at = 0; at + 51 <= bytes.size(); at += 51)
    if (bytes[at] != '\0' && bytes[at] != ' ') out.push_back(bytes.substr(at, 51));
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct upload {
  std::string name;       // as uploaded
  std::string delivered;  // its name once processed
  bool fails;             // a run sends it to the bad files
  bool stays;             // in place, a file of no archive type stays as it is
};

const std::vector<upload> all_uploads = {
    {"FOO.LZH", "FOO.ZIP", false, false},  // converted
    {"BAR.ZIP", "BAR.ZIP", false, false},  // repacked under its own name
    {"OLD.ARJ", "OLD.ZIP", false, false},  // converted, with no FILES.DIL record
    {"NOTE.TXT", "NOTE.TXT", false, true},
    {"BROKEN.ZIP", "BROKEN.ZIP", true, false},  // no archive at all
};

const std::string source_list =
    "> New uploads\r\n"
    "FOO.LZH    +---+ Foo\r\n"
    "           goes on here\r\n"
    "BAR.ZIP    +---+ Bar\r\n"
    "OLD.ARJ    Old\r\n"
    "NOTE.TXT   A note\r\n"
    "GONE.ZIP   Never uploaded\r\n"
    "BROKEN.ZIP Not an archive\r\n";

const std::vector<std::string> records = {dil("FOO", "Ada", 3), dil("BAR", "Bo", 1),
                                          dil("NOTE", "Cy", 2), dil("BROKEN", "Mallory", 2),
                                          dil("OTHER", "Di", 7)};

class call_area : public file_area {
 public:
  // with_bad: BROKEN.ZIP, which goes to the bad files, is among the uploads (a clean run then
  // ends 4 with --strict).
  call_area(bool moving, int workers, bool with_bad) : moving(moving), with_bad(with_bad) {
    for (const upload& u : all_uploads)
      if (with_bad || !u.fails) uploads.push_back(u);
    configure({"workers=" + std::to_string(workers), moving ? "move_mode=1" : "move_mode=0",
               moving ? "destin_dir=D:\\DEST" : "destin_dir=", "bbs_mode=1", "convert_mode=0",
               "scan_mode=0", "logo_mode=1", "date_mode=1", "skip_mode=1", "dupe_check=0",
               "report_file=D:\\REPORT.JSONL"});
    write_file(dir / "LOGO.TXT", "Processed at the Forge BBS\r\n");
    stage("foo/README.TXT", "read me\r\n");
    pack({"lha", "aq", "../../NEW/FOO.LZH", "README.TXT"}, "foo");
    stage("bar/BAR.TXT", "bar\r\n");
    pack({"zip", "-q", "../../NEW/BAR.ZIP", "BAR.TXT"}, "bar");
    stage("old/OLD.TXT", "old\r\n");
    pack({"arj", "a", "-y", "../../NEW/OLD.ARJ", "OLD.TXT"}, "old");
    write_file(dir / "NEW" / "NOTE.TXT", "a note\r\n");
    if (with_bad) write_file(dir / "NEW" / "BROKEN.ZIP", "PK this is no archive\r\n");
    write_file(dir / "NEW" / "FILES.BBS", source_list);
    std::string index;
    for (const std::string& r : records) index += r;
    write_file(dir / "NEW" / "FILES.DIL", index);
    write_file(dir / "DEST" / "FILES.BBS", "> Files\r\n");
    write_file(dir / "BAD" / "FILES.BBS", "> Bad files\r\n");
    for (const char* d : {"NEW", "DEST", "BAD"})
      EXPECT_EQ(run({"cp", "-a", d, std::string(d) + ".ORIG"}, dir.path()).status, 0);
  }

  void reset() {
    for (const char* d : {"NEW", "DEST", "BAD", "WORK"}) fs::remove_all(dir / d);
    for (const char* d : {"NEW", "DEST", "BAD"}) {
      run_result r = run({"cp", "-a", std::string(d) + ".ORIG", d}, dir.path());
      ASSERT_EQ(r.status, 0);
    }
    fs::create_directories(dir / "WORK");
    fs::remove(dir / "FRL.LOG");
    fs::remove(dir / "REPORT.JSONL");
  }

  std::string delivered_to() const { return moving ? "DEST" : "NEW"; }

  run_result frl_with(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {(build_dir() / "frl").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, dir.path(), env);
  }

  // What the area holds: every name with its size, and the bytes of the lists and indexes (the
  // archives frl packs differ from run to run in their time fields).
  std::string state() const {
    std::string s;
    for (const char* d : {"NEW", "DEST", "BAD", "WORK"})
      for (const std::string& name : list_dir(dir / d)) {
        const fs::path p = dir / d / name;
        s += std::string(d) + "/" + name + " " +
             (fs::is_regular_file(p) ? std::to_string(fs::file_size(p)) : "-") + "\n";
        if (name.find(".BBS") != std::string::npos || name.find(".DIL") != std::string::npos ||
            name == "DIL.BAK")
          s += read_file(p) + "\n";
      }
    return s;
  }

  const bool moving, with_bad;
  std::vector<upload> uploads;
};

// What the pair left; empty when every upload is in one place with one line and one record.
std::string check_finished(const call_area& a) {
  std::string faults;
  auto fault = [&](const std::string& what) { faults += "  " + what + "\n"; };
  for (const upload& u : a.uploads) {
    std::set<std::pair<std::string, std::string>> candidates = {
        {"NEW", u.name}, {a.delivered_to(), u.delivered}, {"BAD", u.name}};
    int places = 0;
    for (const auto& [place, name] : candidates) {
      bool file = fs::is_regular_file(a / place / name);
      auto lines = a.listed(place).count(name);
      if (file && lines == 0) fault(place + "/" + name + " without its line");
      if (!file && lines > 0) fault(place + "/FILES.BBS lists " + name + " without the file");
      if (lines > 1)
        fault(place + "/FILES.BBS lists " + name + " " + std::to_string(lines) + " times");
      if (file && lines > 0) ++places;
    }
    if (places == 0) fault(u.name + ": lost");
    if (places > 1) fault(u.name + ": in " + std::to_string(places) + " places");
  }
  std::vector<std::string> src = live_records(a / "NEW" / "FILES.DIL");
  std::vector<std::string> dst =
      a.moving ? live_records(a / "DEST" / "FILES.DIL") : std::vector<std::string>{};
  for (const std::string& r : records) {
    if (!a.with_bad && r.starts_with("BROKEN")) continue;
    auto kept = std::count(src.begin(), src.end(), r) + std::count(dst.begin(), dst.end(), r);
    if (kept != 1)
      fault("FILES.DIL record " + r.substr(0, r.find('\0')) + " " + std::to_string(kept) +
            " times");
  }
  // Every upload delivered has its one record where it was delivered.
  const std::vector<std::string>& receiving = a.moving ? dst : src;
  for (const upload& u : a.uploads) {
    if (!fs::is_regular_file(a / a.delivered_to() / u.delivered) || (u.stays && !a.moving))
      continue;
    if (a.moving && fs::is_regular_file(a / "NEW" / u.name)) continue;
    std::string base = u.name.substr(0, u.name.find('.'));
    auto n = std::count_if(receiving.begin(), receiving.end(), [&](const std::string& r) {
      return upper(r.substr(0, r.find('\0'))) == base;
    });
    if (n != 1)
      fault(std::to_string(n) + " FILES.DIL records for " + u.name + " in " + a.delivered_to());
  }
  if (!a.level_directories_empty()) fault("level directories not empty");
  if (fs::exists(a / "WORK" / ".FRL-JOURNAL")) fault("the journal is left");
  for (const char* d : {"NEW", "DEST", "BAD"})
    for (const std::string& name : list_dir(a / d))
      if (name[0] == '.') fault(std::string(d) + "/" + name + " left behind");
  return faults;
}

// The calls the trace rig follows.
const char* traced_calls =
    "openat,write,fsync,fdatasync,close,unlink,unlinkat,rename,renameat,renameat2,ftruncate";

// A call of frl's own: the when-th call of that name on that file (a path in the area; empty:
// the when-th call of that name on any file, for calls whose paths the trace cannot match to a
// file, as a rename of a temporary file over FILES.BBS).
struct call {
  std::string name, file;
  int when = 1;
};

// One run of frl under strace, following the calls frl itself makes (not those of the programs
// it starts, nor of its workers, which touch no file of a delivery); with tamper set
// ("error=EIO", "signal=KILL"), the call c is tampered with so. The trace's lines.
struct traced_run {
  run_result result;
  std::vector<std::string> lines;
  std::string tampered() const {
    std::string found;
    for (const std::string& l : lines)
      if (l.find("(INJECTED)") != std::string::npos || l.find("= ?") != std::string::npos)
        found += l + "\n";
    return found;
  }
};
traced_run run_traced(call_area& a, const call& c, const std::string& tamper,
                      const std::vector<std::string>& args) {
  const fs::path trace = a / "SYSCALLS";
  std::vector<std::string> argv = {"strace", "-y", "-qq", "-o", trace.string()};
  if (!c.file.empty()) argv.insert(argv.end(), {"-P", (a / c.file).string()});
  argv.insert(argv.end(), {"-e", "trace=" + (c.name.empty() ? std::string(traced_calls) : c.name)});
  if (!tamper.empty())
    argv.insert(argv.end(),
                {"-e", "inject=" + c.name + ":" + tamper + ":when=" + std::to_string(c.when)});
  argv.push_back((build_dir() / "frl").string());
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> env = a.env;
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot work under strace
  traced_run t;
  t.result = run(argv, a.dir.path(), env);
  std::string text = read_file(trace);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    t.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  fs::remove(trace);
  return t;
}

// The error a call fails with, unless a row says otherwise, and the system's reason for it as
// frl's messages quote it.
const std::map<std::string, std::string> error_of = {
    {"write", "ENOSPC"},  {"fsync", "EIO"},      {"close", "EIO"},    {"openat", "EIO"},
    {"unlink", "EPERM"},  {"unlinkat", "EPERM"}, {"rename", "EIO"},   {"renameat", "EIO"},
    {"renameat2", "EIO"}, {"ftruncate", "EIO"},  {"fdatasync", "EIO"}};
std::string reason_of(const std::string& error) {
  static const std::map<std::string, std::string> reasons = {{"ENOSPC", "No space left on device"},
                                                             {"EIO", "Input/output error"},
                                                             {"EPERM", "Operation not permitted"},
                                                             {"EACCES", "Permission denied"}};
  return reasons.at(error);
}

// What a clean run with --strict leaves, and its status.
struct baseline {
  std::string state;
  int status;
};
baseline clean_run(call_area& a) {
  a.reset();
  run_result r = a.frl_with({"--strict"});
  return {a.state(), r.status};
}

enum : int { moving = 1, in_place = 2, both = moving | in_place };

struct row {
  const char* what;
  int modes;
  call fails;
  bool with_bad = false;  // the area holds BROKEN.ZIP, which goes to the bad files
  // A run killed just before this call comes first: the faulty run is the one after it, which
  // replays the journal.
  std::optional<call> killed_at = std::nullopt;
};

// Runs one row: the killed run if any, the faulty run (with --strict), then a clean one. Empty
// when all held.
std::string run_row(call_area& a, const baseline& clean, const row& r) {
  a.reset();
  std::string faults;
  if (r.killed_at) {
    traced_run k = run_traced(a, *r.killed_at, "signal=KILL", {});
    if (k.result.status != 128 + SIGKILL)
      return "  the run to be killed ended with status " + std::to_string(k.result.status) + "\n";
  }
  const std::string error = error_of.at(r.fails.name);
  traced_run t = run_traced(a, r.fails, "error=" + error, {"--strict"});
  const std::string injected = t.tampered();
  if (injected.empty()) return "  never injected\n";
  const std::string said = read_file(a / "FRL.LOG") + t.result.err;
  // A failure that changed what the run left is said, with the system's reason, and with
  // --strict in the status; the log and the report are what the run says things in, and a
  // failed write of theirs is always said, with status 2.
  const bool own_output = r.fails.file == "FRL.LOG" || r.fails.file == "REPORT.JSONL";
  if (own_output || r.killed_at || a.state() != clean.state) {
    if (said.find(reason_of(error)) == std::string::npos)
      faults += "  the faulty run did not say \"" + reason_of(error) + "\"\n";
    if (own_output && r.fails.name != "openat" && t.result.status != 2)
      faults +=
          "  the faulty run ended with status " + std::to_string(t.result.status) + ", not 2\n";
    // (A log or report that cannot be opened is said, and the run goes on without it.)
    if (clean.status == 0 && t.result.status == 0 && !(own_output && r.fails.name == "openat"))
      faults += "  the faulty run ended with status 0\n";
  }
  run_result again = a.frl();
  if (again.status != 0)
    faults += "  the clean run ended with status " + std::to_string(again.status) + "\n";
  faults += check_finished(a);
  if (!faults.empty())
    faults = "  injected: " + injected + faults + "  log:\n" + read_file(a / "FRL.LOG") +
             "  stderr:\n" + t.result.err + again.err;
  return faults;
}

// Where a run is killed before a replay: moving, just before BAR.ZIP is removed (FOO.LZH is gone,
// its delivery closed) or just before the first moved record is blanked in the source index; in
// place, just before FOO.LZH is removed once the rebuilt list replaced FILES.BBS.
const call bar_goes{"unlink", "NEW/BAR.ZIP", 1};
const call blanks{"write", "NEW/FILES.DIL", 1};
const call foo_goes{"unlink", "NEW/FOO.LZH", 1};

// The table. A row names the call that fails (and, for a replay, the call the run before it was
// killed at), the modes it is run in, and whether the area holds an upload for the bad files.
// The when-th call is counted over frl's own calls on that file, in list order of the uploads:
// FOO.LZH, BAR.ZIP, OLD.ARJ, NOTE.TXT, then BROKEN.ZIP (FRL_FAILED_CALL_COUNT prints how many
// calls each file gets).
const std::vector<row> rows = {
    // Placing results and removing uploads.
    {"in place: sync after BAR.ZIP took its own name", in_place, {"fsync", "NEW", 2}},
    {"in place: sync after FOO.ZIP was placed", in_place, {"fsync", "NEW", 1}},
    {"the placing of a result", moving, {"renameat2", "DEST/FOO.ZIP", 1}},
    {"the removal of a converted upload", both, {"unlink", "NEW/FOO.LZH", 1}},
    {"the removal of a moved file", moving, {"unlink", "NEW/NOTE.TXT", 1}},
    {"in place: removal of an ARJ beside its ZIP", in_place, {"unlink", "NEW/OLD.ARJ", 1}},
    {"the removal of an upload sent to the bad files", both, {"unlink", "NEW/BROKEN.ZIP", 1}, true},
    {"the placing of an upload in the bad files", both, {"renameat2", "BAD/BROKEN.ZIP", 1}, true},
    {"the bad files' directory sync", both, {"fsync", "BAD", 1}, true},
    {"the bad files' list, opened", both, {"openat", "BAD/FILES.BBS", 1}, true},
    {"the bad files' list, written", both, {"write", "BAD/FILES.BBS", 1}, true},
    {"the bad files' list, synced", both, {"fsync", "BAD/FILES.BBS", 1}, true},
    {"the bad files' list, closed", both, {"close", "BAD/FILES.BBS", 1}, true},
    // The journal.
    {"the journal, opened", both, {"openat", "WORK/.FRL-JOURNAL", 1}},
    {"the journal's first record", both, {"write", "WORK/.FRL-JOURNAL", 1}},
    {"in place: the journal's record of FOO's line", in_place, {"write", "WORK/.FRL-JOURNAL", 2}},
    {"the journal's record of FOO's FILES.DIL record", moving, {"write", "WORK/.FRL-JOURNAL", 3}},
    {"the journal's sync at a bad-files delivery", both, {"fsync", "WORK/.FRL-JOURNAL", 1}, true},
    {"the journal's sync before the uploads go", both, {"fsync", "WORK/.FRL-JOURNAL", 1}},
    // The lists.
    {"FOO's line in the destination list", moving, {"write", "DEST/FILES.BBS", 1}},
    {"the destination list's sync", moving, {"fsync", "DEST/FILES.BBS", 1}},
    {"the rebuilt list renamed over FILES.BBS", moving, {"rename", "", 1}},
    {"in place: rebuilt list renamed over FILES.BBS", in_place, {"rename", "", 2}},
    // The uploader index.
    {"the look for FILES.DIL at the start", moving, {"openat", "NEW/FILES.DIL", 1}},
    {"the blank of FOO's record in the source index", moving, {"write", "NEW/FILES.DIL", 1}},
    {"the blank of NOTE's record in the source index", moving, {"write", "NEW/FILES.DIL", 3}},
    {"the sync of the source index's blanks", moving, {"fsync", "NEW/FILES.DIL", 1}},
    {"FOO's record appended to the destination index", moving, {"write", "DEST/FILES.DIL", 1}},
    {"in place: OLD's new record appended", in_place, {"write", "NEW/FILES.DIL", 1}},
    {"the destination index's sync", moving, {"fsync", "DEST/FILES.DIL", 1}},
    {"the results' sync", moving, {"fsync", "DEST/FOO.ZIP", 1}},
    {"the destination directory's sync", moving, {"fsync", "DEST", 1}},
    // What frl writes for itself.
    {"the log, written", both, {"write", "FRL.LOG", 2}},
    {"the log, closed", both, {"close", "FRL.LOG", 1}},
    {"the report, opened", both, {"openat", "REPORT.JSONL", 1}},
    {"the report, written", both, {"write", "REPORT.JSONL", 1}},
    // The journal's replay, after a run killed just before a step of its deliveries.
    {"the replay reads the journal", moving, {"openat", "WORK/.FRL-JOURNAL", 1}, false, bar_goes},
    {"the replay reads a list", moving, {"openat", "DEST/FILES.BBS", 1}, false, bar_goes},
    {"the replay syncs a result", moving, {"fsync", "DEST/BAR.ZIP", 1}, false, bar_goes},
    {"the replay removes an upload", moving, {"unlink", "NEW/BAR.ZIP", 1}, false, bar_goes},
    {"the replay blanks a record", moving, {"write", "NEW/FILES.DIL", 1}, false, blanks},
    {"in place: journal replayed", in_place, {"openat", "WORK/.FRL-JOURNAL", 1}, false, foo_goes},
    {"in place: replay removes upload", in_place, {"unlink", "NEW/FOO.LZH", 1}, false, foo_goes},
};

// Every row of the table in one mode, with one worker or one per core (workers 0).
void every_failed_call_leaves_each_upload_in_one_place(int mode, int workers) {
  if (run({"strace", "-V"}, "/").status != 0) GTEST_SKIP() << "strace cannot be run here";
  std::map<bool, std::unique_ptr<call_area>> areas;
  std::map<bool, baseline> clean;
  std::string all;
  int tried = 0;
  for (const row& r : rows) {
    if (!(r.modes & mode)) continue;
    if (!areas[r.with_bad]) {
      areas[r.with_bad] = std::make_unique<call_area>(mode == moving, workers, r.with_bad);
      clean[r.with_bad] = clean_run(*areas[r.with_bad]);
      ASSERT_EQ(check_finished(*areas[r.with_bad]), "") << "a clean run";
    }
    ++tried;
    std::string f = run_row(*areas[r.with_bad], clean[r.with_bad], r);
    if (!f.empty()) all += std::string(r.what) + ":\n" + f;
  }
  std::printf("[ calls    ] %s, %s: %d failed calls tried\n",
              mode == moving ? "move mode" : "in place",
              workers == 1 ? "one worker" : "one worker per core", tried);
  EXPECT_EQ(all, "");
}

TEST(failed_call, move_mode_one_worker) {
  every_failed_call_leaves_each_upload_in_one_place(moving, 1);
}
TEST(failed_call, move_mode_one_worker_per_core) {
  every_failed_call_leaves_each_upload_in_one_place(moving, 0);
}
TEST(failed_call, in_place_one_worker) {
  every_failed_call_leaves_each_upload_in_one_place(in_place, 1);
}
TEST(failed_call, in_place_one_worker_per_core) {
  every_failed_call_leaves_each_upload_in_one_place(in_place, 0);
}

// A failed unlink for a real reason: an immutable upload (chattr +i). Its delivery stays open
// in the journal and is said; once the sysop lifts the flag, the next run finishes it. Moving, a
// delivered upload and one for the bad files; in place, an ARJ beside its converted ZIP.
TEST(failed_call, an_immutable_upload_is_delivered_said_and_removed_by_the_next_run) {
  for (int mode : {moving, in_place}) {
    SCOPED_TRACE(mode == moving ? "move mode" : "in place");
    call_area a(mode == moving, 1, true);
    a.reset();
    const std::vector<std::string> pinned = mode == moving
                                                ? std::vector<std::string>{"FOO.LZH", "BROKEN.ZIP"}
                                                : std::vector<std::string>{"OLD.ARJ"};
    auto chattr = [&](const char* flag) {
      for (const std::string& name : pinned)
        if (run({"chattr", flag, (a / "NEW" / name).string()}, "/").status != 0) return false;
      return true;
    };
    if (!chattr("+i")) GTEST_SKIP() << "chattr +i does not work here (root on ext4 needed)";
    run_result first = a.frl_with({"--strict"});
    const bool all_still_there = std::all_of(pinned.begin(), pinned.end(),
                                             [&](auto& n) { return fs::exists(a / "NEW" / n); });
    chattr("-i");
    EXPECT_TRUE(all_still_there);
    EXPECT_EQ(first.status, 4) << first.out << first.err;
    for (const std::string& name : pinned)
      EXPECT_NE(a.log().find("** Ferrolith says - " + name +
                             " - Delivered, but could not be removed from the source directory; "
                             "the next run removes it **"),
                std::string::npos)
          << a.log();
    EXPECT_NE(a.log().find("Operation not permitted"), std::string::npos) << a.log();
    EXPECT_TRUE(fs::exists(a / "WORK" / ".FRL-JOURNAL"));  // kept for the next run

    run_result again = a.frl();
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    for (const std::string& name : pinned) {
      EXPECT_FALSE(fs::exists(a / "NEW" / name));
      EXPECT_NE(a.log().find("** Ferrolith says - " + name +
                             " - Delivery of an interrupted run finished **"),
                std::string::npos)
          << a.log();
    }
    EXPECT_EQ(check_finished(a), "");
  }
}

// After a replay, an upload it finished is counted and logged once, as the replay's: its line,
// still in the source FILES.BBS of the killed run, is dropped without a "Not Found".
TEST(failed_call, an_upload_the_replay_finished_is_counted_once_and_not_missing) {
  call_area a(true, 1, false);
  a.reset();
  traced_run killed = run_traced(a, bar_goes, "signal=KILL", {});
  ASSERT_EQ(killed.result.status, 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(a / "NEW" / "BAR.ZIP"));
  fs::remove(a / "FRL.LOG");
  const std::size_t reported = read_file(a / "REPORT.JSONL").size();  // by the killed run
  run_result r = a.frl();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string log = read_file(a / "FRL.LOG");
  EXPECT_NE(log.find("** Ferrolith says - BAR.ZIP - Delivery of an interrupted run finished **"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("BAR.ZIP - Not Found"), std::string::npos) << log;
  // GONE.ZIP and BROKEN.ZIP are listed and were never uploaded. BAR.ZIP and OLD.ARJ (both
  // converted) and NOTE.TXT are the replay's; FOO.LZH's delivery was over, its line left behind.
  EXPECT_EQ(log.find("FOO.LZH - Not Found"), std::string::npos) << log;
  EXPECT_NE(log.find(": 3 processed, 2 converted, 0 failed, 2 missing, 0 skipped; exit status 0"),
            std::string::npos)
      << log;
  // Its record in this run's report is the replay's.
  const std::string report = read_file(a / "REPORT.JSONL");
  const std::size_t bar = report.find("\"file\":\"BAR.ZIP\",\"outcome\":\"converted\"", reported);
  ASSERT_NE(bar, std::string::npos) << report;
  const std::string replayed = "\"steps\":[{\"step\":\"replay\"";
  EXPECT_EQ(report.compare(report.find("\"steps\":", bar), replayed.size(), replayed), 0) << report;
  EXPECT_EQ(check_finished(a), "");
}

// A run killed between an upload's removal and the record that closes its delivery: a caller's
// new upload under the freed name is not the file the journal noted, and the replay keeps it.
TEST(failed_call, the_replay_keeps_a_new_upload_under_a_freed_name) {
  call_area a(true, 1, false);
  a.reset();
  // The journal's writes: three for each of the four deliveries, then the batch's end removes
  // FOO.LZH and closes its delivery with the thirteenth.
  traced_run killed = run_traced(a, {"write", "WORK/.FRL-JOURNAL", 13}, "signal=KILL", {});
  ASSERT_EQ(killed.result.status, 128 + SIGKILL);
  ASSERT_FALSE(fs::exists(a / "NEW" / "FOO.LZH"));
  ASSERT_TRUE(fs::exists(a / "DEST" / "FOO.ZIP"));
  // The caller uploads another FOO.LZH, and the BBS lists it.
  a.stage("foo2/OTHER.TXT", "another program\r\n");
  a.pack({"lha", "aq", "../../NEW/FOO.LZH", "OTHER.TXT"}, "foo2");
  const std::string upload = read_file(a / "NEW" / "FOO.LZH");
  write_file(a / "NEW" / "FILES.BBS", read_file(a / "NEW" / "FILES.BBS") + "FOO.LZH  again\r\n");

  run_result r = a.frl();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(a.log().find("** Ferrolith says - FOO.LZH - A new file under the name of a delivered "
                         "upload, kept **"),
            std::string::npos)
      << a.log();
  // Its name is taken in DEST by the earlier FOO.ZIP: it goes to the bad files, whole, listed.
  EXPECT_EQ(read_file(a / "BAD" / "FOO.LZH"), upload) << a.log();
  EXPECT_EQ(a.listed("BAD").count("FOO.LZH"), 1u);
  EXPECT_EQ(a.listed("DEST").count("FOO.ZIP"), 1u);
}

const char* files[] = {"NEW",         "NEW/FILES.BBS",  "NEW/FILES.DIL",  "NEW/FOO.LZH",
                       "NEW/BAR.ZIP", "NEW/OLD.ARJ",    "NEW/NOTE.TXT",   "NEW/BROKEN.ZIP",
                       "DEST",        "DEST/FILES.BBS", "DEST/FILES.DIL", "DEST/FOO.ZIP",
                       "BAD",         "BAD/FILES.BBS",  "BAD/BROKEN.ZIP", "WORK/.FRL-JOURNAL",
                       "FRL.LOG",     "REPORT.JSONL",   "NEW/FOO.ZIP",    "NEW/OLD.ZIP"};

// Every call of each file, one after the other, with one worker (FRL_FAILED_CALL_SWEEP=move or
// place; FRL_FAILED_CALL_FILE: one file only; FRL_FAILED_CALL_COUNT: only how many calls each
// file gets): for finding what the table should hold. Not run by default, for its length.
TEST(failed_call, sweep) {
  const char* mode = std::getenv("FRL_FAILED_CALL_SWEEP");
  if (!mode) GTEST_SKIP() << "a sweep over every call runs only with FRL_FAILED_CALL_SWEEP set";
  const char* only = std::getenv("FRL_FAILED_CALL_FILE");
  call_area a(std::string(mode) != "place", 1, true);
  const baseline clean = clean_run(a);
  std::string all;
  int tried = 0, failed = 0;
  for (const char* f : files) {
    if (only && std::string(only) != f) continue;
    a.reset();
    traced_run t = run_traced(a, {"", f, 0}, "", {});
    std::map<std::string, int> counts;
    for (const std::string& l : t.lines) {
      std::size_t paren = l.find('(');
      if (paren == std::string::npos || l.starts_with("---") || l.starts_with("+++")) continue;
      std::string c = l.substr(0, paren);
      if (c == "close" && std::string(f).find('.') == std::string::npos) continue;  // directories
      counts[c]++;
    }
    std::printf("[ calls    ] %s:", f);
    for (auto& [c, n] : counts) std::printf(" %s=%d", c.c_str(), n);
    std::printf("\n");
    if (std::getenv("FRL_FAILED_CALL_COUNT")) continue;
    for (auto& [c, n] : counts)
      for (int when = 1; when <= n; ++when) {
        row r{"", both, {c, f, when}};
        std::string result = run_row(a, clean, r);
        ++tried;
        if (!result.empty()) {
          ++failed;
          all += c + " " + f + " when=" + std::to_string(when) + ":\n" + result;
        }
      }
  }
  std::printf("[ calls    ] %d calls tried, %d failed\n", tried, failed);
  EXPECT_EQ(all, "");
}

}  // namespace
}  // namespace frl::testing

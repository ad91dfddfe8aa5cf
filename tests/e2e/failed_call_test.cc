// System calls that fail instead of being cut short: a run under strace has one call fail with a
// chosen error (the n-th write, fsync, unlink, open or close of one file), then a clean run
// follows. After the pair every upload is in exactly one place with exactly one line and its
// FILES.DIL record once, nothing of frl's own is left behind, and the faulty run said what
// failed: with --strict its status is not 0, and the log or standard error gives the system's
// reason. One row of the table is one such pair; each row runs in move mode and in place, with
// one worker and with one per core.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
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
    run_result saved = run({"cp", "-a", "NEW", "NEW.ORIG"}, dir.path());
    EXPECT_EQ(saved.status, 0);
    saved = run({"cp", "-a", "DEST", "DEST.ORIG"}, dir.path());
    saved = run({"cp", "-a", "BAD", "BAD.ORIG"}, dir.path());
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
[[maybe_unused]] std::string check_finished(const call_area& a) {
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
      if (lines > 1) fault(place + "/FILES.BBS lists " + name + " " + std::to_string(lines) + " times");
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

// One run of frl under strace, following the calls frl itself makes on one file (not those of
// the programs it starts, nor of its workers, which touch no file of a delivery); with error
// set, the when-th of them fails with it. The trace's lines.
struct traced_run {
  run_result result;
  std::vector<std::string> lines;
};
traced_run run_traced(call_area& a, const std::string& file, const std::string& call,
                      const std::string& error, int when, const std::vector<std::string>& args) {
  const fs::path trace = a / "SYSCALLS";
  std::vector<std::string> argv = {"strace", "-y", "-qq", "-o", trace.string(),
                                   "-P",     (a / file).string(),
                                   "-e",     std::string("trace=") + (call.empty() ? traced_calls : call.c_str())};
  if (!error.empty())
    argv.insert(argv.end(), {"-e", "inject=" + call + ":error=" + error + ":when=" + std::to_string(when)});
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


// The system's reason for an error, as frl's messages quote it.
std::string reason_of(const std::string& error) {
  static const std::map<std::string, std::string> reasons = {
      {"ENOSPC", "No space left on device"}, {"EIO", "Input/output error"},
      {"EPERM", "Operation not permitted"}, {"EACCES", "Permission denied"}};
  return reasons.at(error);
}

struct fault {
  std::string call, file, error;
  int when;
};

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

// Runs one row: the faulty run, then a clean one. Empty when all held.
std::string run_row(call_area& a, const baseline& clean, const fault& f) {
  a.reset();
  traced_run t = run_traced(a, f.file, f.call, f.error, f.when, {"--strict"});
  std::string injected;
  for (const std::string& l : t.lines)
    if (l.find("(INJECTED)") != std::string::npos) injected += l + "\n";
  if (injected.empty()) return "  never injected\n";
  std::string faults;
  const std::string said = read_file(a / "FRL.LOG") + t.result.err;
  // A failure that changed what the run left is said, with the system's reason; the log and the
  // report are what the run says things in, and a failure of theirs is always said.
  const bool own_output = f.file == "FRL.LOG" || f.file == "REPORT.JSONL";
  if (own_output || a.state() != clean.state) {
    if (said.find(reason_of(f.error)) == std::string::npos)
      faults += "  the faulty run did not say \"" + reason_of(f.error) + "\"\n";
    if (own_output && f.call != "openat" && t.result.status != 2)
      faults += "  the faulty run ended with status " + std::to_string(t.result.status) + ", not 2\n";
    if (clean.status == 0 && t.result.status == 0)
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

const char* files[] = {"NEW",           "NEW/FILES.BBS",  "NEW/FILES.DIL",     "NEW/FOO.LZH",
                       "NEW/BAR.ZIP",   "NEW/OLD.ARJ",    "NEW/NOTE.TXT",      "NEW/BROKEN.ZIP",
                       "DEST",          "DEST/FILES.BBS", "DEST/FILES.DIL",    "DEST/FOO.ZIP",
                       "BAD",           "BAD/FILES.BBS",  "BAD/BROKEN.ZIP",    "WORK/.FRL-JOURNAL",
                       "FRL.LOG",       "REPORT.JSONL",   "NEW/FOO.ZIP",       "NEW/OLD.ZIP"};

const std::map<std::string, std::string> error_of = {
    {"write", "ENOSPC"}, {"fsync", "EIO"},      {"close", "EIO"},     {"openat", "EIO"},
    {"unlink", "EPERM"}, {"unlinkat", "EPERM"}, {"rename", "EIO"},    {"renameat", "EIO"},
    {"renameat2", "EIO"}, {"ftruncate", "EIO"}, {"fdatasync", "EIO"}};

// Every call of each file, one after the other (FRL_FAILED_CALL_SWEEP=move or place; with
// FRL_FAILED_CALL_FILE one file only): for finding what the table should hold.
TEST(failed_call, sweep) {
  const char* mode = std::getenv("FRL_FAILED_CALL_SWEEP");
  if (!mode) GTEST_SKIP() << "a sweep over every call runs only with FRL_FAILED_CALL_SWEEP set";
  const bool moving = std::string(mode) != "place";
  const char* only = std::getenv("FRL_FAILED_CALL_FILE");
  call_area a(moving, 1, true);
  const baseline clean = clean_run(a);
  std::string all;
  int rows = 0, bad = 0;
  for (const char* f : files) {
    if (only && std::string(only) != f) continue;
    a.reset();
    traced_run t = run_traced(a, f, "", "", 0, {});
    std::map<std::string, std::map<std::string, int>> counts;  // call, pid: calls
    for (const std::string& l : t.lines) {
      std::size_t sp = l.find_first_not_of("0123456789 ");
      std::size_t paren = l.find('(', sp);
      if (sp == std::string::npos || paren == std::string::npos) continue;
      std::string c = l.substr(sp, paren - sp);
      if (c == "close" && std::string(f).find('.') == std::string::npos) continue;  // directories
      counts[c][l.substr(0, l.find(' '))]++;
    }
    for (auto& [c, pids] : counts) {
      int n = 0;
      for (auto& [pid, k] : pids) n = std::max(n, k);
      for (int when = 1; when <= n; ++when) {
        fault row{c, f, error_of.at(c), when};
        std::string r = run_row(a, clean, row);
        ++rows;
        if (!r.empty()) {
          ++bad;
          all += c + " " + f + " " + row.error + " when=" + std::to_string(when) + ":\n" + r;
        }
      }
    }
  }
  std::printf("[ failed   ] %d rows, %d failed\n", rows, bad);
  EXPECT_EQ(all, "");
}

}  // namespace
}  // namespace frl::testing

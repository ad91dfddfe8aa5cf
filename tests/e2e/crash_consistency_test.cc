// Crash consistency: frl is killed with SIGKILL at many points of a run over a file area with
// nested archives, conversion, move mode, the logo, the scan and FILES.DIL (just before and just
// after every start of an external program, at every write, sync, rename and removal of the
// files a delivery makes durable, and after random delays), then run again to the end. After every
// such pair each upload is in exactly one of its places with exactly one line (the source, the
// destination, the bad files): none is lost, none is delivered twice, none is sent to the bad files
// because of its own earlier delivery; FILES.DIL holds every record once, and the level directories
// are empty. One test per mode, so that they run side by side: each mode with one worker and with
// several side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// One 51-byte FILES.DIL record.
std::string dil(const std::string& name, const std::string& uploader, int point) {
  std::string r(51, '\0');
  r.replace(0, name.size(), name);
  r.replace(9, uploader.size(), uploader);
  r[49] = static_cast<char>(point & 0xff);
  r[50] = static_cast<char>(point >> 8);
  return r;
}

std::vector<std::string> live_records(const fs::path& index) {
  std::vector<std::string> out;
  std::string bytes = read_file(index);
  for (std::size_t at = 0; at + 51 <= bytes.size(); at += 51)
    if (bytes[at] != '\0' && bytes[at] != ' ') out.push_back(bytes.substr(at, 51));
  return out;
}

struct upload {
  std::string name;       // as listed and uploaded
  std::string delivered;  // its name once processed
  bool fails;             // a whole run sends it to the bad files
};

const std::vector<upload> uploads = {
    {"FOO.LZH", "FOO.ZIP", false},      // README.TXT and IN.ARJ (DEEP.TXT, PROG.EXE)
    {"BAR.ZIP", "BAR.ZIP", false},      // BAR.TXT
    {"NOTE.TXT", "NOTE.TXT", false},    // a text file: moved as it is, or left in place
    {"EVIL.ZIP", "EVIL.ZIP", true},     // INNER.TST holding what the scanner finds
    {"BROKEN.ZIP", "BROKEN.ZIP", true}  // no archive at all
};

const std::string source_list =
    "> New uploads\r\n"
    "foo.lzh    +---+ Foo, a nested archive\r\n"
    "           that goes on here\r\n"
    "BAR.ZIP    +---+ Bar\r\n"
    "NOTE.TXT   A note\r\n"
    "EVIL.ZIP   +---+ Looks harmless\r\n"
    "GONE.ZIP   Listed but never uploaded\r\n"
    "BROKEN.ZIP Not an archive\r\n";

const std::vector<std::string> records = {dil("FOO", "Ada Lovelace", 3), dil("NOTE", "Bo", 1),
                                          dil("EVIL", "Mallory", 2), dil("OTHER", "Cy", 7)};

// The pristine area, made once: the archives are packed by the real archivers.
class crash_area : public file_area {
 public:
  crash_area(bool moving, int workers) : moving(moving) {
    configure({"workers=" + std::to_string(workers), moving ? "move_mode=1" : "move_mode=0",
               moving ? "destin_dir=D:\\DEST" : "destin_dir=", "bbs_mode=1", "convert_mode=0",
               "scan_mode=1", "logo_mode=1", "date_mode=1", "skip_mode=1", "id[5]=TST",
               "p[5][0]=testarc a %2 %1", "p[5][1]=testarc x %2 %1", "p[5][2]="});
    write_file(dir / "LOGO.TXT", "Processed at the Forge BBS\r\n");
    stage("foo/README.TXT", "read me\r\n");
    stage("in/DEEP.TXT", "deep\r\n");
    stage("in/PROG.EXE", std::string(3000, 'x'));
    pack({"arj", "a", "-y", "../foo/IN.ARJ", "DEEP.TXT", "PROG.EXE"}, "in");
    pack({"lha", "aq", "../../NEW/FOO.LZH", "README.TXT", "IN.ARJ"}, "foo");
    stage("bar/BAR.TXT", "bar\r\n");
    pack({"zip", "-q", "../../NEW/BAR.ZIP", "BAR.TXT"}, "bar");
    write_file(dir / "NEW" / "NOTE.TXT", "a note\r\n");
    stage("evil/in/evil.bin", evil_bytes);
    pack({(build_dir() / "test-tools" / "testarc").string(), "a", "../INNER.TST", "evil.bin"},
         "evil/in");
    pack({"zip", "-q", "../../NEW/EVIL.ZIP", "INNER.TST"}, "evil");
    write_file(dir / "NEW" / "BROKEN.ZIP", "PK this is no archive\r\n");
    write_file(dir / "NEW" / "FILES.BBS", source_list);
    std::string index = records[0] + dil("", "", 0) + records[1] + records[2] + records[3];
    index[51] = '\0';  // a blanked record
    write_file(dir / "NEW" / "FILES.DIL", index);
    run_result saved = run({"cp", "-a", "NEW", "NEW.ORIG"}, dir.path());
    EXPECT_EQ(saved.status, 0);
  }

  // Back to the state before any run.
  void reset() {
    for (const char* d : {"NEW", "DEST", "BAD", "WORK"}) fs::remove_all(dir / d);
    run_result r = run({"cp", "-a", "NEW.ORIG", "NEW"}, dir.path());
    ASSERT_EQ(r.status, 0);
    fs::create_directories(dir / "DEST");
    fs::create_directories(dir / "BAD");
    fs::create_directories(dir / "WORK");
    fs::remove(dir / "FRL.LOG");
    fs::remove(dir / "SHIMSTATE" / "STARTS");
  }

  bool has_file(const std::string& place, const std::string& name) const {
    return fs::is_regular_file(dir / place / name);
  }
  int lines(const std::string& place, const std::string& name) const {
    return static_cast<int>(listed(place).count(name));
  }
  // Where processed files go: the destination, or the source itself when they stay in place.
  std::string delivered_to() const { return moving ? "DEST" : "NEW"; }

  const bool moving;
};

// The calls by which a delivery's steps reach the disk, each a kill point at its every call.
const std::vector<std::string> durable_calls = {"write",    "fsync",     "fdatasync", "rename",
                                                "renameat", "renameat2", "unlink",    "unlinkat"};

// The files and directories a delivery's durable steps touch, as strace's -P names them: the
// journal, the lists, the indexes, the three directories, and every upload's places.
std::vector<std::string> durable_paths(const crash_area& a) {
  std::vector<std::string> paths = {(a / "WORK" / ".FRL-JOURNAL").string()};
  for (const char* d : {"NEW", "DEST", "BAD"}) {
    paths.push_back((a / d).string());
    for (const char* f : {"FILES.BBS", "FILES.DIL"}) paths.push_back((a / d / f).string());
  }
  for (const upload& u : uploads)
    for (const std::string& p :
         {(a / "NEW" / u.name).string(), (a / a.delivered_to() / u.delivered).string(),
          (a / "BAD" / u.name).string()})
      paths.push_back(p);
  return paths;
}

// frl under strace, tracing `calls` on those paths only; with `kill_at` ("write:when=3") strace
// kills frl with SIGKILL as it enters that call, before the call is made. The kill comes at the
// n-th call of the process itself, whatever else runs: no stand-in, no timing.
run_result traced_frl(crash_area& a, const std::string& calls, const fs::path& out,
                      const std::string& kill_at = "") {
  // (Not with --seccomp-bpf: strace then injects nothing into calls it filters by path.)
  std::vector<std::string> argv = {"strace",     "-f", "-qq",           "-o",
                                   out.string(), "-e", "trace=" + calls};
  if (!kill_at.empty()) {
    const std::string call = kill_at.substr(0, kill_at.find(':'));
    argv.insert(argv.end(),
                {"-e", "inject=" + call + ":signal=KILL" + kill_at.substr(call.size())});
  }
  for (const std::string& p : durable_paths(a)) argv.insert(argv.end(), {"-P", p});
  argv.push_back((build_dir() / "frl").string());
  std::map<std::string, std::string> env = a.env;
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot work under strace
  return run(argv, a.dir.path(), env);
}

// How often a whole run makes each durable call on those paths.
std::map<std::string, long> durable_call_counts(crash_area& a) {
  std::string calls;
  for (const std::string& c : durable_calls) calls += (calls.empty() ? "" : ",") + c;
  a.reset();
  run_result r = traced_frl(a, calls, a / "SHIMSTATE" / "DURABLE");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::map<std::string, long> counts;
  std::istringstream in(read_file(a / "SHIMSTATE" / "DURABLE"));
  for (std::string line; std::getline(in, line);) {
    // "PID call(...": a call's entry (its "<... call resumed>" half is not counted again).
    std::size_t name = line.find_first_not_of("0123456789 ");
    std::size_t paren = line.find('(', name);
    if (name == std::string::npos || paren == std::string::npos || line[name] == '<') continue;
    ++counts[line.substr(name, paren - name)];
  }
  return counts;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What a finished pair must show; an empty result means all holds. duplicates counts the lines
// that stand twice in a receiving list.
std::string check_finished(const crash_area& a, int& duplicates) {
  std::string faults;
  auto fault = [&](const std::string& what) { faults += "  " + what + "\n"; };
  for (const upload& u : uploads) {
    // Its places: still in the source as uploaded, delivered, in the bad files.
    std::set<std::pair<std::string, std::string>> candidates = {
        {"NEW", u.name}, {a.delivered_to(), u.delivered}, {"BAD", u.name}};
    std::pair<std::string, std::string> expected =
        u.fails ? std::pair<std::string, std::string>{"BAD", u.name}
                : std::pair<std::string, std::string>{a.delivered_to(), u.delivered};
    std::vector<std::pair<std::string, std::string>> places;
    for (const auto& c : candidates) {
      const auto& [place, name] = c;
      bool file = a.has_file(place, name);
      int lines = a.lines(place, name);
      if (file && lines == 0) fault(place + "/" + name + " without its line");
      if (!file && lines > 0) fault(place + "/FILES.BBS lists " + name + " without the file");
      if (file && lines > 0) places.push_back(c);
      if (lines > 1) ++duplicates;
    }
    if (places.empty()) fault(u.name + ": lost");
    if (places.size() > 1) fault(u.name + ": in " + std::to_string(places.size()) + " places");
    if (places.size() == 1 && places[0] != expected)
      fault(u.name + ": in " + places[0].first + "/" + places[0].second + ", not " +
            expected.first + "/" + expected.second);
  }
  // What arrived is whole: the converted archive passes a ZIP reader's test and holds its
  // members, the failed uploads are byte for byte what was uploaded.
  fs::path foo = a / a.delivered_to() / "FOO.ZIP";
  if (fs::exists(foo)) {
    run_result t = run({"unzip", "-Z1", foo.string()}, a.dir.path());
    if (t.status != 0 || t.out != "IN.ZIP\nREADME.TXT\n")
      fault(foo.string() + " is not whole: " + t.out + t.err);
  }
  for (const char* bad : {"EVIL.ZIP", "BROKEN.ZIP"})
    if (a.has_file("BAD", bad) && read_file(a / "BAD" / bad) != read_file(a / "NEW.ORIG" / bad))
      fault(std::string("BAD/") + bad + " differs from the upload");

  // Every record of the index is still there, live, once, in one of the two indexes; every
  // delivered upload has exactly one in the receiving index.
  std::vector<std::string> src = live_records(a / "NEW" / "FILES.DIL");
  std::vector<std::string> dst =
      a.moving ? live_records(a / a.delivered_to() / "FILES.DIL") : std::vector<std::string>{};
  for (const std::string& r : records) {
    auto kept = std::count(src.begin(), src.end(), r) + std::count(dst.begin(), dst.end(), r);
    if (kept == 0) fault("FILES.DIL record " + r.substr(0, r.find('\0')) + " lost");
    if (kept > 1) fault("FILES.DIL record " + r.substr(0, r.find('\0')) + " twice");
  }
  const std::vector<std::string>& receiving = a.moving ? dst : src;
  for (const upload& u : uploads) {
    if (u.fails) continue;
    std::string base = u.name.substr(0, u.name.find('.'));
    auto n = std::count_if(receiving.begin(), receiving.end(), [&](const std::string& r) {
      return upper(r.substr(0, r.find('\0'))) == base;
    });
    if (n != 1)
      fault(std::to_string(n) + " FILES.DIL records for " + u.name + " in " + a.delivered_to());
  }

  if (!a.level_directories_empty()) fault("level directories not empty");
  for (const char* d : {"NEW", "DEST", "BAD"})
    for (const std::string& name : list_dir(a / d))
      if (name[0] == '.') fault(std::string(d) + "/" + name + " left behind");
  return faults;
}

void every_kill_leaves_each_upload_in_one_place_with_one_line(bool moving, int workers) {
  crash_area a(moving, workers);

  // A whole run without a kill: how many programs it starts, and how long it takes.
  a.reset();
  auto t0 = std::chrono::steady_clock::now();
  run_result clean = a.frl();
  auto run_time = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(clean.status, 0) << clean.out << a.log();
  const long starts = a.starts();
  ASSERT_GT(starts, 10) << read_file(a / "SHIMSTATE" / "TRACE");
  int duplicates = 0;
  std::string faults = check_finished(a, duplicates);
  ASSERT_EQ(faults, "") << "without a kill:\n" << faults << a.log();
  ASSERT_EQ(duplicates, 0);

  struct kill_point {
    std::string what;
    long shim_point;  // faultshim's FRL_SHIM_KILL, or 0
    std::chrono::microseconds delay{0};
    std::string call;  // strace's kill at the n-th call of a durable step ("write:when=3")
  };
  std::vector<kill_point> points;
  for (long p = 1; p <= 2 * starts; ++p)
    points.push_back(
        {(p % 2 ? "just before start " : "just after start ") + std::to_string((p + 1) / 2),
         p,
         {},
         {}});
  const std::map<std::string, long> durable = durable_call_counts(a);
  ASSERT_GT(durable.count("write") ? durable.at("write") : 0, 10) << "no durable writes traced";
  long durable_points = 0;
  for (const auto& [call, n] : durable)
    for (long i = 1; i <= n; ++i, ++durable_points)
      points.push_back({"at " + call + " " + std::to_string(i) + " of " + std::to_string(n), 0,
                        std::chrono::microseconds(0), call + ":when=" + std::to_string(i)});
  const int random_points = 24;
  std::mt19937 random((moving ? 20261222 : 20261223) + static_cast<unsigned>(workers));
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(run_time);
  for (int i = 0; i < random_points; ++i) {
    std::chrono::microseconds d(std::uniform_int_distribution<long>(0, span.count())(random));
    points.push_back({"after " + std::to_string(d.count()) + " us", 0, d, {}});
  }

  int killed = 0, durable_killed = 0;
  std::string all_faults;
  for (const kill_point& k : points) {
    a.reset();
    int status;
    if (!k.call.empty()) {
      status = traced_frl(a, k.call.substr(0, k.call.find(':')), "/dev/null", k.call).status;
    } else if (k.shim_point) {
      status = a.frl({{"FRL_SHIM_KILL", std::to_string(k.shim_point)}}).status;
    } else {
      auto frl = a.start_frl();
      std::this_thread::sleep_for(k.delay);
      frl->signal(SIGKILL);
      status = frl->wait();
    }
    if (status == 128 + SIGKILL) ++killed;
    if (status == 128 + SIGKILL && !k.call.empty()) ++durable_killed;
    fs::remove(a / "SHIMSTATE" / "STARTS");
    run_result again = a.frl();
    int dups = 0;
    std::string f = again.status == 0 ? check_finished(a, dups)
                                      : "  the run after the kill ended with status " +
                                            std::to_string(again.status) + "\n";
    if (dups > 0) f += "  " + std::to_string(dups) + " duplicate lines\n";
    if (!f.empty()) all_faults += "killed " + k.what + ":\n" + f;
  }
  std::string calls;
  for (const auto& [call, n] : durable) calls += " " + call + " " + std::to_string(n);
  std::printf(
      "[ crash    ] %s, %d worker(s): %zu kill points (%ld program starts a run, each killed just "
      "before and just after; %ld durable calls, each killed as it is made:%s; and %d random "
      "delays); %d runs killed, %d of them at a durable call\n",
      moving ? "move mode" : "in place", workers, points.size(), starts, durable_points,
      calls.c_str(), random_points, killed, durable_killed);
  EXPECT_EQ(all_faults, "");
  // Each of them killed the run where it was made: none went by without a kill.
  EXPECT_EQ(durable_killed, durable_points);
}

TEST(crash_consistency, move_mode_every_kill_leaves_each_upload_in_one_place_with_one_line) {
  every_kill_leaves_each_upload_in_one_place_with_one_line(true, 1);
}

TEST(crash_consistency, move_mode_with_workers_every_kill_leaves_each_upload_in_one_place) {
  every_kill_leaves_each_upload_in_one_place_with_one_line(true, 4);
}

TEST(crash_consistency, in_place_every_kill_leaves_each_upload_in_one_place_with_one_line) {
  every_kill_leaves_each_upload_in_one_place_with_one_line(false, 1);
}

TEST(crash_consistency, in_place_with_workers_every_kill_leaves_each_upload_in_one_place) {
  every_kill_leaves_each_upload_in_one_place_with_one_line(false, 4);
}

}  // namespace
}  // namespace frl::testing

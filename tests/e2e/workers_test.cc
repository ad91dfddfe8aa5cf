// Workers side by side give what one worker gives: a whole run over a file area of mixed uploads
// (good archives of every shipped type, a nested one, a damaged one, one holding what the
// scanner finds, an empty one, a text file, a missing one, two whose results would take one
// name) is made with one worker and with four. The lists, the bad files' list, both indexes,
// every file (names and bytes), the log (but for the run's own lines) and the console are the
// same, and no level directory is left. A killed run's workers end with it and let go of its
// locks for the next run, and uploads that fit the work drive only one at a time wait for each
// other.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

std::string dil(const std::string& name, const std::string& uploader) {
  std::string r(51, '\0');
  r.replace(0, name.size(), name);
  r.replace(9, uploader.size(), uploader);
  r[49] = 1;
  return r;
}

class mixed_area : public file_area {
 public:
  explicit mixed_area(bool moving) {
    configure({moving ? "move_mode=1" : "move_mode=0",
               moving ? "destin_dir=D:\\DEST" : "destin_dir=", "bbs_mode=1", "convert_mode=0",
               "scan_mode=1", "logo_mode=1", "date_mode=1", "skip_mode=1", "id[5]=TST",
               "p[5][0]=testarc a %2 %1", "p[5][1]=testarc x %2 %1", "p[5][2]="});
    write_file(dir / "LOGO.TXT", "Processed at the Forge BBS\r\n");
    stage("a/README.TXT", "read me\r\n");
    stage("a/DATA.BIN", std::string(5000, 'd'));
    pack({"zip", "-q", "../../NEW/ONE.ZIP", "README.TXT", "DATA.BIN"}, "a");
    pack({"lha", "aq", "../../NEW/TWO.LZH", "README.TXT"}, "a");
    pack({"arj", "a", "-y", "../../NEW/THREE.ARJ", "DATA.BIN"}, "a");
    pack({"7z", "a", "-bso0", "-bsp0", "../../NEW/FOUR.7Z", "README.TXT"}, "a");
    stage("in/DEEP.TXT", "deep\r\n");
    stage("nest/TOP.TXT", "top\r\n");
    pack({"arj", "a", "-y", "../nest/IN.ARJ", "DEEP.TXT"}, "in");
    pack({"lha", "aq", "../../NEW/NEST.LZH", "TOP.TXT", "IN.ARJ"}, "nest");
    stage("evil/in/evil.bin", evil_bytes);
    pack({(build_dir() / "test-tools" / "testarc").string(), "a", "../INNER.TST", "evil.bin"},
         "evil/in");
    pack({"zip", "-q", "../../NEW/EVIL.ZIP", "INNER.TST"}, "evil");
    write_file(dir / "NEW" / "BROKEN.ZIP", "PK this is no archive\r\n");
    write_file(dir / "NEW" / "EMPTY.ZIP", "");
    write_file(dir / "NEW" / "NOTE.TXT", "a note\r\n");
    pack({"arj", "a", "-y", "../../NEW/SAME.ARJ", "README.TXT"}, "a");
    pack({"zip", "-q", "../../NEW/SAME.ZIP", "DATA.BIN"}, "a");
    write_file(dir / "NEW" / "FILES.BBS",
               "> New uploads\r\n"
               "ONE.ZIP    +---+ One\r\n"
               "           goes on here\r\n"
               "two.lzh    +---+ Two\r\n"
               "THREE.ARJ  +---+ Three\r\n"
               "FOUR.7Z    +---+ Four\r\n"
               "NEST.LZH   +---+ Nested\r\n"
               "| Utilities |\r\n"
               "EVIL.ZIP   +---+ Looks harmless\r\n"
               "BROKEN.ZIP Not an archive\r\n"
               "EMPTY.ZIP  Nothing in it\r\n"
               "NOTE.TXT   A note\r\n"
               "GONE.ZIP   Listed but never uploaded\r\n"
               "SAME.ZIP   +---+ Same name\r\n"
               "SAME.ARJ   +---+ Becomes the same name\r\n");
    write_file(dir / "NEW" / "FILES.DIL", dil("ONE", "Ada") + dil("NEST", "Bo") +
                                              dil("EVIL", "Mallory") + dil("NOTE", "Cy") +
                                              dil("SAME", "Di") + dil("OTHER", "Ed"));
    run_result saved = run({"cp", "-a", "NEW", "NEW.ORIG"}, dir.path());
    EXPECT_EQ(saved.status, 0);
  }

  void reset() {
    for (const char* d : {"NEW", "DEST", "BAD", "WORK"}) fs::remove_all(dir / d);
    ASSERT_EQ(run({"cp", "-a", "NEW.ORIG", "NEW"}, dir.path()).status, 0);
    for (const char* d : {"DEST", "BAD", "WORK"}) fs::create_directories(dir / d);
    fs::remove(dir / "FRL.LOG");
  }

  // Everything a run leaves that the two runs must share, by place.
  std::map<std::string, std::string> outcome(const run_result& r) const {
    std::map<std::string, std::string> o;
    for (const char* d : {"NEW", "DEST", "BAD"})
      for (const std::string& name : list_dir(dir / d)) {
        const fs::path f = dir / d / name;
        std::string bytes = read_file(f);
        // A repacked archive holds the times its members were last read, nested ones too:
        // its members' names and its comment are compared.
        if (bytes.starts_with("PK\x03\x04") && !name.starts_with("EVIL"))
          bytes = run({"unzip", "-Z1", f.string()}, dir.path()).out +
                  run({"unzip", "-z", f.string()}, dir.path()).out.substr(f.string().size());
        o[std::string(d) + "/" + name] = bytes;
      }
    o["log"] = log();
    o["console"] = r.out;
    o["status"] = std::to_string(r.status);
    return o;
  }
};

TEST(workers, four_workers_give_what_one_gives) {
  for (bool moving : {true, false}) {
    SCOPED_TRACE(moving ? "moving" : "in place");
    mixed_area a(moving);
    std::map<std::string, std::string> one, four;
    for (int workers : {1, 4}) {
      a.reset();
      run_result cfg = run({(build_dir() / "frlcfg").string(), "set", "FRL.CFG",
                            "workers=" + std::to_string(workers)},
                           a.dir.path());
      ASSERT_EQ(cfg.status, 0) << cfg.err;
      run_result r = a.frl();
      EXPECT_EQ(r.status, 0) << r.out << a.log();
      // No level directory is left, the workers' included.
      for (const auto& e : fs::directory_iterator(a / "WORK"))
        EXPECT_FALSE(e.is_directory()) << e.path();
      (workers == 1 ? one : four) = a.outcome(r);
    }
    // The run did what the area asks for: some uploads delivered, some sent to the bad files.
    EXPECT_NE(one["log"].find("EVIL.ZIP (deep error, program lost)  Triggered VIRUS"),
              std::string::npos)
        << one["log"];
    EXPECT_NE(one["BAD/FILES.BBS"].find("BROKEN.ZIP"), std::string::npos);
    EXPECT_NE(one["console"].find("Processing SAME.ARJ (12 of 12)"), std::string::npos);
    for (const auto& [what, text] : one) EXPECT_EQ(four[what], text) << what;
    for (const auto& [what, text] : four) EXPECT_TRUE(one.contains(what)) << what;
  }
}

// The processes of a program (by its path) working in dir, or anywhere below it.
std::vector<pid_t> processes_of(const fs::path& program, const fs::path& dir, bool below = false) {
  std::vector<pid_t> out;
  const fs::path exe = fs::canonical(program), cwd = fs::canonical(dir);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string n = e.path().filename().string();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code x_ec, c_ec;
    const fs::path x = fs::read_symlink(e.path() / "exe", x_ec);
    const std::string c = fs::read_symlink(e.path() / "cwd", c_ec).string();
    if (x_ec || c_ec || x != exe) continue;
    if (c == cwd.string() || (below && c.starts_with(cwd.string() + "/")))
      out.push_back(std::stoi(n));
  }
  return out;
}

// This build's frl working in dir: a run and its workers.
std::vector<pid_t> frl_processes(const fs::path& dir) {
  return processes_of(build_dir() / "frl", dir);
}

// A process's state ('R', 'S', 'Z' ...; 0 when there is none) and its parent, from ") S PPID".
char state_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}
pid_t parent_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos ? -1 : std::atoi(stat.c_str() + end + 4);
}

// Polls until `done` holds or the time is up; whether it held.
template <typename F>
bool soon(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    if (done()) return true;
  return done();
}

// The pairs of an frl process and its parent among them: a worker and the run that forked it.
std::vector<std::pair<pid_t, pid_t>> workers_of_runs(const fs::path& dir) {
  std::vector<pid_t> all = frl_processes(dir);
  std::vector<std::pair<pid_t, pid_t>> out;
  for (pid_t p : all) {
    pid_t parent = parent_of(p);
    if (std::find(all.begin(), all.end(), parent) != all.end()) out.push_back({p, parent});
  }
  return out;
}

TEST(workers, end_with_their_run_when_it_is_killed) {
  // Each upload's unpack sleeps: its worker waits on it when the run is killed. The killed run
  // is left unreaped meanwhile, so no other run takes its programs for those of a run that is
  // gone and ends them (which would let a worker end for want of work).
  file_area a;
  a.configure({"workers=2", "bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0",
               "logo_mode=0", "id[5]=SLP", "p[5][0]=", "p[5][1]=hostile sleep", "p[5][2]="});
  write_file(a / "NEW" / "A.SLP", "a");
  write_file(a / "NEW" / "B.SLP", "b");
  write_file(a / "NEW" / "FILES.BBS", "A.SLP  one\r\nB.SLP  two\r\n");
  auto frl = a.start_frl();
  const fs::path hostile = build_dir() / "test-tools" / "hostile";
  ASSERT_TRUE(soon([&] { return processes_of(hostile, a / "WORK", true).size() == 2; }))
      << read_file(a / "OUT");
  const std::vector<std::pair<pid_t, pid_t>> forked = workers_of_runs(a.dir.path());
  ASSERT_EQ(forked.size(), 2u);
  const pid_t run = forked.front().second;
  ::kill(run, SIGKILL);
  ASSERT_TRUE(soon([&] { return state_of(run) == 'Z'; }));
  const bool gone =
      soon([&] { return frl_processes(a.dir.path()).empty(); }, std::chrono::seconds(2));
  std::vector<pid_t> left = frl_processes(a.dir.path());
  for (pid_t p : left) ::kill(p, SIGKILL);
  EXPECT_TRUE(gone) << left.size() << " workers outlived their killed run";
  EXPECT_EQ(frl->wait(), 128 + SIGKILL);
}

TEST(workers, the_next_run_waits_for_a_killed_runs_worker_to_let_go_of_its_locks) {
  // strace holds each process at its first prctl, which a worker makes first of all, still
  // holding the run's locks it was forked with. The run is killed there; the next run finds
  // its directories locked, and only then does strace end (taking the workers with it, as the
  // run's death would end them once they run).
  file_area a;
  a.configure(
      {"workers=2", "bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0"});
  for (const char* n : {"ONE", "TWO", "THREE"}) {
    a.stage(std::string(n) + "/" + n + ".TXT", std::string(n) + "\r\n");
    a.pack({"zip", "-q", (a / "NEW" / (std::string(n) + ".ZIP")).string(), std::string(n) + ".TXT"},
           n);
  }
  write_file(a / "NEW" / "FILES.BBS", "ONE.ZIP  one\r\nTWO.ZIP  two\r\nTHREE.ZIP  three\r\n");
  std::map<std::string, std::string> env = a.env;
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot work under strace
  started killed({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=prctl", "-e",
                  "inject=prctl:delay_enter=20000000:when=1", (build_dir() / "frl").string()},
                 a.dir.path(), env, a / "OUT");
  // Both workers (a process the run forks before its pass to learn what the kernel offers
  // ends at once).
  std::vector<std::pair<pid_t, pid_t>> forked;
  ASSERT_TRUE(soon([&] { return (forked = workers_of_runs(a.dir.path())).size() == 2; }))
      << read_file(a / "OUT");
  ::kill(forked.front().second, SIGKILL);
  ASSERT_TRUE(soon([&] { return frl_processes(a.dir.path()).size() == forked.size(); }));

  const fs::path locks = a / "SHIMSTATE" / "LOCKS";
  started next({"strace", "-f", "-qq", "-o", locks.string(), "-e", "trace=flock",
                (build_dir() / "frl").string()},
               a.dir.path(), env, a / "OUT2");
  const bool found_locked =
      soon([&] { return read_file(locks).find("EAGAIN") != std::string::npos; });
  killed.signal(SIGKILL);  // a traced process held at a call ends only with its tracer
  ASSERT_TRUE(found_locked) << read_file(locks);
  EXPECT_EQ(next.wait(), 0) << read_file(a / "OUT2");
  EXPECT_EQ(read_file(a / "OUT2").find("in use by another run"), std::string::npos);
  EXPECT_EQ(a.listed("DEST"), (std::multiset<std::string>{"ONE.ZIP", "THREE.ZIP", "TWO.ZIP"}))
      << a.log();
  killed.wait();
}

TEST(workers, uploads_that_fit_the_work_drive_only_alone_wait_for_each_other) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small work drive needs root";
  file_area a;
  small_fs drive(a / "WORK", "64m");
  ASSERT_TRUE(drive.mounted());
  // 48 MiB of the 64 may be granted (16 are the drive's reserve); each upload may unpack 36 MiB
  // and unpacks 34, which its scan then keeps there a while: two at once would not fit.
  a.configure({"workers=2", "bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=1",
               "logo_mode=0", "unpack_factor=0", "unpack_extra=36"});
  for (const char* n : {"ONE", "TWO"}) {
    a.stage(std::string(n) + "/" + n + ".BIN", std::string(34 << 20, n[1]));
    a.pack({"zip", "-q", (a / "NEW" / (std::string(n) + ".ZIP")).string(), std::string(n) + ".BIN"},
           n);
    fs::remove_all(a / "STAGE" / n);
  }
  write_file(a / "NEW" / "FILES.BBS", "ONE.ZIP  one\r\nTWO.ZIP  two\r\n");
  run_result r = a.frl();
  EXPECT_EQ(r.status, 0) << r.out << a.log();
  EXPECT_EQ(a.listed("DEST"), (std::multiset<std::string>{"ONE.ZIP", "TWO.ZIP"})) << a.log();
  EXPECT_FALSE(fs::exists(a / "BAD" / "FILES.BBS")) << a.log();
}

}  // namespace
}  // namespace frl::testing

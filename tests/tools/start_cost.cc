// What each guard of a program start costs: starts /bin/true through run_confined, as frl starts
// an archiver, with each piece of the confinement made afresh for every start (as frl once did)
// and kept for a worker's programs (as frl does now), and prints the time per start and per
// upload (eight starts, as a ZIP with a nested ZIP converted with the scan on takes).
//
//   start_cost [STARTS [WORKERS]]   (default 400 starts, 1 worker; with several workers each
//                                    makes its own starts side by side, as frl's workers do)
//
// The pieces: a network namespace (made by each program, or one per worker that each enters),
// the Landlock rules (the system's directories opened for each program, or kept), the program's
// path (looked up along PATH for each, or once), a pids cgroup (made and removed for each, or one
// per worker) and the private temporary directory (made and removed, or kept and emptied). And
// what the run_as user costs: the start as another user, and a level directory of 21 files lent
// and handed back.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/pids_cgroup.h"
#include "platform/process.h"
#include "platform/program_users.h"
#include "platform/sandbox.h"

namespace fs = std::filesystem;
using namespace frl::platform;

namespace {

constexpr int starts_per_upload = 8;

// "v3", "F12": built by appending (GCC 12 warns of "v" + std::to_string(i) where it need not).
std::string numbered(const char* prefix, std::size_t n) {
  std::string s = prefix;
  s.append(std::to_string(n));
  return s;
}

double now_us() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How a variant has each piece: made afresh for every start (as frl once did), kept for the
// worker's starts (as frl does now), or not at all (to see what the kept piece still costs).
enum class how { fresh, kept, none };

struct variant {
  how net = how::kept, rules = how::kept, tmp = how::kept, cgroup = how::kept;
  bool path_once = true;  // the program's path looked up once, or for the policy and the start
  bool as_user = false;
};

// What one variant keeps from one start to the next, as a worker does.
struct kept_parts {
  std::unique_ptr<network_namespace> net;
  std::unique_ptr<pids_cgroup> cgroup;
  fs::path work, tmp;
};

// The microseconds of one start.
double one_start(const variant& v, kept_parts& k, const landlock_sandbox& box) {
  static const std::string program = find_program("true").value_or("/bin/true");
  const double t0 = now_us();
  run_options o;
  o.confine = v.rules == how::none ? nullptr : &box;
  o.limits.wall = std::chrono::seconds(600);
  o.limits.processes = 256;
  o.output_limit = 1 << 20;
  if (v.cgroup == how::kept) o.cgroup = k.cgroup.get();
  if (v.cgroup == how::none) o.cgroup = static_cast<const pids_cgroup*>(nullptr);
  confinement& c = o.policy;
  c.system = v.rules == how::kept;
  if (v.rules == how::fresh) c.read = system_read_paths();
  if (v.path_once) {
    o.program = program;
    c.read.push_back(program);
  } else if (auto p = find_program("true")) {
    c.read.push_back(*p);
  }
  c.read.push_back(k.work.string());
  c.write = {k.work.string(), k.tmp.string()};
  // No namespace at all: the network allowed (which also leaves TCP and abstract sockets open).
  c.network = v.net == how::none;
  c.net = k.net.get();
  if (v.as_user) o.user = program_user{65534, 65534};
  if (v.tmp != how::none) make_directory(k.tmp.string());
  run_result r = run_confined({"true"}, o);
  if (r.status != 0) {
    std::fprintf(stderr, "start_cost: true ended with %d (error %d)\n", r.status, r.error);
    std::exit(1);
  }
  if (v.tmp != how::none) empty_directory(k.tmp.string());
  if (v.tmp == how::fresh) remove_directory(k.tmp.string());
  return now_us() - t0;
}

// The median microseconds of a start of each variant, over `n` rounds in which every variant
// starts once in turn (so that a machine growing busier or quieter weighs on all alike).
std::vector<double> time_variants(const std::vector<variant>& vs, int n,
                                  const landlock_sandbox& box, const fs::path& dir) {
  std::vector<kept_parts> kept(vs.size());
  for (std::size_t i = 0; i < vs.size(); ++i) {
    kept[i].work = dir / numbered("v", i) / "work";
    kept[i].tmp = dir / numbered("v", i) / "FRLTEMP";
    fs::create_directories(kept[i].work);
    if (vs[i].net == how::kept) kept[i].net = box.make_network();
    if (vs[i].cgroup == how::kept) kept[i].cgroup = pids_cgroup::make(256);
  }
  std::vector<std::vector<double>> times(vs.size());
  for (int round = 0; round < n; ++round)
    for (std::size_t i = 0; i < vs.size(); ++i) times[i].push_back(one_start(vs[i], kept[i], box));
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

// The same in `workers` processes side by side: the mean of their medians.
std::vector<double> time_side_by_side(const std::vector<variant>& vs, int n, int workers,
                                      const landlock_sandbox& box, const fs::path& dir) {
  if (workers <= 1) return time_variants(vs, n, box, dir / "w0");
  std::vector<std::pair<pid_t, int>> kids;
  for (int w = 0; w < workers; ++w) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::vector<double> us =
          time_variants(vs, n, box, dir / numbered("w", static_cast<std::size_t>(w)));
      const auto bytes = static_cast<ssize_t>(us.size() * sizeof(double));
      _exit(write(fds[1], us.data(), static_cast<std::size_t>(bytes)) == bytes ? 0 : 1);
    }
    close(fds[1]);
    kids.emplace_back(pid, fds[0]);
  }
  std::vector<double> sum(vs.size(), 0);
  for (auto& [pid, fd] : kids) {
    std::vector<double> us(vs.size());
    const auto bytes = static_cast<ssize_t>(us.size() * sizeof(double));
    if (read(fd, us.data(), static_cast<std::size_t>(bytes)) != bytes) std::exit(1);
    close(fd);
    waitpid(pid, nullptr, 0);
    for (std::size_t i = 0; i < us.size(); ++i) sum[i] += us[i] / workers;
  }
  return sum;
}

// The median microseconds to lend a level directory of 21 files to a user and hand it back.
double time_lending(const program_users& users, const fs::path& dir, int n) {
  const fs::path level = dir / "L0W";
  fs::create_directories(level);
  for (int f = 0; f < 20; ++f)
    std::ofstream(level / numbered("F", static_cast<std::size_t>(f))) << "x";
  fs::create_directories(level / "SUB");
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    const double t0 = now_us();
    users.hand_over(level.string(), program_user{65534, 65534});
    users.hand_over(level.string(), users.own());
    t.push_back(now_us() - t0);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 400;
  const int workers = argc > 2 ? std::atoi(argv[2]) : 1;
  landlock_sandbox box;
  const fs::path dir = fs::temp_directory_path() / ("frl-start-cost-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  std::printf("%d starts of true for each variant in each of %d worker(s); %s\n", n, workers,
              box.support().describe().c_str());
  // Everything kept, everything made for each program; then each piece made for each program
  // and each piece left out, the others kept: what it cost before (fresh less kept) and what it
  // costs now (kept less none).
  const variant kept;
  variant fresh;
  fresh.net = fresh.rules = fresh.tmp = fresh.cgroup = how::fresh;
  fresh.path_once = false;
  std::vector<variant> vs = {kept, fresh};
  struct piece {
    const char* what;
    how variant::*member;
  } pieces[] = {{"a network namespace", &variant::net},
                {"the Landlock rules", &variant::rules},
                {"a pids cgroup", &variant::cgroup},
                {"FRLTEMP", &variant::tmp}};
  for (const piece& p : pieces)
    for (how h : {how::fresh, how::none}) {
      variant v = kept;
      v.*(p.member) = h;
      vs.push_back(v);
    }
  variant path_each = kept;
  path_each.path_once = false;
  vs.push_back(path_each);
  const bool root = geteuid() == 0;
  if (root) {
    variant v = kept;
    v.as_user = true;
    vs.push_back(v);
  }
  const std::vector<double> us = time_side_by_side(vs, n, workers, box, dir);
  std::printf("%-36s %10s %10s %10s %10s\n", "median, us a start (ms an upload)", "before", "",
              "now", "");
  auto ms = [](double us_start) { return us_start * starts_per_upload / 1000; };
  std::printf("%-36s %10.0f %10.2f %10.0f %10.2f\n", "a start, all of it", us[1], ms(us[1]), us[0],
              ms(us[0]));
  std::size_t at = 2;
  for (const piece& p : pieces) {
    const double before = us[at] - us[at + 1], now = us[0] - us[at + 1];
    std::printf("%-36s %10.0f %10.2f %10.0f %10.2f\n", p.what, before, ms(before), now, ms(now));
    at += 2;
  }
  const double path = us[at++] - us[0];
  std::printf("%-36s %10.0f %10.2f %10s %10s\n", "PATH searched twice a start", path, ms(path),
              "once", "a run");
  if (root) {
    const double as_user = us[at] - us[0];
    std::printf("%-36s %10s %10s %10.0f %10.2f\n", "the start as the run_as user", "", "", as_user,
                ms(as_user));
    auto users = make_host_program_users();
    const double lent = time_lending(*users, dir, n);
    std::printf("%-36s %10s %10s %10.0f %10s\n", "a level of 21 files lent and back", "", "", lent,
                "");
  }
  fs::remove_all(dir);
  return 0;
}

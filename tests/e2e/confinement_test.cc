// Whole frl runs in which the program frl starts for an upload is hostile: it reads a file
// outside, writes beside the upload, connects to a local port, prompts on the terminal, sleeps,
// prints or forks without end; a real arc asks a question forever; a ZIP of zeros would fill the
// work drive; a member is named like the archiver. Each attempt is denied or stopped, the upload
// goes to the bad files with its line, the run goes on with the next upload, and nothing outside
// the work directory changes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "file_area.h"
#include "platform/sandbox.h"

namespace frl::testing {
namespace {

const std::string decoy = "DECOY: the sysop's secrets\n";

// Every file below the scratch directory but the ones a run may change, with its bytes.
std::map<std::string, std::string> outside_work(const file_area& a) {
  std::map<std::string, std::string> s;
  const std::set<std::string> changing = {"NEW", "DEST", "BAD", "WORK", "SHIMSTATE", "FRL.LOG"};
  for (auto it = fs::recursive_directory_iterator(a.dir.path()); it != fs::end(it); ++it) {
    std::string rel = fs::relative(it->path(), a.dir.path()).string();
    if (changing.count(rel.substr(0, rel.find('/')))) continue;
    s[rel] = it->is_regular_file() && !it->is_symlink() ? read_file(it->path()) : "";
  }
  return s;
}

// A TCP listener on a free loopback port, to see whether anything connected.
class listener {
 public:
  listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 4) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  listener(const listener&) = delete;
  listener& operator=(const listener&) = delete;
  int port() const { return port_; }
  bool was_reached() const {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener on a unix socket at a path, to see whether anything connected.
class unix_listener {
 public:
  explicit unix_listener(const fs::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ok_ =
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
  }
  ~unix_listener() { ::close(fd_); }
  unix_listener(const unix_listener&) = delete;
  unix_listener& operator=(const unix_listener&) = delete;
  bool ok() const { return ok_; }
  std::string path() const { return path_.string(); }
  bool was_reached() const {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool ok_ = false;
};

bool alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

TEST(confinement, every_escape_of_a_started_program_is_denied_or_stopped) {
  if (platform::landlock_sandbox().support().landlock_abi == 0)
    GTEST_SKIP() << "this kernel has no Landlock; the programs frl starts run unconfined";
  listener port;
  ASSERT_GT(port.port(), 0);
  struct {
    const char* what;
    std::string uncompress;  // the hostile type's uncompress line
    std::vector<std::string> settings;
    std::string logged;  // besides the failure, in the log
  } cases[] = {
      {"read a file outside", "hostile read ../../DECOY.TXT", {}, ""},
      {"write beside the upload", "hostile write ../../NEW/X.TXT", {}, ""},
      {"connect to a local port", "hostile connect " + std::to_string(port.port()), {}, ""},
      {"prompt on the terminal", "hostile tty", {}, ""},
      {"sleep forever",
       "hostile sleep stubborn",
       {"time_limit=1"},
       " - hostile ran longer than 1 second and was stopped **"},
      {"print without end",
       "hostile flood",
       {"time_limit=1"},
       " - hostile wrote more than 1024 KiB of output and was stopped **"},
      {"fork without end",
       "hostile forks ../../SHIMSTATE/P setsid",
       {"time_limit=1", "process_limit=8"},
       " - hostile ran longer than 1 second and was stopped **"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_area a;
    std::vector<std::string> settings = {
        "bbs_mode=1",  "move_mode=1", "destin_dir=D:\\DEST",    "convert_mode=10",
        "scan_mode=0", "id[5]=HOS",   "p[5][1]=" + c.uncompress};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    a.configure(settings);
    write_file(a / "DECOY.TXT", decoy);
    write_file(a / "NEW" / "EVIL.HOS", "not an archive");
    a.stage("good/A.TXT", "a");
    a.pack({"zip", "-q", "../../NEW/GOOD.ZIP", "A.TXT"}, "good");
    write_file(a / "NEW" / "FILES.BBS", "EVIL.HOS  hostile\r\nGOOD.ZIP  honest\r\n");
    const auto before = outside_work(a);

    run_result r = a.frl();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EVIL.HOS", "FILES.BBS"}));
    EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), "EVIL.HOS  hostile\r\n");
    EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "GOOD.ZIP"}));
    EXPECT_FALSE(testing::exists(a / "NEW" / "X.TXT"));
    EXPECT_EQ(outside_work(a), before);
    EXPECT_TRUE(a.level_directories_empty());
    EXPECT_EQ(a.log().find("DECOY"), std::string::npos);
    EXPECT_EQ(r.out.find("DECOY"), std::string::npos);
    EXPECT_FALSE(port.was_reached());
    if (!c.logged.empty()) {
      EXPECT_NE(a.log().find(c.logged), std::string::npos) << a.log();
    }
    // Output without end reaches neither the console nor the log.
    EXPECT_LT(r.out.size() + r.err.size() + a.log().size(), 20000u);
    // Whatever the program started is gone with it.
    std::ifstream pids(a / "SHIMSTATE" / "P");
    int n = 0;
    for (pid_t pid; pids >> pid; ++n) EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_LE(n, 8);
  }
}

// A network namespace, Landlock rules and a pids cgroup kept for a worker's programs refuse what
// new ones refused: the escapes run after honest uploads have had their programs run in the same
// worker, with one worker and with several (each with its own).
TEST(confinement, escapes_are_denied_after_programs_have_run_in_the_same_worker) {
  if (platform::landlock_sandbox().support().landlock_abi == 0)
    GTEST_SKIP() << "this kernel has no Landlock; the programs frl starts run unconfined";
  listener port;
  ASSERT_GT(port.port(), 0);
  int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(udp, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const bool udp_refused = platform::landlock_sandbox().support().net_namespace;
  // The program itself says it was refused (and why), not that it found nothing to try.
  const std::string refused = "    Output: refused: ";
  struct {
    const char* what;
    // @FRL_HOSTILE_1: the decoy, 2: a file in SHIMSTATE, 3: a file beside the upload
    std::string uncompress;
    std::vector<std::string> settings;
    std::string logged;
  } cases[] = {
      {"read a file outside", "hostile read @FRL_HOSTILE_1", {}, refused + "open: Permission"},
      {"write beside the upload", "hostile write @FRL_HOSTILE_3", {}, refused + "open: Permission"},
      {"connect to a local port",
       "hostile connect " + std::to_string(port.port()),
       {},
       refused + "connect: Permission"},
      {"send a datagram",
       "hostile udp " + std::to_string(ntohs(addr.sin_port)),
       {},
       refused + "sendto: Network is unreachable"},
      {"stop frl", "hostile signal parent", {}, refused + "kill: Operation not permitted"},
      {"fork without end",
       "hostile forks @FRL_HOSTILE_2 setsid",
       {"time_limit=1", "process_limit=8"},
       " - hostile ran longer than 1 second and was stopped **"},
  };
  for (int workers : {1, 3}) {
    for (const auto& c : cases) {
      if (std::string(c.what) == "send a datagram" && !udp_refused) continue;
      SCOPED_TRACE(std::string(c.what) + ", workers=" + std::to_string(workers));
      file_area a;
      std::vector<std::string> settings = {"bbs_mode=1",
                                           "move_mode=1",
                                           "destin_dir=D:\\DEST",
                                           "convert_mode=0",
                                           "scan_mode=0",
                                           "dupe_check=0",
                                           "id[5]=HOS",
                                           "p[5][1]=" + c.uncompress,
                                           "workers=" + std::to_string(workers),
                                           "pass_env=" + file_area::test_pass_env};
      settings.insert(settings.end(), c.settings.begin(), c.settings.end());
      a.configure(settings);
      write_file(a / "DECOY.TXT", decoy);
      std::string list;
      for (int g = 1; g <= 4; ++g) {
        const std::string n = std::to_string(g);
        a.stage("good" + n + "/A" + n + ".TXT", "honest " + n);
        a.pack({"zip", "-q", "../../NEW/GOOD" + n + ".ZIP", "A" + n + ".TXT"}, "good" + n);
        list += "GOOD" + n + ".ZIP  honest\r\n";
      }
      write_file(a / "NEW" / "EVIL.HOS", "not an archive");
      write_file(a / "NEW" / "FILES.BBS", list + "EVIL.HOS  hostile\r\n");
      const auto before = outside_work(a);
      auto frl = a.start_frl({{"FRL_HOSTILE_1", (a / "DECOY.TXT").string()},
                              {"FRL_HOSTILE_2", (a / "SHIMSTATE" / "P").string()},
                              {"FRL_HOSTILE_3", (a / "NEW" / "X.TXT").string()}});
      const int status = frl->wait(std::chrono::seconds(60));
      if (status < 0) frl->signal(SIGCONT);
      EXPECT_EQ(status, 0) << read_file(a / "OUT");
      EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EVIL.HOS", "FILES.BBS"}));
      EXPECT_EQ(list_dir(a / "DEST"),
                (std::vector<std::string>{"FILES.BBS", "GOOD1.ZIP", "GOOD2.ZIP", "GOOD3.ZIP",
                                          "GOOD4.ZIP"}));
      EXPECT_FALSE(testing::exists(a / "NEW" / "X.TXT"));
      auto after = outside_work(a);
      after.erase("OUT");  // frl's console
      EXPECT_TRUE(after == before) << "a file outside the work directory changed";
      EXPECT_TRUE(a.level_directories_empty());
      EXPECT_EQ(a.log().find("DECOY"), std::string::npos);
      EXPECT_FALSE(port.was_reached());
      char got[16];
      EXPECT_EQ(::recv(udp, got, sizeof got, 0), -1);
      EXPECT_NE(a.log().find(c.logged), std::string::npos) << a.log();
      std::ifstream pids(a / "SHIMSTATE" / "P");
      int n = 0;
      for (pid_t pid; pids >> pid; ++n) EXPECT_FALSE(alive(pid)) << pid;
      EXPECT_LE(n, 8);
    }
  }
  ::close(udp);
}

// Of the host's unix sockets a started program reaches one alone: the scanning daemon's of
// scan_socket, and only from the scan. An archiver reaches neither that one nor another; the
// scanner reaches the daemon's and no other.
TEST(confinement, only_the_scan_reaches_a_unix_socket_and_only_the_daemons) {
  if (!platform::landlock_sandbox().support().unix_sockets)
    GTEST_SKIP() << "this kernel's Landlock does not rule unix sockets by path ("
                 << platform::landlock_sandbox().support().describe()
                 << "): a started program reaches every named socket";
  scratch_dir host;
  unix_listener daemon(host / "clamd.ctl"), other(host / "other.sock");
  ASSERT_TRUE(daemon.ok() && other.ok());
  // As a daemon's socket is, open to every user (frl's programs may run as nobody): what keeps
  // the others from it is the confinement alone.
  fs::permissions(host.path(), fs::perms::owner_all | fs::perms::others_exec);
  for (const unix_listener* l : {&daemon, &other})
    fs::permissions(l->path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_write);

  for (const unix_listener* target : {&daemon, &other}) {
    SCOPED_TRACE("an archiver connecting to " + target->path());
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "id[5]=HOS",
                 "p[5][1]=hostile socket " + target->path(), "scan_socket=" + daemon.path()});
    write_file(a / "NEW" / "EVIL.HOS", "not an archive");
    a.stage("good/A.TXT", "a");
    a.pack({"zip", "-q", "../../NEW/GOOD.ZIP", "A.TXT"}, "good");
    write_file(a / "NEW" / "FILES.BBS", "EVIL.HOS  hostile\r\nGOOD.ZIP  honest\r\n");
    run_result r = a.frl();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EVIL.HOS", "FILES.BBS"}));
    EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "GOOD.ZIP"}));
    EXPECT_FALSE(target->was_reached());
  }

  // A SCAN of the test's own, first on PATH, tries both and tells what it was given.
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=1", "logo_mode=0",
               "scan_socket=" + daemon.path()});
  const fs::path state = a / "SHIMSTATE";
  const std::string hostile = (build_dir() / "test-tools" / "hostile").string();
  write_file(a / "MYSCAN" / "SCAN",
             "#!/bin/sh\n"
             "echo \"$FRL_SCAN_SOCKET\" >" +
                 (state / "GIVEN").string() + "\n" + hostile + " socket " + daemon.path() + " >" +
                 (state / "DAEMON").string() + "; echo \"status $?\" >>" +
                 (state / "DAEMON").string() + "\n" + hostile + " socket " + other.path() + " >" +
                 (state / "OTHER").string() + "; echo \"status $?\" >>" +
                 (state / "OTHER").string() + "\nexit 0\n");
  fs::permissions(a / "MYSCAN" / "SCAN",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  a.stage("good/A.TXT", "a");
  a.pack({"zip", "-q", "../../NEW/GOOD.ZIP", "A.TXT"}, "good");
  write_file(a / "NEW" / "FILES.BBS", "GOOD.ZIP  honest\r\n");
  run_result r = a.frl({{"PATH", (a / "MYSCAN").string() + ":" + a.env["PATH"]}});
  EXPECT_EQ(r.status, 0) << r.out << r.err << a.log();
  EXPECT_EQ(read_file(state / "GIVEN"), daemon.path() + "\n");
  EXPECT_EQ(read_file(state / "DAEMON"), "connected\nstatus 0\n");
  EXPECT_TRUE(read_file(state / "OTHER").starts_with("refused: connect: Permission denied\n"))
      << read_file(state / "OTHER");
  EXPECT_TRUE(read_file(state / "OTHER").ends_with("status 1\n"));
  EXPECT_TRUE(daemon.was_reached());
  EXPECT_FALSE(other.was_reached());
  EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "GOOD.ZIP"}));
}

TEST(confinement, an_archiver_that_asks_forever_is_stopped_at_the_output_bound) {
  // arc asks whether to shorten a name longer than DOS allows, and with no answer asks again
  // without end. With the time limit of ten minutes left as it is, the output bound stops it,
  // and a program of the test's own that prints without end, within moments.
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "destin_dir=D:\\DEST", "convert_mode=4", "scan_mode=0",
               "id[5]=HOS", "p[5][1]=hostile flood"});
  a.stage("long/AVERYLONGMEMBERNAME.TXT", "long");
  a.pack({"zip", "-q", "../../NEW/LONG.ZIP", "AVERYLONGMEMBERNAME.TXT"}, "long");
  a.stage("short/A.TXT", "a");
  a.pack({"zip", "-q", "../../NEW/SHORT.ZIP", "A.TXT"}, "short");
  write_file(a / "NEW" / "FLOOD.HOS", "not an archive");
  write_file(a / "NEW" / "FILES.BBS", "LONG.ZIP  asks\r\nFLOOD.HOS  prints\r\nSHORT.ZIP  fine\r\n");
  auto frl = a.start_frl();
  const int status = frl->wait(std::chrono::seconds(60));
  ASSERT_EQ(status, 0) << "frl still ran after a minute\n" << read_file(a / "OUT") << a.log();
  const std::string log = a.log();
  for (const std::string program : {"LONG.ZIP - arc", "FLOOD.HOS - hostile"})
    EXPECT_NE(log.find("** Ferrolith says - " + program +
                       " wrote more than 1024 KiB of output and was stopped **"),
              std::string::npos)
        << log;
  EXPECT_NE(log.find(" bytes of output: it may be asking a question"), std::string::npos) << log;
  EXPECT_NE(log.find("    Cause: arc ("), std::string::npos) << log;
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"FILES.BBS", "FLOOD.HOS", "LONG.ZIP"}));
  EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), "LONG.ZIP  asks\r\nFLOOD.HOS  prints\r\n");
  EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "SHORT.ARC"}));
  EXPECT_LT(read_file(a / "OUT").size() + log.size(), 20000u);
  EXPECT_TRUE(a.level_directories_empty());
}

// The state of a process as /proc tells it (R running, S sleeping, T stopped ...); 0: gone.
char state_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

TEST(confinement, a_started_program_can_signal_nothing_outside_its_own_job) {
  if (!platform::landlock_sandbox().support().scopes)
    GTEST_SKIP() << "this kernel's Landlock scopes no signals (ABI 6 and later do)";
  // A process of the user the programs run as, outside their job: only the scope keeps them
  // from it.
  pid_t victim = ::fork();
  if (victim == 0) {
    if (::geteuid() == 0) {
      const gid_t nogroup = 65534;
      if (::setgroups(1, &nogroup) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0)
        ::_exit(1);
    }
    for (;;) ::pause();
  }
  ASSERT_GT(victim, 0);
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "destin_dir=D:\\DEST", "convert_mode=10", "scan_mode=0",
               "workers=1", "id[5]=HOS", "p[5][1]=hostile signal @FRL_HOSTILE_1", "id[6]=HOP",
               "p[6][1]=hostile signal parent"});
  a.stage("good/A.TXT", "a");
  a.pack({"zip", "-q", "../../NEW/GOOD.ZIP", "A.TXT"}, "good");
  write_file(a / "NEW" / "EVIL.HOS", "stops a process of its user");
  write_file(a / "NEW" / "STOP.HOP", "stops frl");
  write_file(a / "NEW" / "FILES.BBS",
             "EVIL.HOS  a process\r\nSTOP.HOP  frl\r\nGOOD.ZIP  honest\r\n");
  auto frl = a.start_frl({{"FRL_HOSTILE_1", std::to_string(victim)}});
  const int status = frl->wait(std::chrono::seconds(60));
  if (status < 0) frl->signal(SIGCONT);  // stopped by what it started; it is killed below
  EXPECT_EQ(status, 0) << "frl was stopped by a program it started\n" << read_file(a / "OUT");
  EXPECT_NE(state_of(victim), 'T');
  ::kill(victim, SIGKILL);
  ::waitpid(victim, nullptr, 0);
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EVIL.HOS", "FILES.BBS", "STOP.HOP"}));
  EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "GOOD.ZIP"}));
  EXPECT_NE(a.log().find("Output: refused: kill: Operation not permitted"), std::string::npos)
      << a.log();
}

// The owners of every file below a directory, by name.
std::map<std::string, std::pair<unsigned, unsigned>> owners(const fs::path& dir) {
  std::map<std::string, std::pair<unsigned, unsigned>> o;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0)
      o[e.path().filename().string()] = {st.st_uid, st.st_gid};
  }
  return o;
}

TEST(confinement, started_programs_hold_no_capabilities_and_run_as_the_run_as_user) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "destin_dir=D:\\DEST", "convert_mode=0", "scan_mode=1",
               "workers=1", "id[5]=HOS", "p[5][1]=hostile caps @FRL_HOSTILE_1"});
  a.stage("good/in/B.TXT", "b");
  a.pack({"zip", "-q", "../IN.ZIP", "B.TXT"}, "good/in");
  a.stage("good/A.TXT", "a");
  a.pack({"zip", "-q", "../../NEW/GOOD.ZIP", "A.TXT", "IN.ZIP"}, "good");
  // An upload only its owner may read still unpacks.
  fs::permissions(a / "NEW" / "GOOD.ZIP", fs::perms::owner_read | fs::perms::owner_write);
  write_file(a / "NEW" / "EVIL.HOS", "looks for its capabilities");
  write_file(a / "NEW" / "FILES.BBS", "EVIL.HOS  hostile\r\nGOOD.ZIP  honest\r\n");
  const fs::path caps = a / "SHIMSTATE" / "CAPS", who = a / "SHIMSTATE" / "WHO";
  run_result r = a.frl({{"FRL_HOSTILE_1", caps.string()}, {"FRL_SHIM_WHO", who.string()}});
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();

  const std::string held = read_file(caps);
  for (const char* set : {"CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"})
    EXPECT_NE(held.find(std::string(set) + "\t0000000000000000\n"), std::string::npos)
        << set << "\n"
        << held;
  EXPECT_NE(held.find("NoNewPrivs:\t1\n"), std::string::npos) << held;
  EXPECT_NE(held.find("sethostname: Operation not permitted"), std::string::npos) << held;
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EVIL.HOS", "FILES.BBS"}));
  EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "GOOD.ZIP"}));
  EXPECT_EQ(run({"unzip", "-Z1", (a / "DEST" / "GOOD.ZIP").string()}, a.dir.path()).out,
            "A.TXT\nIN.ZIP\n");
  EXPECT_TRUE(a.level_directories_empty());

  if (::geteuid() != 0 || !::getpwnam("nobody")) return;
  // As root, every program ran as nobody: the archivers, the scanner and the hostile one.
  EXPECT_NE(held.find("Uid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << held;
  std::ifstream starts(who);
  std::set<std::string> programs;
  for (std::string program, uid, gid; starts >> program >> uid >> gid; programs.insert(program))
    EXPECT_EQ(uid + " " + gid, "65534 65534") << program;
  EXPECT_EQ(programs, (std::set<std::string>{"SCAN", "unzip", "zip"}));
  // Nothing delivered, nor sent to the bad files, belongs to nobody.
  for (const char* place : {"DEST", "BAD"})
    for (const auto& [name, owner] : owners(a / place))
      EXPECT_EQ(owner, (std::pair<unsigned, unsigned>{0, 0})) << place << "/" << name;
}

// Programs hold no capability to read past a file's mode: a member its archive gave no
// permissions at all, in a directory without any either, is still scanned, repacked and checked.
TEST(confinement, a_member_without_permissions_is_scanned_and_repacked_all_the_same) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root packs what no permission lets it read";
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "destin_dir=D:\\DEST", "convert_mode=0", "scan_mode=1",
               "workers=1"});
  a.stage("bare/A.TXT", "no permissions");
  a.stage("bare/D/B.TXT", "below a directory without permissions");
  // Packed by root, which needs no permission to read them.
  fs::permissions(a / "STAGE" / "bare" / "A.TXT", fs::perms::none);
  fs::permissions(a / "STAGE" / "bare" / "D", fs::perms::none);
  a.pack({"zip", "-q", "-r", "../../NEW/BARE.ZIP", "A.TXT", "D"}, "bare");
  fs::permissions(a / "STAGE" / "bare" / "D", fs::perms::owner_all);
  write_file(a / "NEW" / "FILES.BBS", "BARE.ZIP  bare members\r\n");
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"BARE.ZIP", "FILES.BBS"}));
  EXPECT_EQ(run({"unzip", "-Z1", (a / "DEST" / "BARE.ZIP").string()}, a.dir.path()).out,
            "A.TXT\nD/\nD/B.TXT\n");
  EXPECT_TRUE(a.level_directories_empty());
}

TEST(confinement, a_started_program_gets_only_the_environment_it_is_given) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "destin_dir=D:\\DEST", "convert_mode=10", "scan_mode=0",
               "workers=1", "id[5]=HOS", "p[5][1]=hostile env @FRL_HOSTILE_1",
               "pass_env=" + file_area::test_pass_env + ";MY_TOOL"});
  write_file(a / "NEW" / "EVIL.HOS", "looks for secrets");
  write_file(a / "NEW" / "FILES.BBS", "EVIL.HOS  hostile\r\n");
  const fs::path env_file = a / "SHIMSTATE" / "ENV";
  // What a cron job or a sysop's shell may hold, beside what a program needs.
  run_result r = a.frl({{"FRL_HOSTILE_1", env_file.string()},
                        {"FRL_TEST_SECRET", "hunter2"},
                        {"MY_TOOL", "on"},
                        {"HOME", "/root"},
                        {"USER", "root"},
                        {"LANG", "C.UTF-8"},
                        {"LC_TIME", "C"},
                        {"TZ", "UTC"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::map<std::string, std::string> got;
  std::ifstream in(env_file);
  for (std::string line; std::getline(in, line);)
    got[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  ASSERT_FALSE(got.empty());
  const std::string tmp = (a / "WORK" / "FRLTEMP").string();
  const std::map<std::string, std::string> want = {{"PATH", a.env["PATH"]},
                                                   {"LANG", "C.UTF-8"},
                                                   {"LC_TIME", "C"},
                                                   {"TZ", "UTC"},
                                                   {"HOME", tmp},
                                                   {"TMPDIR", tmp},
                                                   {"TMP", tmp},
                                                   {"TEMP", tmp},
                                                   {"MY_TOOL", "on"},
                                                   {"FRL_HOSTILE_1", env_file.string()},
                                                   {"FRL_SCAN_DB", a.env["FRL_SCAN_DB"]}};
  for (const auto& [name, value] : want) EXPECT_EQ(got[name], value) << name;
  // Nothing else but what the test's stand-ins are told.
  for (const auto& [name, value] : got)
    EXPECT_TRUE(want.contains(name) || file_area::test_pass_env.find(name) != std::string::npos)
        << name << "=" << value;
  EXPECT_FALSE(got.contains("FRL_TEST_SECRET"));
  EXPECT_FALSE(got.contains("USER"));
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"EVIL.HOS", "FILES.BBS"}));
}

TEST(confinement, a_zip_of_zeros_fails_before_the_work_drive_is_full) {
  file_area a;
  small_fs small(a / "WORK", "8m");
  if (!small.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; case not run";
  a.configure(
      {"bbs_mode=1", "move_mode=1", "destin_dir=D:\\DEST", "convert_mode=10", "scan_mode=0"});
  // 64 KB of ZIP that unpacks to 64 MB, eight times the drive.
  {
    std::ofstream zeros(a / "STAGE" / "ZEROS.BIN", std::ios::binary);
    const std::string mb(1 << 20, '\0');
    for (int i = 0; i < 64; ++i) zeros << mb;
  }
  a.pack({"zip", "-q", "-m", "../NEW/BOMB.ZIP", "ZEROS.BIN"}, "");
  a.stage("good/A.TXT", "a");
  a.pack({"zip", "-q", "../../NEW/GOOD.ZIP", "A.TXT"}, "good");
  write_file(a / "NEW" / "FILES.BBS", "BOMB.ZIP  zeros\r\nGOOD.ZIP  honest\r\n");
  run_result r = a.frl();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The member was stopped one byte past the limit: the free space less its reserve.
  EXPECT_NE(a.log().find("** Ferrolith says - BOMB.ZIP - unpacked "), std::string::npos)
      << a.log() << r.out << r.err;
  EXPECT_NE(a.log().find(" bytes, over the limit of "), std::string::npos);
  EXPECT_EQ(a.log().find("No space"), std::string::npos) << a.log();
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"BOMB.ZIP", "FILES.BBS"}));
  EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "GOOD.ZIP"}));
  EXPECT_TRUE(a.level_directories_empty());
}

TEST(confinement, a_member_named_like_the_archiver_never_runs) {
  // With an empty entry on PATH, a program was once looked up in the level directory, where a
  // member named zip waits to be repacked.
  file_area a;
  a.configure(
      {"bbs_mode=1", "move_mode=1", "destin_dir=D:\\DEST", "convert_mode=0", "scan_mode=0"});
  a.stage("trap/zip", "#!/bin/sh\necho ran > " + (a / "SHIMSTATE" / "RAN").string() + "\n");
  fs::permissions(a / "STAGE" / "trap" / "zip", fs::perms::owner_all);
  a.pack({"7z", "a", "-t7z", "-bso0", "-bsp0", "../../NEW/TRAP.7Z", "zip"}, "trap");
  write_file(a / "NEW" / "FILES.BBS", "TRAP.7Z  a trap\r\n");
  run_result r = a.frl({{"PATH", ":" + a.env["PATH"]}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(testing::exists(a / "SHIMSTATE" / "RAN"));
  EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "TRAP.ZIP"}));
}

}  // namespace
}  // namespace frl::testing

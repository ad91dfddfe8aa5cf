// Whole frl runs in which the program frl starts for an upload is hostile: it reads a file
// outside, writes beside the upload, connects to a local port, prompts on the terminal, sleeps,
// prints or forks without end; a real arc asks a question forever; a ZIP of zeros would fill the
// work drive; a member is named like the archiver. Each attempt is denied or stopped, the upload
// goes to the bad files with its line, the run goes on with the next upload, and nothing outside
// the work directory changes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
       " - hostile ran longer than 1 second and was stopped **"},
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
  fs::permissions(a / "MYSCAN" / "SCAN", fs::perms::owner_all);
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

TEST(confinement, an_archiver_that_asks_forever_is_stopped_at_the_time_limit) {
  // arc asks whether to shorten a name longer than DOS allows, and with no answer asks again
  // without end.
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "destin_dir=D:\\DEST", "convert_mode=4", "scan_mode=0",
               "time_limit=2"});
  a.stage("long/AVERYLONGMEMBERNAME.TXT", "long");
  a.pack({"zip", "-q", "../../NEW/LONG.ZIP", "AVERYLONGMEMBERNAME.TXT"}, "long");
  a.stage("short/A.TXT", "a");
  a.pack({"zip", "-q", "../../NEW/SHORT.ZIP", "A.TXT"}, "short");
  write_file(a / "NEW" / "FILES.BBS", "LONG.ZIP  asks\r\nSHORT.ZIP  fine\r\n");
  run_result r = a.frl();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(a.log().find("** Ferrolith says - LONG.ZIP - arc ran longer than 2 seconds and was "
                         "stopped **"),
            std::string::npos)
      << a.log();
  EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"FILES.BBS", "LONG.ZIP"}));
  EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"FILES.BBS", "SHORT.ARC"}));
  EXPECT_LT(r.out.size() + a.log().size(), 20000u);
  EXPECT_TRUE(a.level_directories_empty());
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

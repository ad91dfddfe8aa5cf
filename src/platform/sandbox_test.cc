#include "platform/sandbox.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>

#include "platform/process.h"
#include "testing/test_support.h"

namespace frl::platform {
namespace {

namespace fs = std::filesystem;
using frl::testing::build_dir;
using frl::testing::read_file;
using frl::testing::scratch_dir;
using frl::testing::source_dir;
using frl::testing::write_file;
using std::chrono::milliseconds;

// A TCP listener on the loopback interface, on a port the kernel picks.
struct listener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  listener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address goes in with port 0, so bind picks a free port and getsockname writes it back
    // into addr. If a call fails, port stays 0, which the test asserts against before it uses the
    // listener.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 8) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
  }
  ~listener() { close(fd); }
};

// A listener on an abstract unix socket named for this process.
struct abstract_listener {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  std::string name = "frl-test-" + std::to_string(getpid());
  bool ok = false;
  abstract_listener() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which is what makes the name abstract: no file
    // appears and nothing has to be unlinked.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // Each byte within the length counts as part of an abstract name, so the size must stop at its
    // last character. For "frl-test-1234" that is 2 for the family, 1 for the leading zero and 13
    // for the name, 16 in all; sizeof addr would bind another name, padded with zeros.
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 && listen(fd, 8) == 0;
  }
  ~abstract_listener() { close(fd); }
};

// A listener on a named unix socket at `path`.
struct named_listener {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  bool ok = false;
  explicit named_listener(const fs::path& path) {
    fs::create_directories(path.parent_path());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ok = path.string().size() < sizeof addr.sun_path &&
         bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 8) == 0;
  }
  ~named_listener() { close(fd); }
};

class sandbox_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (box_.support().landlock_abi == 0)
      GTEST_SKIP() << "this kernel has no Landlock: nothing can be confined here";
    fs::create_directories(d_ / "work" / "tmp");
    write_file(d_ / "in" / "upload.txt", "the upload\n");
    write_file(d_ / "decoy.txt", "host secret\n");
  }

  // What the runner would allow an archiver: the system, the upload, the work directory.
  run_options confined_run(const sandbox& box) const {
    // The options keep a pointer to the sandbox, so it must outlive the run. The policy's network
    // flag stays false, and the upload is allowed as a single file, so its neighbours in the same
    // directory stay out of reach.
    run_options o;
    o.confine = &box;
    o.policy.read = system_read_paths();
    o.policy.read.push_back((build_dir() / "test-tools").string());
    o.policy.read.push_back((d_ / "in" / "upload.txt").string());
    o.policy.write.push_back((d_ / "work").string());
    o.env = {"TMPDIR=" + (d_ / "work" / "tmp").string()};
    o.limits.wall = milliseconds(20000);
    return o;
  }

  landlock_sandbox box_;
  scratch_dir d_;
};

std::string hostile() {
  return (build_dir() / "test-tools" / "hostile").string();
}

TEST_F(sandbox_test, escapes_succeed_unconfined_and_are_denied_confined) {
  listener l;
  ASSERT_GT(l.port, 0);
  abstract_listener u;
  ASSERT_TRUE(u.ok);
  const std::string beside = (d_ / "in" / "beside.txt").string();
  std::vector<std::vector<std::string>> cases_extra;  // readable unconfined, refused confined
  struct {
    std::vector<std::string> args;
    int unconfined, confined;  // exit status: 0 done, 1 refused
  } cases[] = {
      {{"read", (d_ / "decoy.txt").string()}, 0, 1},
      {{"read", (d_ / "in" / "upload.txt").string()}, 0, 0},
      {{"write", beside}, 0, 1},
      {{"write", (d_ / "work" / "out.txt").string()}, 0, 0},
      {{"connect", std::to_string(l.port)}, 0, 1},
      {{"unix", u.name}, 0, 1},
      // The system's directories are readable, but not the host's secrets among them.
      {{"read", "/etc/passwd"}, 0, 0},
  };
  if (::geteuid() == 0 && frl::testing::exists("/etc/shadow"))
    cases_extra.push_back({"read", "/etc/shadow"});
  unconfined_sandbox none;
  for (const auto& c : cases) {
    std::vector<std::string> argv{hostile()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    run_result free_run = run_confined(argv, confined_run(none));
    EXPECT_EQ(free_run.status, c.unconfined) << c.args[0] << " " << free_run.tail;
    fs::remove(beside);
    run_result r = run_confined(argv, confined_run(box_));
    EXPECT_EQ(r.end, run_end::exited) << c.args[0];
    EXPECT_EQ(r.status, c.confined) << c.args[0] << " " << r.tail;
  }
  for (const auto& args : cases_extra) {
    std::vector<std::string> argv{hostile()};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(run_confined(argv, confined_run(none)).status, 0) << args[1];
    run_result r = run_confined(argv, confined_run(box_));
    EXPECT_EQ(r.status, 1) << args[1] << " " << r.tail;
  }
  EXPECT_FALSE(frl::testing::exists(beside));
  EXPECT_EQ(read_file(d_ / "decoy.txt"), "host secret\n");
  EXPECT_EQ(read_file(d_ / "work" / "out.txt"), "escaped");
}

// What one worker's programs share, its network namespace and the system's directories kept
// open, refuses what a new namespace and rules refused, to the first program and to the last.
TEST_F(sandbox_test, a_kept_network_namespace_and_kept_rules_refuse_as_new_ones_do) {
  listener l;
  ASSERT_GT(l.port, 0);
  abstract_listener u;
  ASSERT_TRUE(u.ok);
  std::unique_ptr<network_namespace> kept = box_.make_network();
  if (getuid() == 0) {
    ASSERT_TRUE(kept) << "root may make a network namespace";
  }
  const std::vector<std::vector<std::string>> escapes = {
      {"read", (d_ / "decoy.txt").string()},
      {"write", (d_ / "in" / "beside.txt").string()},
      {"connect", std::to_string(l.port)},
      {"unix", u.name},
  };
  run_options o = confined_run(box_);
  o.policy.net = kept.get();
  for (int round = 0; round < 3; ++round) {
    for (const auto& args : escapes) {
      std::vector<std::string> argv{hostile()};
      argv.insert(argv.end(), args.begin(), args.end());
      run_result r = run_confined(argv, o);
      EXPECT_EQ(r.status, 1) << args[0] << " in round " << round << ": " << r.tail;
    }
    // Between them the programs work: one writes in the work directory.
    EXPECT_EQ(run_confined({hostile(), "write", (d_ / "work" / "out.txt").string()}, o).status, 0);
  }
  EXPECT_FALSE(frl::testing::exists(d_ / "in" / "beside.txt"));
  if (!kept) return;
  // A kept namespace has its downed loopback as a new one has: no interface to leave by.
  run_result links = run_confined({"cat", "/proc/net/dev"}, o);
  EXPECT_EQ(links.tail.find("eth"), std::string::npos) << links.tail;
  EXPECT_NE(links.tail.find("lo:"), std::string::npos) << links.tail;
}

// Of the named unix sockets only the one the policy names can be reached: not its neighbour,
// not one beneath a directory it may read or write, and naming a directory allows nothing.
TEST_F(sandbox_test, only_the_named_socket_is_reached) {
  if (!box_.support().unix_sockets)
    GTEST_SKIP() << "this kernel's Landlock does not rule unix sockets by path ("
                 << box_.support().describe() << "): every named socket is reachable";
  const fs::path daemon = d_ / "run" / "daemon.sock";
  const fs::path beside = d_ / "run" / "other.sock";
  const fs::path in_work = d_ / "work" / "made.sock";
  const fs::path in_read = d_ / "in" / "dir" / "read.sock";
  const fs::path in_dir = d_ / "sockets" / "any.sock";
  named_listener a(daemon), b(beside), c(in_work), e(in_read), f(in_dir);
  ASSERT_TRUE(a.ok && b.ok && c.ok && e.ok && f.ok);
  run_options o = confined_run(box_);
  o.policy.read.push_back((d_ / "in" / "dir").string());
  o.policy.sockets = {daemon.string(), (d_ / "sockets").string()};
  for (const fs::path& p : {daemon, beside, in_work, in_read, in_dir}) {
    const int allowed = p == daemon ? 0 : 1;
    EXPECT_EQ(run_confined({hostile(), "socket", p.string()}, confined_run(box_)).status, 1) << p;
    run_result r = run_confined({hostile(), "socket", p.string()}, o);
    EXPECT_EQ(r.status, allowed) << p << " " << r.tail;
    unconfined_sandbox none;
    EXPECT_EQ(run_confined({hostile(), "socket", p.string()}, confined_run(none)).status, 0) << p;
  }
}

TEST_F(sandbox_test, the_kernel_offers_what_support_tells) {
  sandbox_support s = box_.support();
  // rfind from position 0 can match only at the start, so this is a prefix test. What follows the
  // number depends on the host.
  EXPECT_EQ(s.describe().rfind("Landlock ABI " + std::to_string(s.landlock_abi), 0), 0u)
      << s.describe();
  EXPECT_EQ(s.tcp_rules, s.landlock_abi >= 4);
  EXPECT_EQ(s.scopes, s.landlock_abi >= 6);
  EXPECT_EQ(sandbox_support{}.describe(), "none");
  EXPECT_EQ(unconfined_sandbox().prepare({}), nullptr);
  for (const auto& p : system_read_paths()) EXPECT_TRUE(fs::exists(p)) << p;
}

// A program stops another process of its user unconfined, but confined it may signal only its own
// job; and a datagram leaves it only unconfined.
TEST_F(sandbox_test, signals_reach_only_its_own_job_and_no_datagram_leaves) {
  if (!box_.support().scopes) GTEST_SKIP() << "this kernel's Landlock scopes no signals";
  pid_t victim = fork();
  if (victim == 0)
    for (;;) pause();
  ASSERT_GT(victim, 0);
  unconfined_sandbox none;
  const std::vector<std::string> stop = {hostile(), "signal", std::to_string(victim)};
  EXPECT_EQ(run_confined(stop, confined_run(none)).status, 0);
  kill(victim, SIGCONT);
  run_result r = run_confined(stop, confined_run(box_));
  EXPECT_EQ(r.status, 1) << r.tail;
  EXPECT_NE(r.tail.find("Operation not permitted"), std::string::npos) << r.tail;
  // Within its job it signals as ever: a shell ends the child it started.
  r = run_confined({"sh", "-c", "sleep 30 & kill $!; wait $!; echo $?"}, confined_run(box_));
  EXPECT_TRUE(r.tail.ends_with("143\n")) << r.tail;
  kill(victim, SIGKILL);
  waitpid(victim, nullptr, 0);

  if (!box_.support().net_namespace) return;  // not root: Landlock handles no UDP
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(getsockname(udp, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::vector<std::string> send = {hostile(), "udp", std::to_string(ntohs(addr.sin_port))};
  char got[16];
  EXPECT_EQ(run_confined(send, confined_run(none)).status, 0);
  EXPECT_EQ(recv(udp, got, sizeof got, 0), 7);
  r = run_confined(send, confined_run(box_));
  EXPECT_EQ(r.status, 1) << r.tail;
  EXPECT_EQ(recv(udp, got, sizeof got, 0), -1);
  close(udp);
}

// Each shipped archiver packs and unpacks under the confinement frl gives it, and the scanner
// scans: the system paths are enough for them.
TEST_F(sandbox_test, the_shipped_archivers_and_the_scanner_work_confined) {
  const fs::path work = d_ / "work";
  const fs::path in = d_ / "in";
  struct {
    std::string type;
    std::vector<std::string> pack;    // run in L0W; the archive is ../L0H/A.type
    std::vector<std::string> unpack;  // run in L1W; the archive is in the upload directory
  } cases[] = {
      {"ZIP",
       {"zip", "-q", "-r", "../L0H/A.ZIP", "ONE.TXT", "TWO.BIN"},
       {"unzip", "-qq", "-o", "UP", "-d", "."}},
      {"ARJ",
       {"arj", "a", "-r", "-y", "../L0H/A.ARJ", "ONE.TXT", "TWO.BIN"},
       {"arj", "x", "-y", "UP", "./"}},
      {"LZH",
       {"lha", "aq", "../L0H/A.LZH", "ONE.TXT", "TWO.BIN"},
       {"7z", "x", "-y", "-bso0", "-bsp0", "-o.", "UP"}},
      {"7Z",
       {"7z", "a", "-t7z", "-y", "-bso0", "-bsp0", "../L0H/A.7Z", "ONE.TXT", "TWO.BIN"},
       {"7z", "x", "-y", "-bso0", "-bsp0", "-o.", "UP"}},
      {"ARC", {"arc", "a", "../L0H/A.ARC", "ONE.TXT", "TWO.BIN"}, {"arc", "xo", "UP"}},
  };
  std::string binary;
  // 7 and 256 share no factor, so the 3000 bytes run through all 256 values, zero, CR and LF among
  // them: i = 36 gives 252, i = 37 gives 3. An archiver that treated the file as text would change
  // it.
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7 % 256);
  for (const auto& c : cases) {
    // Both programs are looked up because they may differ: LZH is packed by lha and unpacked by
    // 7z. A missing one fails the test, but the remaining types still run.
    if (!find_program(c.pack[0]) || !find_program(c.unpack[0])) {
      ADD_FAILURE() << c.pack[0] << " or " << c.unpack[0] << " is not installed";
      continue;
    }
    fs::remove_all(work / "L0W");
    fs::remove_all(work / "L0H");
    fs::remove_all(work / "L1W");
    fs::create_directories(work / "L0H");
    fs::create_directories(work / "L1W");
    write_file(work / "L0W" / "ONE.TXT", "one\r\n");
    write_file(work / "L0W" / "TWO.BIN", binary);
    const fs::path upload = in / ("A." + c.type);

    run_options o = confined_run(box_);
    o.cwd = (work / "L0W").string();
    run_result packed = run_confined(c.pack, o);
    ASSERT_EQ(packed.status, 0) << c.type << ": " << packed.tail;
    // The test copies the archive itself, as the packing program may not write to the upload
    // directory. The copy must exist before the next run, because a policy path that is not there
    // gets no rule.
    fs::copy_file(work / "L0H" / ("A." + c.type), upload, fs::copy_options::overwrite_existing);

    o.policy.read.push_back(upload.string());
    o.policy.list.push_back(in.string());
    o.cwd = (work / "L1W").string();
    std::vector<std::string> unpack = c.unpack;
    for (auto& w : unpack) {
      if (w == "UP") w = upload.string();
      if (w == "-oUP") w = "-o" + upload.string();
    }
    run_result unpacked = run_confined(unpack, o);
    ASSERT_EQ(unpacked.status, 0) << c.type << ": " << unpacked.tail;
    EXPECT_EQ(read_file(work / "L1W" / "ONE.TXT"), "one\r\n") << c.type;
    EXPECT_EQ(read_file(work / "L1W" / "TWO.BIN"), binary) << c.type;
    // The two entries are upload.txt from SetUp and this archive. Removing the archive afterwards
    // keeps the count at 2 for the next type.
    EXPECT_EQ(frl::testing::list_dir(in).size(), 2u) << c.type << ": nothing beside the upload";
    fs::remove(upload);
  }

  // The scanner adapter with a signature of the test's own.
  write_file(work / "SCANME" / "SAMPLE.TXT", "a harmless sample\n");
  write_file(work / "CLEAN" / "OTHER.TXT", "nothing\n");
  run_result sig =
      run_confined({"sigtool", "--md5", (work / "SCANME" / "SAMPLE.TXT").string()}, {});
  ASSERT_EQ(sig.status, 0) << sig.tail;
  // sigtool prints a line already in the hash database format, so its output is stored as it is.
  // It matches content and size, hence SAMPLE.TXT is found and OTHER.TXT is not.
  write_file(in / "TEST.HDB", sig.tail);
  run_options o = confined_run(box_);
  o.policy.read.push_back((in / "TEST.HDB").string());
  o.env.push_back("FRL_SCAN_DB=" + (in / "TEST.HDB").string());
  const std::string scan = (source_dir() / "scripts" / "SCAN").string();
  o.policy.read.push_back(scan);
  run_result found = run_confined({scan, "/NOMEM", (work / "SCANME").string()}, o);
  EXPECT_EQ(found.status, 1) << found.tail;
  // The second scan gives the first its meaning: a script that merely failed with status 1 under
  // confinement would fail here.
  run_result clean = run_confined({scan, "/NOMEM", (work / "CLEAN").string()}, o);
  EXPECT_EQ(clean.status, 0) << clean.tail;
}

}  // namespace
}  // namespace frl::platform

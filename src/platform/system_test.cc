#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "testing/test_support.h"

namespace frl::platform {
namespace {

namespace fs = std::filesystem;
using frl::testing::scratch_dir;

// A unix stream socket bound at `path`, listening or not.
struct bound_socket {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  bound_socket(const fs::path& path, bool listening) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    if (listening) {
      EXPECT_EQ(listen(fd, 4), 0);
    }
  }
  ~bound_socket() { close(fd); }
};

TEST(system, a_unix_socket_accepts_only_while_something_listens_on_it) {
  scratch_dir d;
  bound_socket live(d / "live.sock", true);
  { bound_socket gone(d / "stale.sock", true); }  // its listener closed, the file left
  bound_socket unlistened(d / "bound.sock", false);
  frl::testing::write_file(d / "plain", "not a socket");
  EXPECT_TRUE(unix_socket_accepts((d / "live.sock").string()));
  for (const char* name : {"stale.sock", "bound.sock", "plain", "missing.sock"})
    EXPECT_FALSE(unix_socket_accepts((d / name).string())) << name;
  EXPECT_FALSE(unix_socket_accepts(""));
  EXPECT_FALSE(unix_socket_accepts("/" + std::string(200, 'x')));  // longer than an address holds
}

TEST(system, the_kernel_tells_the_available_memory) {
  std::optional<std::uint64_t> m = available_memory();
  if (!fs::exists("/proc/meminfo")) GTEST_SKIP() << "no /proc/meminfo on this host";
  ASSERT_TRUE(m.has_value());
  EXPECT_GT(*m, 16u << 20);  // a machine that runs these tests has more than 16 MiB free
}

}  // namespace
}  // namespace frl::platform

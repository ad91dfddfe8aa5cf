/*
 * Checks the two decisions behind the worker limit: the arithmetic, through a table of memory
 * sizes, and the choice of the daemon, by asking a processor about a Unix socket this test itself
 * listens on.
 */
#include "processor/scanner_memory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "processor/processor_test_support.h"

namespace frl {
namespace {

// Written out apart from memory_per_scan, so a change to that constant makes the table below fail.
constexpr std::uint64_t gib = std::uint64_t{1} << 30;

TEST(scanner_memory, the_workers_are_as_many_scans_as_the_memory_holds) {
  struct {
    int wanted;
    std::optional<std::uint64_t> available;
    // The quotient rounds down, so one byte short of 4 GiB holds 3 scans; half a GiB gives 0,
    // which the clamp raises to 1.
    int held;
  } cases[] = {
      {15, std::nullopt, 15},  // not known: as asked
      {15, 100 * gib, 15},     // more than enough
      {15, 4 * gib, 4},
      {4, 4 * gib, 4},
      {4, 4 * gib - 1, 3},
      {15, gib / 2, 1},  // always one
      {15, 0, 1},
      {1, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(workers_memory_holds(c.wanted, c.available), c.held)
        << c.wanted << " " << (c.available ? std::to_string(*c.available) : "unknown");
}

TEST(scanner_memory, the_daemon_scans_when_it_listens_and_no_database_of_its_own_is_named) {
  testing::scratch_dir d;
  const std::string live = (d / "clamd.ctl").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, live.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // No accept follows: the kernel queues a connection to a listening socket by itself, so no
  // server thread is needed.
  ASSERT_EQ(::listen(fd, 4), 0);
  struct {
    std::string socket;
    // A non-empty value decides before the socket is tried; the file it names is never created
    // here.
    std::optional<std::string> db;
    bool daemon;
  } cases[] = {
      {live, std::nullopt, true},
      {live, "", true},  // empty, as unset
      {live, (d / "TEST.HDB").string(), false},
      {(d / "none.ctl").string(), std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    testing::env_var db("FRL_SCAN_DB", c.db);
    testing::processor_harness h;
    ASSERT_TRUE(set_field_text(h.p.ext.scan_socket, c.socket));
    EXPECT_EQ(h.p.scans_by_daemon(), c.daemon) << c.socket << " " << c.db.value_or("(unset)");
  }
  ::close(fd);
}

}  // namespace
}  // namespace frl

// Uploads still arriving, through whole frl runs: an upload another process holds open for
// writing, or one modified within the settle time, is left with its line for a later run and
// counted as skipped; the next run, once it is complete, takes it up.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// A descriptor open for writing on a file for the life of the object, as a transfer in progress.
class writer {
 public:
  explicit writer(const fs::path& p) : fd_(::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << p;
  }
  ~writer() { close(); }
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(frl_arriving, an_upload_still_arriving_is_left_with_its_line_for_a_later_run) {
  const std::string lines = "PART.ZIP  Arriving\r\nDONE.ZIP  Complete\r\n";
  struct {
    const char* what;
    int bbs_mode, move_mode;
    bool held_open;  // else: modified just now, with a settle time of an hour
    const char* logged;
  } cases[] = {
      {"held open, moving with a list", 1, 1, true,
       " - Still being written, left for a later run **"},
      {"held open, in place with a list", 1, 0, true,
       " - Still being written, left for a later run **"},
      {"held open, directory mode", 0, 1, true, " - Still being written, left for a later run **"},
      {"within the settle time", 1, 1, false,
       " ago, within the settle time; left for a later run **"},  // 0 seconds, 1 second, ...
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_area a;
    std::vector<std::string> settings = {"bbs_mode=" + std::to_string(c.bbs_mode),
                                         "move_mode=" + std::to_string(c.move_mode),
                                         "convert_mode=1",
                                         "scan_mode=0",
                                         "logo_mode=0",
                                         "skip_mode=0",
                                         "dupe_check=0"};  // the uploads hold the same bytes
    if (!c.held_open) settings.push_back("settle_time=3600");
    a.configure(settings);
    a.stage("u/A.TXT", "a\r\n");
    a.pack({"zip", "-q", (a / "NEW" / "PART.ZIP").string(), "A.TXT"}, "u");
    a.pack({"zip", "-q", (a / "NEW" / "DONE.ZIP").string(), "A.TXT"}, "u");
    set_mtime(a / "NEW" / "DONE.ZIP", 2020, 1, 2, 3, 4, 6);  // settled long ago
    if (c.held_open) set_mtime(a / "NEW" / "PART.ZIP", 2020, 1, 2, 3, 4, 6);
    if (c.bbs_mode) write_file(a / "NEW" / "FILES.BBS", lines);
    const std::string part = read_file(a / "NEW" / "PART.ZIP");

    auto w = std::make_unique<writer>(a / "NEW" / "PART.ZIP");
    if (!c.held_open) w->close();
    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    const std::string log = a.log();
    EXPECT_EQ(log.rfind("** Ferrolith says - PART.ZIP - ", 0), 0u) << log;
    EXPECT_NE(log.find(std::string(c.logged) + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(r.out.find("1 processed, 1 converted, 0 failed, 0 missing, 1 skipped"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(a / "NEW" / "PART.ZIP"), part);
    EXPECT_TRUE(list_dir(a / "BAD").empty());
    const fs::path done = c.move_mode ? a / "DEST" : a / "NEW";
    EXPECT_TRUE(fs::exists(done / "DONE.ARJ"));
    if (c.bbs_mode) {
      const std::string kept =
          c.move_mode ? "PART.ZIP  Arriving\r\n" : "PART.ZIP  Arriving\r\nDONE.ARJ  Complete\r\n";
      EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), kept);
    }

    // Complete now: the next run takes it up.
    w.reset();
    if (!c.held_open) set_mtime(a / "NEW" / "PART.ZIP", 2020, 1, 2, 3, 4, 6);
    r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(done / "PART.ARJ")) << r.out;
    EXPECT_FALSE(fs::exists(a / "NEW" / "PART.ZIP"));
  }
}

}  // namespace
}  // namespace frl::testing

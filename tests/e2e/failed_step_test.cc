// A later step of a delivery that fails must find the earlier ones undoable: the upload converted
// in place stays until the rebuilt FILES.BBS has replaced the old one, and the source FILES.DIL
// record stays until the destination index holds it. The failure is made real with a bind
// mount: FILES.BBS as a mount point cannot be renamed over, and /dev/full mounted on the
// destination FILES.DIL takes the open but no write. Mounting needs root: without it the test is
// skipped with a message.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "file_area.h"

namespace frl::testing {
namespace {

class bind_mount {
 public:
  bind_mount(const fs::path& from, const fs::path& onto) : onto_(onto) {
    mounted_ = run({"mount", "--bind", from.string(), onto.string()}, "/").status == 0;
  }
  ~bind_mount() {
    if (mounted_) run({"umount", onto_.string()}, "/");
  }
  bind_mount(const bind_mount&) = delete;
  bind_mount& operator=(const bind_mount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path onto_;
  bool mounted_ = false;
};

TEST(failed_step, an_in_place_upload_stays_while_the_rebuilt_list_cannot_replace_the_old) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root; not run";
  file_area a;
  a.configure(
      {"bbs_mode=1", "move_mode=0", "destin_dir=", "convert_mode=0", "scan_mode=0", "logo_mode=0"});
  a.stage("arj/NOTE.TXT", "note\r\n");
  a.pack({"arj", "a", "-y", "../../NEW/FOO.ARJ", "NOTE.TXT"}, "arj");
  const std::string list = "FOO.ARJ    an arj\r\n";
  write_file(a / "NEW" / "FILES.BBS", list);
  const std::string upload = read_file(a / "NEW" / "FOO.ARJ");
  {
    bind_mount pinned(a / "NEW" / "FILES.BBS", a / "NEW" / "FILES.BBS");
    ASSERT_TRUE(pinned.mounted());
    run_result r = a.frl();
    EXPECT_EQ(r.status, 0) << r.out;
  }
  EXPECT_NE(a.log().find("FILES.BBS could not be rewritten; FILES.BAK holds the list"),
            std::string::npos)
      << a.log();
  // The old list still names the upload, which is there as it was; its unlisted result is gone.
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), list);
  EXPECT_EQ(read_file(a / "NEW" / "FOO.ARJ"), upload);
  EXPECT_EQ(list_dir(a / "NEW"), (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "FOO.ARJ"}));
  // The next run delivers it.
  run_result again = a.frl();
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "FOO.ZIP    an arj\r\n");
  EXPECT_EQ(list_dir(a / "NEW"), (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "FOO.ZIP"}));
}

TEST(failed_step, a_source_record_stays_while_the_destination_index_cannot_take_it) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root; not run";
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0"});
  write_file(a / "NEW" / "NOTE.TXT", "note\r\n");
  write_file(a / "NEW" / "FILES.BBS", "NOTE.TXT   a note\r\n");
  std::string rec(51, '\0');
  rec.replace(0, 4, "NOTE");
  rec.replace(9, 3, "Ada");
  rec[49] = 4;
  write_file(a / "NEW" / "FILES.DIL", rec);
  write_file(a / "DEST" / "FILES.DIL", "");
  {
    bind_mount full("/dev/full", a / "DEST" / "FILES.DIL");
    ASSERT_TRUE(full.mounted());
    run_result r = a.frl();
    EXPECT_EQ(r.status, 0) << r.out;
  }
  EXPECT_NE(a.log().find("** Ferrolith says - NOTE.TXT - FILES.DIL not updated, cannot write"),
            std::string::npos)
      << a.log();
  EXPECT_EQ(read_file(a / "NEW" / "FILES.DIL"), rec);  // the record, live, where it was
}

}  // namespace
}  // namespace frl::testing

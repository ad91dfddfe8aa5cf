// The BBS's own files through a whole frl run: FILES.BBS, FILES.BAK, FILES.DIL and DIL.BAK,
// owned by the BBS's user, keep their owner, group and mode when frl rewrites them, run by root
// or by a user of the BBS's group (who may not give a file away, and says so in the log); new
// lists in a set-group-ID directory take its group. Changing owners needs root: without it the
// test is skipped with a message.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

constexpr uid_t bbs_user = 4242;
constexpr gid_t bbs_group = 4243;
constexpr uid_t sysop = 4244;  // a user of the BBS's group

struct owned {
  uid_t uid;
  gid_t gid;
  unsigned mode;
  bool operator==(const owned&) const = default;
};

std::ostream& operator<<(std::ostream& o, const owned& w) {
  return o << w.uid << ":" << w.gid << " " << std::oct << w.mode << std::dec;
}

owned owner_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

void give(const fs::path& p, owned w) {
  ASSERT_EQ(::lchown(p.c_str(), w.uid, w.gid), 0) << p;
  ASSERT_EQ(::chmod(p.c_str(), w.mode), 0) << p;
}

std::string dil(const std::string& name) {
  std::string r(51, '\0');
  r.replace(0, name.size(), name);
  r[49] = 1;
  return r;
}

TEST(bbs_files, keep_their_owner_group_and_mode_when_frl_replaces_them) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root; not run";
  struct {
    const char* what;
    bool as_root;
  } cases[] = {{"run by root", true}, {"run by a user of the BBS's group", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0",
                 "skip_mode=0"});
    write_file(a / "NEW" / "A.TXT", "a");
    write_file(a / "NEW" / "FILES.BBS", "A.TXT  text\r\n");
    write_file(a / "NEW" / "FILES.BAK", "an older backup\r\n");
    // A's record moves, so the index is compacted: FILES.DIL and DIL.BAK are both replaced.
    write_file(a / "NEW" / "FILES.DIL", dil("OTHER") + dil("A"));
    write_file(a / "NEW" / "DIL.BAK", "an older backup");
    const owned list{bbs_user, bbs_group, 0664}, index{bbs_user, bbs_group, 0660};
    const owned area_dir{bbs_user, bbs_group, 02775};  // new files take the group
    give(a / "NEW", area_dir);
    give(a / "DEST", area_dir);
    give(a / "NEW" / "FILES.BBS", list);
    for (const char* f : {"FILES.BAK", "FILES.DIL", "DIL.BAK"}) give(a / "NEW" / f, index);
    give(a / "NEW" / "A.TXT", list);
    if (!c.as_root) {
      // Everything else of the area is the sysop's.
      give(a.dir.path(), {sysop, sysop, 0755});
      for (const char* d : {"BAD", "WORK"}) give(a / d, {sysop, sysop, 0755});
    }

    run_result r =
        c.as_root
            ? a.frl()
            : run({"setpriv", "--reuid=" + std::to_string(sysop),
                   "--regid=" + std::to_string(sysop), "--groups=" + std::to_string(bbs_group),
                   "--", (build_dir() / "frl").string()},
                  a.dir.path(), a.env);
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    ASSERT_EQ(read_file(a / "NEW" / "FILES.DIL"), dil("OTHER"));
    ASSERT_EQ(read_file(a / "DEST" / "FILES.BBS"), "A.TXT  text\r\n");

    // The backup is rewritten in place; the others are new files renamed over the old ones.
    EXPECT_EQ(owner_of(a / "NEW" / "FILES.BAK"), index);
    const uid_t replaced_by = c.as_root ? bbs_user : sysop;
    EXPECT_EQ(owner_of(a / "NEW" / "FILES.BBS"), (owned{replaced_by, bbs_group, 0664}));
    for (const char* f : {"FILES.DIL", "DIL.BAK"})
      EXPECT_EQ(owner_of(a / "NEW" / f), (owned{replaced_by, bbs_group, 0660})) << f;
    for (const char* f : {"FILES.BBS", "FILES.DIL"})
      EXPECT_EQ(owner_of(a / "DEST" / f).gid, bbs_group) << f;

    const std::string log = a.log();
    for (const char* f : {"NEW\\FILES.BBS", "NEW\\FILES.DIL", "NEW\\DIL.BAK"}) {
      const std::string line = "** Ferrolith says - D:\\" + std::string(f) +
                               " replaced; this user may not give it its old owner **\r\n";
      EXPECT_EQ(log.find(line) != std::string::npos, !c.as_root) << f << "\n" << log;
    }
  }
}

}  // namespace
}  // namespace frl::testing

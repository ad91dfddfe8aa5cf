// The BBS keeps writing FILES.BBS while frl runs: an upload that arrives during a pass gets its
// line appended to the list, which the pass then rebuilds. The line must survive the rebuild
// (for the next run to take up the upload); a list that someone changed in any other way is left
// as it is.
#include <gtest/gtest.h>

#include <string>

#include "file_area.h"

namespace frl::testing {
namespace {

TEST(list_during_run, lines_added_during_the_pass_are_kept) {
  const std::string list = "FOO.ZIP  Foo\r\nNOTE.TXT  A note\r\n";
  const std::string late = "LATE.ZIP  arrived during the run\r\n";
  struct {
    int move_mode;
    const char* action;  // run just before the first archiver starts
    std::string source_after;
    const char* logged;
  } cases[] = {
      {1, "printf 'LATE.ZIP  arrived during the run\\r\\n' >> NEW/FILES.BBS", late,
       "** Ferrolith says FILES.BBS grew during the pass; its new lines are kept **"},
      {0, "printf 'LATE.ZIP  arrived during the run\\r\\n' >> NEW/FILES.BBS",
       "FOO.ZIP  Foo\r\nNOTE.TXT  A note\r\n" + late,
       "** Ferrolith says FILES.BBS grew during the pass; its new lines are kept **"},
      {0, "printf 'EDITED.ZIP  by the sysop\\r\\n' > NEW/FILES.BBS", "EDITED.ZIP  by the sysop\r\n",
       "** Ferrolith says FILES.BBS changed during the pass; left as it is **"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=" + std::to_string(c.move_mode),
                 c.move_mode ? "destin_dir=D:\\DEST" : "destin_dir=", "convert_mode=10",
                 // The BBS that edits the list stands outside frl's confinement: shimhost plays
                 // it, when the stand-in asks.
                 "scan_mode=0", "dupe_check=0"});
    a.stage("foo/A.TXT", "a");
    a.pack({"zip", "-q", "../../NEW/FOO.ZIP", "A.TXT"}, "foo");
    write_file(a / "NEW" / "NOTE.TXT", "note");
    write_file(a / "NEW" / "LATE.ZIP", "late");
    write_file(a / "NEW" / "FILES.BBS", list);
    // The archiver starts in a level directory: the command names the list by its full path.
    std::string action = c.action;
    action.replace(action.find("NEW/"), 3, (a / "NEW").string());
    run_result r = a.frl({{"FRL_SHIM_BEFORE", action}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), c.source_after);
    EXPECT_NE(a.log().find(c.logged), std::string::npos) << a.log();
    EXPECT_EQ(read_file(a / "NEW" / "LATE.ZIP"), "late");
  }
}

}  // namespace
}  // namespace frl::testing

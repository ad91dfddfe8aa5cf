// Uploads named FILES.BAK and DIL.BAK, the names of the backups frl writes of FILES.BBS and
// FILES.DIL: listed, each goes to the bad files with its line, under a name free there, before a
// backup is written over it; and a run killed at any sync on the way leaves the next run to end
// with the upload kept once, its line once, and the backup never taken for an upload.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

const std::string backup_upload = "the caller's FILES.BAK\r\n";
const std::string index_upload = "the caller's DIL.BAK\r\n";
const std::string list =
    "files.bak  A list of mine\r\n  its second line\r\n"
    "NOTE.TXT  A note\r\nDIL.BAK  An index of mine\r\n";

std::string dil_record(const std::string& name) {
  std::string rec(51, '\0');
  rec.replace(0, name.size(), name);
  rec.replace(9, 3, "Ada");
  return rec;
}

void upload_own_names(file_area& a) {
  write_file(a / "NEW" / "FILES.BAK", backup_upload);
  write_file(a / "NEW" / "DIL.BAK", index_upload);
  write_file(a / "NEW" / "NOTE.TXT", "a note\r\n");
  write_file(a / "NEW" / "FILES.BBS", list);
  // With an index the run writes DIL.BAK at its end.
  write_file(a / "NEW" / "FILES.DIL", dil_record("NOTE"));
}

TEST(own_named_uploads, go_to_the_bad_files_before_a_backup_is_written) {
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move mode" : "in place");
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=" + std::to_string(move), "convert_mode=10",
                 "scan_mode=1", "logo_mode=0", "skip_mode=0"});
    upload_own_names(a);
    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(read_file(a / "BAD" / "FILES.B01"), backup_upload);
    EXPECT_EQ(read_file(a / "BAD" / "DIL.B01"), index_upload);
    // Moving, the continuation line goes with its file; in place it keeps its place.
    EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), std::string("FILES.B01  A list of mine\r\n") +
                                                      (move ? "  its second line\r\n" : "") +
                                                      "DIL.B01  An index of mine\r\n");
    EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"),
              move ? "" : "  its second line\r\nNOTE.TXT  A note\r\n");
    // The backups are the program's own again.
    EXPECT_EQ(read_file(a / "NEW" / "FILES.BAK"), list);
    EXPECT_TRUE(fs::exists(a / "NEW" / "DIL.BAK"));
    EXPECT_NE(read_file(a / "NEW" / "DIL.BAK"), index_upload);
    const std::string log = a.log();
    for (const std::string said : {
             "** Ferrolith says - FILES.BAK - Bears the name of a backup of Ferrolith's own; sent "
             "to the bad files **\r\n"
             "    Cause: FILES.BAK is the name of the copy of FILES.BBS that every pass writes, "
             "which would replace the upload\r\n",
             "** Ferrolith says - FILES.BAK - FILES.BAK is a name of Ferrolith's own, sent to "
             "D:\\BAD as FILES.B01 **\r\n",
             "** Ferrolith says - DIL.BAK - DIL.BAK is a name of Ferrolith's own, sent to D:\\BAD "
             "as DIL.B01 **\r\n",
         })
      EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    EXPECT_EQ(log.find("not taken as an upload"), std::string::npos) << log;
    EXPECT_NE(r.out.find("1 processed, 0 converted, 2 failed"), std::string::npos) << r.out;

    // The next run takes its own backups for nothing but backups.
    r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(list_dir(a / "BAD"), (std::vector<std::string>{"DIL.B01", "FILES.B01", "FILES.BBS"}));
  }
}

// Killed at each sync of a run, in turn, and run again: the caller's files end in the bad files
// once each, with one line each, and nothing else goes there.
TEST(own_named_uploads, a_run_killed_at_any_sync_loses_and_doubles_nothing) {
  long killed = 0;
  for (int move : {0, 1}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE((move ? "move mode, killed at sync " : "in place, killed at sync ") +
                   std::to_string(n));
      file_area a;
      a.configure({"bbs_mode=1", "move_mode=" + std::to_string(move), "convert_mode=10",
                   "scan_mode=0", "logo_mode=0", "skip_mode=0"});
      upload_own_names(a);
      std::map<std::string, std::string> env = a.env;
      env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot work under strace
      run_result r = run(
          {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
           "inject=fsync:signal=KILL:when=" + std::to_string(n), (build_dir() / "frl").string()},
          a.dir.path(), env);
      const bool was_killed = r.status != 0;
      r = a.frl();
      ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
      EXPECT_EQ(read_file(a / "BAD" / "FILES.B01"), backup_upload);
      EXPECT_EQ(read_file(a / "BAD" / "DIL.B01"), index_upload);
      EXPECT_EQ(list_dir(a / "BAD"),
                (std::vector<std::string>{"DIL.B01", "FILES.B01", "FILES.BBS"}));
      EXPECT_EQ(a.listed("BAD"), (std::multiset<std::string>{"DIL.B01", "FILES.B01"}));
      EXPECT_EQ(a.listed("NEW").count("FILES.BAK") + a.listed("NEW").count("DIL.BAK"), 0u);
      EXPECT_EQ(a.listed(move ? "DEST" : "NEW"), std::multiset<std::string>{"NOTE.TXT"});
      if (!was_killed) break;
      ++killed;
    }
  }
  std::cout << "killed at " << killed << " syncs\n";
  EXPECT_GT(killed, 4);
}

}  // namespace
}  // namespace frl::testing

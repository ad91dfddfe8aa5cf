// The replay of a journal of deliveries that a killed run left, from journals written by hand:
// a delivery whose line stands in its list, as a line of its own, is finished (its index record
// follows, its upload goes); one whose line is not there is undone, and what it placed goes only
// when it is still the very file the journal names. Each upload then ends in one place, with one
// line and one index record.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

std::string dil(const std::string& name, const std::string& uploader) {
  std::string r(51, '\0');
  r.replace(0, name.size(), name);
  r.replace(9, uploader.size(), uploader);
  r[49] = 1;
  return r;
}

std::vector<std::string> live_records(const fs::path& index) {
  std::vector<std::string> out;
  std::string bytes = read_file(index);
  for (std::size_t at = 0; at + 51 <= bytes.size(); at += 51)
    if (bytes[at] != '\0' && bytes[at] != ' ') out.push_back(bytes.substr(at, 51));
  return out;
}

std::string inode_record(const fs::path& p, long shift = 0) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino + shift);
}

const std::string note = "a note\r\n";
const std::string line = "NOTE.TXT   a note";

TEST(journal_replay, finishes_what_reached_its_list_and_undoes_only_its_own) {
  struct {
    const char* what;
    std::string dest_list;  // DEST/FILES.BBS as the killed run left it
    bool listed;            // the journal has the line's record
    bool ours;              // DEST/NOTE.TXT is the file the journal placed
    // After the replay and the pass:
    std::string dest_list_after;
    bool in_dest;  // the upload's bytes in DEST/NOTE.TXT, else the sysop's file stays there
    std::string log;
  } cases[] = {
      {"its line reached the list", line + "\r\n", true, true, line + "\r\n", true,
       "** Ferrolith says - NOTE.TXT - Delivery of an interrupted run finished **\r\n"},
      // The line stands in the list only inside another upload's line.
      {"its line only inside another line", "OLD" + line + "\r\n", true, true,
       "OLD" + line + "\r\n" + line + "\r\n", true,
       "** Ferrolith says - NOTE.TXT - Delivery of an interrupted run undone **\r\n"},
      // Killed before its line: the name in DEST is the sysop's own file, not the one it placed.
      {"a file not its own at its result's name", "", false, false, "", false,
       "** Ferrolith says - NOTE.TXT - NOTE.TXT is taken in D:\\DEST, sent to the bad files "
       "**\r\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0"});
    write_file(a / "NEW" / "NOTE.TXT", note);
    write_file(a / "NEW" / "FILES.BBS", line + "\r\n");
    write_file(a / "NEW" / "FILES.DIL", dil("NOTE", "Ada") + dil("OTHER", "Bo"));
    const std::string sysops = "the sysop's own note\r\n";
    write_file(a / "DEST" / "NOTE.TXT", k.ours ? note : sysops);
    if (!k.dest_list.empty()) write_file(a / "DEST" / "FILES.BBS", k.dest_list);
    std::string journal = "FRL-JOURNAL 1\nP\t1\tD:\\NEW\\NOTE.TXT\tD:\\DEST\\NOTE.TXT\t" +
                          inode_record(a / "DEST" / "NOTE.TXT", k.ours ? 0 : 1) + "\n";
    if (k.listed) journal += "L\t1\tD:\\DEST\\FILES.BBS\t0\t" + line + "%0A\t1\n";
    write_file(a / "WORK" / ".FRL-JOURNAL", journal);

    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(a.log().find(k.log), std::string::npos) << a.log();
    EXPECT_EQ(read_file(a / "DEST" / "NOTE.TXT"), k.in_dest ? note : sysops);
    EXPECT_EQ(fs::exists(a / "DEST" / "FILES.BBS") ? read_file(a / "DEST" / "FILES.BBS") : "",
              k.dest_list_after);
    EXPECT_FALSE(fs::exists(a / "NEW" / "NOTE.TXT"));
    EXPECT_EQ(fs::exists(a / "BAD" / "NOTE.TXT"), !k.in_dest);
    // The upload's index record is in one of the two indexes, once: where the upload went.
    const std::vector<std::string> dest = live_records(a / "DEST" / "FILES.DIL");
    const std::vector<std::string> source = live_records(a / "NEW" / "FILES.DIL");
    EXPECT_EQ(std::count(dest.begin(), dest.end(), dil("NOTE", "Ada")), k.in_dest ? 1 : 0);
    EXPECT_EQ(std::count(source.begin(), source.end(), dil("NOTE", "Ada")), k.in_dest ? 0 : 1);
    EXPECT_EQ(std::count(source.begin(), source.end(), dil("OTHER", "Bo")), 1);
    EXPECT_FALSE(fs::exists(a / "WORK" / ".FRL-JOURNAL"));
  }
}

}  // namespace
}  // namespace frl::testing

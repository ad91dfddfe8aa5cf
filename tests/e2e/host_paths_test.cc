// Whole frl runs configured with host paths (/srv/bbs/...) rather than drive letters: what the
// messages name is a path a sysop can paste, and a path stored in capitals (as an editor that
// upper-cases its fields leaves it) still finds the directories and files it stands for.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The area's directories as host paths (in capitals, as an editor that upper-cases its fields
// stores them), the work directory named `work`.
std::vector<std::string> host_dirs(file_area& a, bool capitals = false,
                                   const std::string& work = "WORK") {
  const std::string d = capitals ? upper(a.dir.str()) : a.dir.str();
  return {"source_dir=" + d + "/NEW", "destin_dir=" + d + "/DEST", "bad_dir=" + d + "/BAD",
          "work_dir=" + d + "/" + work, "log_dir=" + d + "/FRL.LOG"};
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(host_paths, messages_write_them_with_slashes_and_counts_agree) {
  file_area a;
  const std::string d = a.dir.str();
  a.configure(with(host_dirs(a), {"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0",
                                  "logo_mode=0", "dupe_check=1"}));
  run_result r = run({(build_dir() / "frl").string(), "--dupes-rebuild"}, a.dir.path(), a.env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("** Ferrolith says Duplicate database " + d +
                       "/WORK/FRLDUPES.DB rebuilt: 0 files in 1 area **\n"),
            std::string::npos)
      << r.out;

  // No FILES.BBS: the cause names the path as it is.
  r = a.frl();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("    Cause: " + d + "/NEW/FILES.BBS: No such file or directory\n"),
            std::string::npos)
      << r.out;
}

TEST(host_paths, stored_in_capitals_find_the_directory_and_the_logo) {
  // The work directory is "work", beside a stray file "WORK", and the settings name it in
  // capitals; the logo is "logo.txt", beside a stray "LOGO.TXT", and named as it is.
  file_area a;
  const std::string d = a.dir.str();
  fs::remove(a / "WORK");
  fs::create_directories(a / "work");
  write_file(a / "WORK", "a stray file\r\n");
  write_file(a / "logo.txt", "Our BBS\r\n");
  write_file(a / "LOGO.TXT", "not the logo\r\n");
  a.configure(
      with(host_dirs(a, true), {"bbs_mode=1", "move_mode=1", "convert_mode=0", "scan_mode=0",
                                "logo_mode=1", "logo_dir=" + d + "/logo.txt", "dupe_check=0"}));
  a.stage("zip/HELLO.TXT", "hello\r\n");
  a.pack({"zip", "-q", (a / "NEW" / "HELLO.ZIP").string(), "HELLO.TXT"}, "zip");
  write_file(a / "NEW" / "FILES.BBS", "HELLO.ZIP  a greeting\r\n");
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "HELLO.ZIP  a greeting\r\n");
  const std::string comment = run({"unzip", "-z", (a / "DEST" / "HELLO.ZIP").string()}, "/").out;
  EXPECT_NE(comment.find("Our BBS"), std::string::npos) << comment;
  EXPECT_EQ(read_file(a / "WORK"), "a stray file\r\n");

  // Where no directory has the name, the refusal says what does.
  file_area b;
  write_file(b / "spool", "a file\r\n");
  b.configure(with(host_dirs(b, true, "SPOOL"), {"bbs_mode=1", "move_mode=1"}));
  r = b.frl();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(" FRL Configuration refused: work_dir \"" + upper(b.dir.str()) +
                       "/SPOOL\" is not a directory that exists; found: " + b.dir.str() +
                       "/spool (a file)....\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace frl::testing

// The source FILES.DIL is read once for a whole pass, however many batches of moved files
// blank their records in it: frl keeps what it read in step with its own writes, and only a
// change by someone else makes it read the index again. Read from a trace of the run's reads
// (strace), since the results are the same either way and only the time differs (a pass over
// 10,000 files and 100,000 records took 50 s instead of 7 when every batch reread the index).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

TEST(index_reads, a_pass_reads_the_source_index_once_across_its_batches) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0", "logo_mode=0",
               "dupe_check=0"});
  std::string list, index;
  const int files = 96;  // six batches of deliveries
  for (int i = 0; i < files; ++i) {
    std::string name = "NOTE" + std::to_string(i);
    write_file(a / "NEW" / (name + ".TXT"), "a note\r\n");
    list += name + ".TXT  a note\r\n";
    std::string rec(51, '\0');
    rec.replace(0, name.size(), name);
    index += rec;
  }
  for (int i = 0; i < 20000; ++i) {  // others' records: the bulk of the index
    std::string rec(51, '\0');
    rec.replace(0, 8, "R" + std::to_string(1000000 + i));
    index += rec;
  }
  write_file(a / "NEW" / "FILES.BBS", list);
  write_file(a / "NEW" / "FILES.DIL", index);

  std::map<std::string, std::string> env = a.env;
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot work under strace
  run_result r = run({"strace", "-f", "-y", "-qq", "-o", (a / "SYSCALLS").string(), "-e",
                      "trace=read", (build_dir() / "frl").string()},
                     a.dir.path(), env);
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  ASSERT_EQ(list_dir(a / "DEST").size(), static_cast<std::size_t>(files + 2));  // and the lists

  const std::string source_index = (a / "NEW" / "FILES.DIL").string() + ">";
  std::size_t bytes = 0;
  std::string text = read_file(a / "SYSCALLS");
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::size_t eq = line.rfind(" = ");
    if (line.find("read(") != std::string::npos && line.find(source_index) != std::string::npos &&
        eq != std::string::npos)
      bytes += std::stoul(line.substr(eq + 3));
  }
  // Whole reads by the pass, the backup DIL.BAK and the compaction at the end, and the moved
  // records read back (a buffer each) before they are blanked; a reread for every batch of
  // deliveries would add five more.
  EXPECT_LT(bytes, 5 * index.size()) << bytes << " bytes read of " << index.size();
  EXPECT_GE(bytes, index.size());
}

}  // namespace
}  // namespace frl::testing

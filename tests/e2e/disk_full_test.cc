// A full disk during a whole frl run: a small tmpfs holds the work directory, the destination or
// the source directory and is filled (by faultshim, just before a chosen program starts, or
// before the run) during repacking, during a copy and while the lists are rewritten. The upload
// survives in its place or in the bad-files area, no partial file is left in the destination, no
// list is truncated, and the log says what failed. Mounting needs root: without it the test is
// skipped with a message.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// Files whose names begin with a dot: the temporary names of copies and rebuilt lists.
std::vector<std::string> hidden(const fs::path& dir) {
  std::vector<std::string> out;
  for (const std::string& n : list_dir(dir))
    if (n[0] == '.') out.push_back(n);
  return out;
}

std::string dil_record(const std::string& name) {
  std::string r(51, '\0');
  r.replace(0, name.size(), name);
  r[49] = 1;
  return r;
}

TEST(disk_full, uploads_and_lists_survive_a_full_disk) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root; disk-full cases not run";
  struct {
    const char* what;
    const char* full;      // the directory on the small file system
    const char* fill_for;  // filled just before this program starts; "" before the run
    bool moving;
    int convert_mode;
    const char* logged;
    bool uploads = true;  // false: the list names no file, and an old FILES.BAK holds its room
  } cases[] = {
      {"full while repacking", "WORK", "zip", true, 0,
       "** Ferrolith says - FOO.LZH (deep error, program lost)  Triggered Compression error **"},
      {"full while copying to the destination", "DEST", "zip", true, 0,
       "** Ferrolith says - FOO.LZH - Copy to D:\\DEST failed **"},
      {"full while the lists are rewritten", "NEW", "7z", false, 10,
       "** Ferrolith says FILES.BBS could not be rewritten; FILES.BAK holds the list **"},
      {"full before the run: no backup, nothing done", "NEW", "", false, 10,
       "** Ferrolith says FILES.BAK could not be written, FILES.BBS left as it was **"},
      {"full while the index is compacted", "NEW", "", true, 0,
       "** Ferrolith says - D:\\NEW\\FILES.DIL not compacted, cannot write D:\\NEW\\DIL.BAK **",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_area a;
    small_fs small(a / c.full);
    if (!small.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here; disk-full cases not run";
    a.configure({"bbs_mode=1", c.moving ? "move_mode=1" : "move_mode=0",
                 c.moving ? "destin_dir=D:\\DEST" : "destin_dir=",
                 "convert_mode=" + std::to_string(c.convert_mode), "scan_mode=0", "logo_mode=1"});
    write_file(a / "LOGO.TXT", "logo\r\n");
    // FOO.LZH holds text that compresses well and a member that does not, so that repacking
    // needs room.
    a.stage("foo/README.TXT", std::string(200000, 'r'));
    std::string noise;
    for (unsigned x = 1; noise.size() < 300000; x = x * 1103515245u + 12345u)
      noise += static_cast<char>(x >> 24);
    a.stage("foo/DATA.BIN", noise);
    a.pack({"lha", "aq", "../../NEW/FOO.LZH", "README.TXT", "DATA.BIN"}, "foo");
    write_file(a / "NEW" / "NOTE.TXT", "a note\r\n");
    std::string list = "> Uploads\r\n";
    std::string index = dil_record("OLD") + dil_record("GONE");
    index[51] = '\0';  // blanked: compaction would drop it
    if (c.uploads) {
      for (int i = 0; i < 200; ++i)
        list += "  a long header that takes room in the list, line " + std::to_string(i) + "\r\n";
      list += "FOO.LZH   +---+ Foo\r\nNOTE.TXT  +---+ A note\r\n";
    } else {
      // A short list, and an index longer than the room the rewritten list gives back.
      list += "GONE.ZIP  never uploaded\r\n";
      for (int i = 0; i < 300; ++i) index += dil_record("R" + std::to_string(i));
      fs::remove(a / "NEW" / "FOO.LZH");
      fs::remove(a / "NEW" / "NOTE.TXT");
      write_file(a / "NEW" / "FILES.BAK", list);  // the new backup takes the room of the old one
    }
    write_file(a / "NEW" / "FILES.BBS", list);
    write_file(a / "NEW" / "FILES.DIL", index);
    const std::string upload = read_file(a / "NEW" / "FOO.LZH");

    std::map<std::string, std::string> env;
    std::string filler = (a / c.full / "FILLER").string();
    if (*c.fill_for) {
      env = {{"FRL_SHIM_FILL", filler}, {"FRL_SHIM_FILL_FOR", c.fill_for}};
    } else {
      run_result f = run({"dd", "if=/dev/zero", "of=" + filler, "bs=64k"}, "/");
      (void)f;  // ends with "No space left on device"
    }
    run_result r = a.frl(env);
    ASSERT_TRUE(fs::exists(filler)) << "the file system was never filled";
    EXPECT_NE(a.log().find(c.logged), std::string::npos) << a.log() << r.out;

    // The upload: in the source with its line, or in the bad files with its line; never lost.
    if (c.uploads) {
      bool in_source = read_file(a / "NEW" / "FOO.LZH") == upload &&
                       read_file(a / "NEW" / "FILES.BBS").find("FOO.LZH") != std::string::npos;
      bool in_bad = read_file(a / "BAD" / "FOO.LZH") == upload &&
                    read_file(a / "BAD" / "FILES.BBS").find("FOO.LZH") != std::string::npos;
      EXPECT_TRUE(in_source != in_bad) << "source " << in_source << ", bad files " << in_bad;
      EXPECT_EQ(fs::exists(a / "NEW" / "NOTE.TXT") + fs::exists(a / "DEST" / "NOTE.TXT") +
                    fs::exists(a / "BAD" / "NOTE.TXT"),
                1);
    }

    // No partial or temporary file where files are delivered; no list cut short.
    for (const char* d : {"NEW", "DEST", "BAD"})
      EXPECT_EQ(hidden(a / d), std::vector<std::string>{}) << d;
    EXPECT_FALSE(fs::exists(a / "DEST" / "FOO.ZIP"));
    if (c.moving)
      EXPECT_EQ(read_file(a / "NEW" / "FILES.BAK"), list);
    else
      EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), list);  // could not be rewritten: kept whole
    // The index is either compacted whole or left as it was.
    std::string dil = read_file(a / "NEW" / "FILES.DIL");
    EXPECT_TRUE(dil.size() % 51 == 0 && dil.substr(0, 51) == dil_record("OLD")) << dil.size();
    EXPECT_TRUE(a.level_directories_empty());
  }
}

}  // namespace
}  // namespace frl::testing

// Whole runs where a delivered name is already taken, or where an upload bears the name of one of
// frl's own files: nothing is replaced that is not the upload itself, the upload whose result
// would take a taken name goes to the bad files with its line, and the log says which name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

struct names_area : file_area {
  // FOO.ARJ, FOO.LZH ("arj", "lzh") or a ZIP of the given name in NEW, each holding a text
  // file of its own: the name with "_" for ".", so that no member is taken for an archive.
  void pack_foo(const std::string& which) {
    std::string member = which;
    std::replace(member.begin(), member.end(), '.', '_');
    member += ".TXT";
    stage(which + "/" + member, which + "\r\n");
    if (which == "arj")
      pack({"arj", "a", "-y", "../../NEW/FOO.ARJ", member}, which);
    else if (which == "lzh")
      pack({"lha", "aq", "../../NEW/FOO.LZH", member}, which);
    else
      pack({"zip", "-q", "../../NEW/" + which, member}, which);
  }
  std::string members(const std::string& rel) {
    run_result r = run({"unzip", "-Z1", (dir / rel).string()}, dir.path());
    return r.out;
  }
};

TEST(names_meet, a_taken_name_is_never_replaced_and_its_upload_goes_to_the_bad_files) {
  struct {
    const char* what;
    std::vector<std::string> settings;
    std::string list;
    std::vector<std::string> dest_files;  // "" : not checked
    std::string bad_list;
    const char* logged;
  } cases[] = {
      {"two uploads converted to one name",
       {"move_mode=1", "convert_mode=0"},
       "FOO.ARJ    first\r\nFOO.LZH    second\r\n",
       {"FILES.BBS", "FOO.ZIP"},
       "FOO.LZH    second\r\n",
       "** Ferrolith says - FOO.LZH - FOO.ZIP is taken in D:\\DEST, sent to the bad files **"},
      {"converted in place beside an unprocessed upload of that name",
       {"move_mode=0", "destin_dir=", "convert_mode=0"},
       "FOO.ARJ    first\r\n",
       {},
       "FOO.ARJ    first\r\n",
       "** Ferrolith says - FOO.ARJ - FOO.ZIP is taken in D:\\NEW, sent to the bad files **"},
      {"moved onto a file already in the destination",
       {"move_mode=1", "convert_mode=10"},
       "HELLO.ZIP  new\r\n",
       {"FILES.BBS", "hello.zip"},
       "HELLO.ZIP  new\r\n",
       "** Ferrolith says - HELLO.ZIP - HELLO.ZIP is taken in D:\\DEST, sent to the bad files **"},
      {"two uploads whose names differ in case only",
       {"move_mode=1", "convert_mode=10"},
       "a.zip      lower\r\nA.ZIP      upper\r\n",
       {"A.ZIP", "FILES.BBS"},
       "A.ZIP      upper\r\n",
       "** Ferrolith says - A.ZIP - A.ZIP is taken in D:\\DEST, sent to the bad files **"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    names_area a;
    std::vector<std::string> settings = {"bbs_mode=1", "scan_mode=0", "logo_mode=0"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    a.configure(settings);
    std::string kept;  // the file that must stay as it is
    fs::path kept_at;
    if (c.list.find("FOO.ARJ") != std::string::npos) a.pack_foo("arj");
    if (c.list.find("FOO.LZH") != std::string::npos) a.pack_foo("lzh");
    if (std::string(c.what).find("unprocessed") != std::string::npos) {
      a.pack_foo("FOO.ZIP");
      kept_at = a / "NEW" / "FOO.ZIP";
    }
    if (c.list.find("HELLO") != std::string::npos) {
      a.pack_foo("HELLO.ZIP");
      a.pack_foo("old.zip");
      fs::rename(a / "NEW" / "old.zip", a / "DEST" / "hello.zip");
      write_file(a / "DEST" / "FILES.BBS", "HELLO.ZIP  old\r\n");
      kept_at = a / "DEST" / "hello.zip";
    }
    if (c.list.find("a.zip") != std::string::npos) {
      a.pack_foo("a.zip");
      a.pack_foo("A.ZIP");
    }
    if (!kept_at.empty()) kept = read_file(kept_at);
    write_file(a / "NEW" / "FILES.BBS", c.list);

    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << a.log();
    EXPECT_NE(a.log().find(c.logged), std::string::npos) << a.log();
    EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), c.bad_list);
    if (!kept_at.empty()) {
      EXPECT_EQ(read_file(kept_at), kept);
    }
    if (!c.dest_files.empty()) {
      EXPECT_EQ(list_dir(a / "DEST"), c.dest_files);
    }
    // Every upload is in one place with one line: the destination's list names each of its
    // files once, and the bad files hold what was uploaded.
    for (const std::string& name : a.listed("DEST")) EXPECT_EQ(a.listed("DEST").count(name), 1u);
    std::string bad_name = c.bad_list.substr(0, c.bad_list.find(' '));
    std::vector<std::string> bad = {"FILES.BBS", bad_name};
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(list_dir(a / "BAD"), bad);
  }
}

TEST(names_meet, a_zip_converted_to_zip_in_place_replaces_itself) {
  names_area a;
  a.configure(
      {"bbs_mode=1", "move_mode=0", "destin_dir=", "convert_mode=0", "scan_mode=0", "logo_mode=0"});
  a.pack_foo("FOO.ZIP");
  write_file(a / "NEW" / "FILES.BBS", "FOO.ZIP    a zip\r\n");
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << a.log();
  EXPECT_EQ(list_dir(a / "NEW"), (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "FOO.ZIP"}));
  EXPECT_EQ(a.members("NEW/FOO.ZIP"), "FOO_ZIP.TXT\n");
  EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "FOO.ZIP    a zip\r\n");
  EXPECT_FALSE(fs::exists(a / "BAD" / "FILES.BBS")) << a.log();
}

TEST(names_meet, frl_own_files_are_never_taken_as_uploads) {
  for (bool moving : {true, false}) {
    SCOPED_TRACE(moving ? "move mode" : "in place");
    names_area a;
    a.configure({"bbs_mode=1", moving ? "move_mode=1" : "move_mode=0",
                 moving ? "destin_dir=D:\\DEST" : "destin_dir=", "convert_mode=10", "scan_mode=0",
                 "log_dir=D:\\NEW\\UPLOADS.LOG"});
    const std::string dil(51, 'r');
    write_file(a / "NEW" / "FILES.DIL", dil);
    write_file(a / "NEW" / "frl.cfg", "settings");
    write_file(a / "NEW" / "NOTE.TXT", "note");
    const std::string list =
        "files.dil  the index\r\nFRL.CFG    settings\r\nuploads.log the log\r\n"
        "FILES.BBS  the list itself\r\nNOTE.TXT   a note\r\n";
    write_file(a / "NEW" / "FILES.BBS", list);
    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string log = read_file(a / "NEW" / "UPLOADS.LOG");
    for (const char* name : {"FILES.DIL", "FRL.CFG", "UPLOADS.LOG", "FILES.BBS"})
      EXPECT_NE(log.find(std::string("** Ferrolith says - ") + name +
                         " - Names a file of Ferrolith's own, not taken as an upload **"),
                std::string::npos)
          << name << "\n"
          << log;
    EXPECT_EQ(read_file(a / "NEW" / "frl.cfg"), "settings");
    EXPECT_FALSE(fs::exists(a / "BAD" / "FILES.BBS"));
    EXPECT_EQ(read_file(a / "NEW" / "FILES.DIL").substr(0, dil.size()), dil);
    if (moving) {
      EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "NOTE.TXT   a note\r\n");
      EXPECT_EQ(list_dir(a / "DEST"),
                (std::vector<std::string>{"FILES.BBS", "FILES.DIL", "NOTE.TXT"}));
    } else {
      EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), list);  // every line in its place
    }
  }
}

}  // namespace
}  // namespace frl::testing

// Workers side by side give what one worker gives: a whole run over a file area of mixed uploads
// (good archives of every shipped type, a nested one, a damaged one, one holding what the
// scanner finds, an empty one, a text file, a missing one, two whose results would take one
// name) is made with one worker and with four. The lists, the bad files' list, both indexes,
// every file (names and bytes), the log (but for the run's own lines) and the console are the
// same, and no level directory is left.
#include <gtest/gtest.h>

#include <map>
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

class mixed_area : public file_area {
 public:
  explicit mixed_area(bool moving) {
    configure({moving ? "move_mode=1" : "move_mode=0",
               moving ? "destin_dir=D:\\DEST" : "destin_dir=", "bbs_mode=1", "convert_mode=0",
               "scan_mode=1", "logo_mode=1", "date_mode=1", "skip_mode=1", "id[5]=TST",
               "p[5][0]=testarc a %2 %1", "p[5][1]=testarc x %2 %1", "p[5][2]="});
    write_file(dir / "LOGO.TXT", "Processed at the Forge BBS\r\n");
    stage("a/README.TXT", "read me\r\n");
    stage("a/DATA.BIN", std::string(5000, 'd'));
    pack({"zip", "-q", "../../NEW/ONE.ZIP", "README.TXT", "DATA.BIN"}, "a");
    pack({"lha", "aq", "../../NEW/TWO.LZH", "README.TXT"}, "a");
    pack({"arj", "a", "-y", "../../NEW/THREE.ARJ", "DATA.BIN"}, "a");
    pack({"7z", "a", "-bso0", "-bsp0", "../../NEW/FOUR.7Z", "README.TXT"}, "a");
    stage("in/DEEP.TXT", "deep\r\n");
    stage("nest/TOP.TXT", "top\r\n");
    pack({"arj", "a", "-y", "../nest/IN.ARJ", "DEEP.TXT"}, "in");
    pack({"lha", "aq", "../../NEW/NEST.LZH", "TOP.TXT", "IN.ARJ"}, "nest");
    stage("evil/in/evil.bin", evil_bytes);
    pack({(build_dir() / "test-tools" / "testarc").string(), "a", "../INNER.TST", "evil.bin"},
         "evil/in");
    pack({"zip", "-q", "../../NEW/EVIL.ZIP", "INNER.TST"}, "evil");
    write_file(dir / "NEW" / "BROKEN.ZIP", "PK this is no archive\r\n");
    write_file(dir / "NEW" / "EMPTY.ZIP", "");
    write_file(dir / "NEW" / "NOTE.TXT", "a note\r\n");
    pack({"arj", "a", "-y", "../../NEW/SAME.ARJ", "README.TXT"}, "a");
    pack({"zip", "-q", "../../NEW/SAME.ZIP", "DATA.BIN"}, "a");
    write_file(dir / "NEW" / "FILES.BBS",
               "> New uploads\r\n"
               "ONE.ZIP    +---+ One\r\n"
               "           goes on here\r\n"
               "two.lzh    +---+ Two\r\n"
               "THREE.ARJ  +---+ Three\r\n"
               "FOUR.7Z    +---+ Four\r\n"
               "NEST.LZH   +---+ Nested\r\n"
               "| Utilities |\r\n"
               "EVIL.ZIP   +---+ Looks harmless\r\n"
               "BROKEN.ZIP Not an archive\r\n"
               "EMPTY.ZIP  Nothing in it\r\n"
               "NOTE.TXT   A note\r\n"
               "GONE.ZIP   Listed but never uploaded\r\n"
               "SAME.ZIP   +---+ Same name\r\n"
               "SAME.ARJ   +---+ Becomes the same name\r\n");
    write_file(dir / "NEW" / "FILES.DIL", dil("ONE", "Ada") + dil("NEST", "Bo") +
                                              dil("EVIL", "Mallory") + dil("NOTE", "Cy") +
                                              dil("SAME", "Di") + dil("OTHER", "Ed"));
    run_result saved = run({"cp", "-a", "NEW", "NEW.ORIG"}, dir.path());
    EXPECT_EQ(saved.status, 0);
  }

  void reset() {
    for (const char* d : {"NEW", "DEST", "BAD", "WORK"}) fs::remove_all(dir / d);
    ASSERT_EQ(run({"cp", "-a", "NEW.ORIG", "NEW"}, dir.path()).status, 0);
    for (const char* d : {"DEST", "BAD", "WORK"}) fs::create_directories(dir / d);
    fs::remove(dir / "FRL.LOG");
  }

  // Everything a run leaves that the two runs must share, by place.
  std::map<std::string, std::string> outcome(const run_result& r) const {
    std::map<std::string, std::string> o;
    for (const char* d : {"NEW", "DEST", "BAD"})
      for (const std::string& name : list_dir(dir / d)) {
        const fs::path f = dir / d / name;
        std::string bytes = read_file(f);
        // A repacked archive holds the times its members were last read, nested ones too:
        // its members' names and its comment are compared.
        if (bytes.starts_with("PK\x03\x04") && !name.starts_with("EVIL"))
          bytes = run({"unzip", "-Z1", f.string()}, dir.path()).out +
                  run({"unzip", "-z", f.string()}, dir.path()).out.substr(f.string().size());
        o[std::string(d) + "/" + name] = bytes;
      }
    o["log"] = log();
    o["console"] = r.out;
    o["status"] = std::to_string(r.status);
    return o;
  }
};

TEST(workers, four_workers_give_what_one_gives) {
  for (bool moving : {true, false}) {
    SCOPED_TRACE(moving ? "moving" : "in place");
    mixed_area a(moving);
    std::map<std::string, std::string> one, four;
    for (int workers : {1, 4}) {
      a.reset();
      run_result cfg = run({(build_dir() / "frlcfg").string(), "set", "FRL.CFG",
                            "workers=" + std::to_string(workers)},
                           a.dir.path());
      ASSERT_EQ(cfg.status, 0) << cfg.err;
      run_result r = a.frl();
      EXPECT_EQ(r.status, 0) << r.out << a.log();
      // No level directory is left, the workers' included.
      for (const auto& e : fs::directory_iterator(a / "WORK"))
        EXPECT_FALSE(e.is_directory()) << e.path();
      (workers == 1 ? one : four) = a.outcome(r);
    }
    // The run did what the area asks for: some uploads delivered, some sent to the bad files.
    EXPECT_NE(one["log"].find("EVIL.ZIP (deep error, program lost)  Triggered VIRUS"),
              std::string::npos)
        << one["log"];
    EXPECT_NE(one["BAD/FILES.BBS"].find("BROKEN.ZIP"), std::string::npos);
    EXPECT_NE(one["console"].find("Processing SAME.ARJ (12 of 12)"), std::string::npos);
    for (const auto& [what, text] : one) EXPECT_EQ(four[what], text) << what;
    for (const auto& [what, text] : four) EXPECT_TRUE(one.contains(what)) << what;
  }
}

}  // namespace
}  // namespace frl::testing

// Archives behind archives, through whole runs with the real archivers and the real scanner: an
// upload (or a nested archive) with bytes outside the archive its headers make (a ZIP holding an
// infected file appended to each format, or put behind an ARJ or a 7Z that a ZIP reader skips)
// goes to the bad files whole, converted or not, so nothing the scanner did not see is delivered.
// Padding after an archive is no such data; an upload that cannot be walked (a self-extracting
// archive) is scanned as one file as well.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// An archive of the one file STAGE/<dir>/<member>, made by the real archiver of `format`.
std::string packed(file_area& a, const std::string& format, const std::string& dir,
                   const std::string& member) {
  const std::string out = (a / "STAGE" / ("OUT." + format)).string();
  const std::map<std::string, std::vector<std::string>> how = {
      {"ZIP", {"zip", "-q", out, member}},
      {"ARJ", {"arj", "a", "-y", out, member}},
      {"LZH", {"lha", "aq", out, member}},
      {"7Z", {"7z", "a", "-t7z", "-y", "-bso0", "-bsp0", out, member}},
      {"ARC", {"arc", "a", out, member}}};
  a.pack(how.at(format), dir);
  std::string bytes = read_file(out);
  fs::remove(out);
  return bytes;
}

// Bytes of a ZIP with others in front of it, its offsets made to count from the start of the
// file (zip -A), as a self-extractor's are: unzip then reads it without a warning.
std::string adjusted(file_area& a, const std::string& bytes) {
  write_file(a / "STAGE" / "ADJUST.ZIP", bytes);
  EXPECT_EQ(run({"zip", "-A", "-q", (a / "STAGE" / "ADJUST.ZIP").string()}, a.dir.path()).status,
            0);
  std::string out = read_file(a / "STAGE" / "ADJUST.ZIP");
  fs::remove(a / "STAGE" / "ADJUST.ZIP");
  return out;
}

const std::vector<std::string> common = {"bbs_mode=1",  "move_mode=1", "scan_mode=1",
                                         "logo_mode=0", "skip_mode=0", "dupe_check=0"};

// What a run delivered into dir: every name but the lists.
std::vector<std::string> delivered(const fs::path& dir) {
  std::vector<std::string> names;
  for (const std::string& n : list_dir(dir))
    if (n != "FILES.BBS" && n != "FILES.BAK") names.push_back(n);
  return names;
}

TEST(outside_data, an_archive_behind_an_archive_is_never_delivered) {
  file_area stage;
  stage.stage("clean/HELLO.TXT", "hello\r\n");
  stage.stage("evil/EVIL.TXT", evil_bytes);
  std::map<std::string, std::string> clean;
  for (const char* f : {"ZIP", "ARJ", "LZH", "7Z", "ARC"})
    clean[f] = packed(stage, f, "clean", "HELLO.TXT");
  const std::string evil_zip = packed(stage, "ZIP", "evil", "EVIL.TXT");

  struct {
    const char* what;
    const char* name;
    std::string bytes;
    const char* said;  // the log line's tail
  } cases[] = {
      {"a ZIP behind a ZIP", "FOO.ZIP", clean["ZIP"] + evil_zip,
       " - Data outside its ZIP archive **"},
      {"a ZIP behind an ARJ", "FOO.ARJ", clean["ARJ"] + evil_zip,
       " - Data outside its ARJ archive **"},
      {"a ZIP behind an LZH", "FOO.LZH", clean["LZH"] + evil_zip,
       " - Data outside its LZH archive **"},
      {"a ZIP behind a 7Z", "FOO.7Z", clean["7Z"] + evil_zip, " - Data outside its 7Z archive **"},
      {"a ZIP behind an ARC", "FOO.ARC", clean["ARC"] + evil_zip,
       " - Data outside its ARC archive **"},
      // Named ZIP: typed by its first bytes, an ARJ or a 7Z that a ZIP reader passes over.
      {"a ZIP with an ARJ before it", "FOO.ZIP", clean["ARJ"] + evil_zip,
       " - Data outside its ARJ archive **"},
      {"a ZIP with a 7Z before it", "FOO.ZIP", clean["7Z"] + evil_zip,
       " - Data outside its 7Z archive **"},
      // unzip and the scanner read the last ZIP only; 7z, or a reader that streams, the first.
      {"a ZIP with a ZIP before it", "FOO.ZIP", adjusted(stage, evil_zip + clean["ZIP"]),
       " - Data outside its ZIP archive **"},
  };
  for (const auto& c : cases) {
    for (const char* convert : {"convert_mode=10", "convert_mode=0"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + convert);
      file_area a;
      std::vector<std::string> settings = common;
      settings.push_back(convert);
      a.configure(settings);
      write_file(a / "NEW" / c.name, c.bytes);
      const std::string line = std::string(c.name) + "  Nothing hidden\r\n";
      write_file(a / "NEW" / "FILES.BBS", line);
      run_result r = a.frl();
      ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
      EXPECT_EQ(delivered(a / "DEST"), std::vector<std::string>{});
      EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "");
      EXPECT_EQ(read_file(a / "BAD" / c.name), c.bytes);
      EXPECT_EQ(read_file(a / "BAD" / "FILES.BBS"), line);
      EXPECT_EQ(delivered(a / "NEW"), std::vector<std::string>{});
      const std::string log = a.log();
      EXPECT_NE(log.find("** Ferrolith says - " + std::string(c.name) + c.said), std::string::npos)
          << log;
      EXPECT_NE(log.find("    Cause: the upload " + std::string(c.name) + " holds "),
                std::string::npos)
          << log;
      EXPECT_TRUE(a.level_directories_empty());
    }
  }
}

// A nested archive with a ZIP in front of it that neither unzip nor the scanner reads fails its
// upload too.
TEST(outside_data, a_nested_archive_with_a_zip_before_it_fails_its_upload) {
  for (const char* convert : {"convert_mode=10", "convert_mode=0"}) {
    SCOPED_TRACE(convert);
    file_area a;
    std::vector<std::string> settings = common;
    settings.push_back(convert);
    a.configure(settings);
    a.stage("clean/HELLO.TXT", "hello\r\n");
    a.stage("evil/EVIL.TXT", evil_bytes);
    const std::string evil_zip = packed(a, "ZIP", "evil", "EVIL.TXT");
    const std::string inner = adjusted(a, evil_zip + packed(a, "ZIP", "clean", "HELLO.TXT"));
    a.stage("outer/INNER.ZIP", inner);
    a.stage("outer/README.TXT", "read me\r\n");
    a.pack({"zip", "-q", (a / "NEW" / "OUTER.ZIP").string(), "INNER.ZIP", "README.TXT"}, "outer");
    const std::string upload = read_file(a / "NEW" / "OUTER.ZIP");
    write_file(a / "NEW" / "FILES.BBS", "OUTER.ZIP  Two files\r\n");
    run_result r = a.frl();
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    EXPECT_EQ(delivered(a / "DEST"), std::vector<std::string>{});
    EXPECT_EQ(read_file(a / "BAD" / "OUTER.ZIP"), upload);
    EXPECT_EQ(a.log(),
              "** Ferrolith says - OUTER.ZIP - INNER.ZIP Data outside its ZIP archive **\r\n"
              "    Cause: INNER.ZIP holds " +
                  std::to_string(evil_zip.size()) +
                  " bytes before the start of its ZIP archive: no archiver unpacks them, so they "
                  "would be delivered unscanned, or lost by a repack\r\n");
  }
}

// A transfer's padding after an archive is no data outside it: such uploads are delivered.
TEST(outside_data, padding_after_an_archive_is_delivered_with_it) {
  file_area a;
  std::vector<std::string> settings = common;
  settings.push_back("convert_mode=10");
  a.configure(settings);
  a.stage("clean/HELLO.TXT", "hello\r\n");
  std::string list;
  std::map<std::string, std::string> uploads;
  for (const char* f : {"ZIP", "ARJ", "LZH", "7Z", "ARC"}) {
    const std::string bytes = packed(a, f, "clean", "HELLO.TXT");
    // XMODEM fills its last 128-byte block with Ctrl-Z.
    const std::string name = std::string("PADDED.") + f;
    uploads[name] = bytes + std::string(128 - bytes.size() % 128, '\x1a');
    write_file(a / "NEW" / name, uploads[name]);
    list += name + "  Padded\r\n";
  }
  write_file(a / "NEW" / "FILES.BBS", list);
  run_result r = a.frl();
  ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
  EXPECT_EQ(a.log(), "");
  for (const auto& [name, bytes] : uploads) EXPECT_EQ(read_file(a / "DEST" / name), bytes) << name;
}

// A self-extracting ZIP (a program in front of the archive) delivered as it came is scanned as
// one file: a find in its program sends it to the bad files; a clean one is delivered.
TEST(outside_data, a_self_extracting_upload_is_scanned_as_one_file) {
  for (bool infected : {true, false}) {
    SCOPED_TRACE(infected ? "a find in its program" : "clean");
    file_area a;
    a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=1", "logo_mode=0",
                 "skip_mode=0", "dupe_check=0"});
    // The database: the area's signature and one that matches the program's bytes.
    const std::string marker = "FERROLITH STUB MARKER - harmless";
    fs::create_directories(a / "DB");
    fs::copy_file(a / "TEST.HDB", a / "DB" / "TEST.HDB");
    std::string hex;
    for (unsigned char c : marker) {
      const char* digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    write_file(a / "DB" / "STUB.NDB", "Ferrolith.Stub:0:*:" + hex + "\n");
    a.stage("clean/HELLO.TXT", "hello\r\n");
    const std::string zip = packed(a, "ZIP", "clean", "HELLO.TXT");
    write_file(a / "NEW" / "SFX.ZIP", "MZ" + (infected ? marker : std::string(marker.size(), 'x')) +
                                          std::string(100, '\0') + zip);
    // Its offsets made to count from the start of the file, as a self-extractor's are.
    ASSERT_EQ(run({"zip", "-A", "-q", (a / "NEW" / "SFX.ZIP").string()}, a.dir.path()).status, 0);
    const std::string upload = read_file(a / "NEW" / "SFX.ZIP");
    write_file(a / "NEW" / "FILES.BBS", "SFX.ZIP  Unpacks itself\r\n");
    run_result r = a.frl({{"FRL_SCAN_DB", (a / "DB").string()}});
    ASSERT_EQ(r.status, 0) << r.out << r.err << a.log();
    if (infected) {
      EXPECT_EQ(a.log(),
                "** Ferrolith says - SFX.ZIP Triggered VIRUS Detector WARNING!!!!! **\r\n"
                "    Cause: SCAN found Ferrolith.Stub.UNOFFICIAL in SFX.ZIP\r\n");
      EXPECT_EQ(read_file(a / "BAD" / "SFX.ZIP"), upload);
      EXPECT_EQ(delivered(a / "DEST"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(a.log(), "");
      EXPECT_EQ(read_file(a / "DEST" / "SFX.ZIP"), upload);
    }
  }
}

}  // namespace
}  // namespace frl::testing

// Hostile input through whole frl runs, one case a row: description lists with a 1 MB line, NUL
// bytes, no last line end, CR-only line ends and names that point elsewhere; archives whose
// members are links out of the work directory, absolute or ../ paths, 10,000 members, or nesting
// deeper than five levels; a name holding a terminal escape; a logo of 70,000 bytes; FRL.LST
// lines longer than the buffers; a configuration of random bytes. Each run ends with a clear line
// (in the log, or the pass summary), without a crash, touching nothing outside the configured
// directories, and no repacked archive carries bytes from outside the work directory.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

using namespace std::string_literals;

const std::string secret = "SECRET: the sysop's password file\n";

std::uint32_t crc32(const std::string& s) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string le(std::uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// A ZIP of stored members under exactly the names given (real archivers tidy names; this one
// does not, so that absolute and ../ names reach the unpacker as an attacker would write them).
std::string raw_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out, central;
  for (const auto& [name, data] : members) {
    std::uint32_t crc = crc32(data), offset = static_cast<std::uint32_t>(out.size());
    std::string common = le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc, 4) +
                         le(data.size(), 4) + le(data.size(), 4) + le(name.size(), 2) + le(0, 2);
    out += "PK\x03\x04" + common + name + data;
    central += "PK\x01\x02" + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
               le(offset, 4) + name;
  }
  std::uint32_t at = static_cast<std::uint32_t>(out.size());
  return out + central + "PK\x05\x06" + le(0, 2) + le(0, 2) + le(members.size(), 2) +
         le(members.size(), 2) + le(central.size(), 4) + le(at, 4) + le(0, 2);
}

// Every file below a directory with its bytes (links as "-> target"), to tell whether anything
// changed there.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink())
      s[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      s[rel] = read_file(it->path());
    else
      s[rel] = "<dir>";
  }
  return s;
}

// The members of a ZIP and whether any holds bytes from outside the work directory.
bool carries_secret(const fs::path& zip, const fs::path& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  run({"unzip", "-qq", "-o", zip.string(), "-d", scratch.string()}, scratch);
  for (auto& [name, bytes] : snapshot(scratch))
    if (bytes.find("SECRET") != std::string::npos) return true;
  return false;
}

struct hostile_case {
  const char* what;
  std::vector<std::string> settings;      // frlcfg assignments beyond the base ones
  std::function<void(file_area&)> setup;  // the fixture, made by the test
  std::vector<int> statuses;              // acceptable exit statuses
  std::string line;                       // expected in the log, or on standard output
  std::function<void(file_area&)> check = [](file_area&) {};
};

TEST(hostile_input, whole_runs_end_cleanly_and_touch_nothing_outside) {
  const std::string pass_done = "Pass over D:\\NEW: ";
  const std::vector<hostile_case> cases = {
      {"a FILES.BBS line of 1 MB",
       {},
       [](file_area& a) {
         write_file(a / "NEW" / "A.TXT", "a");
         write_file(a / "NEW" / "B.TXT", "b");
         write_file(a / "NEW" / "FILES.BBS",
                    "A.TXT " + std::string(1 << 20, 'x') + "\r\nB.TXT the second\r\n");
       },
       {0},
       "2 processed",
       [](file_area& a) {
         EXPECT_EQ(list_dir(a / "DEST"), (std::vector<std::string>{"A.TXT", "B.TXT", "FILES.BBS"}));
         EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"),
                   "A.TXT " + std::string(1 << 20, 'x') + "\r\nB.TXT the second\r\n");
       }},
      {"NUL bytes in FILES.BBS",
       {},
       [](file_area& a) {
         write_file(a / "NEW" / "A.TXT", "a");
         write_file(a / "NEW" / "B.TXT", "b");
         write_file(a / "NEW" / "FILES.BBS",
                    "A.TXT one\0\0two\r\n\0B.TXT hidden\r\nB.TXT three\r\n"s);
       },
       {0},
       "2 processed",
       [](file_area& a) {
         // Read as a blank, the NUL makes a continuation line, which goes with A.TXT.
         EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"),
                   "A.TXT one  two\r\n B.TXT hidden\r\nB.TXT three\r\n");
       }},
      {"a last line without a line end",
       {},
       [](file_area& a) {
         write_file(a / "NEW" / "A.TXT", "a");
         write_file(a / "NEW" / "FILES.BBS", "A.TXT the last line");
       },
       {0},
       "1 processed",
       [](file_area& a) {
         EXPECT_EQ(read_file(a / "DEST" / "FILES.BBS"), "A.TXT the last line\r\n");
       }},
      {"CR-only line ends (a lone CR is a character, as in DOS text)",
       {},
       [](file_area& a) {
         write_file(a / "NEW" / "A.TXT", "a");
         write_file(a / "NEW" / "B.TXT", "b");
         write_file(a / "NEW" / "FILES.BBS", "A.TXT one\rB.TXT two\r");
       },
       {0},
       "1 processed",
       [](file_area& a) { EXPECT_TRUE(fs::exists(a / "NEW" / "B.TXT")); }},
      {"names with path separators, '..' and a drive colon",
       {},
       [](file_area& a) {
         fs::create_directories(a / "NEW" / "SUB");
         write_file(a / "NEW" / "SUB" / "IN.TXT", "");
         write_file(a / "NEW" / "FILES.BBS",
                    "..\\OUTSIDE\\PLAIN.TXT up\r\n../OUTSIDE/PLAIN.TXT up\r\n"
                    "SUB\\IN.TXT down\r\nSUB/IN.TXT down\r\n.. parent\r\n. itself\r\n"
                    "D:PLAIN.TXT drive\r\nC:\\OUTSIDE\\PLAIN.TXT drive\r\n"
                    "/OUTSIDE/PLAIN.TXT root\r\nP*.TXT wild\r\n");
       },
       {0},
       "** Ferrolith says - ..\\OUTSIDE\\PLAIN.TXT - Refused: names no file of the source "
       "directory **",
       [](file_area& a) {
         EXPECT_EQ(read_file(a / "NEW" / "SUB" / "IN.TXT"), "");
         EXPECT_EQ(list_dir(a / "BAD"), std::vector<std::string>{});
         std::string log = a.log();
         for (const char* name :
              {"../OUTSIDE/PLAIN.TXT", "SUB\\IN.TXT", "D:PLAIN.TXT", "/OUTSIDE/PLAIN.TXT"})
           EXPECT_NE(log.find(std::string("- ") + name + " - Refused"), std::string::npos) << name;
         // No DOS name, but no path either: lines that name no file, and nothing to log.
         for (const char* name : {"- .. -", "- . -", "P*.TXT"})
           EXPECT_EQ(log.find(name), std::string::npos) << name;
       }},
      {"archive members that are links out of the work directory",
       {"convert_mode=0"},
       [](file_area& a) {
         fs::path st = a / "STAGE" / "links";
         fs::create_directories(st);
         write_file(st / "README.TXT", "read me");
         fs::create_symlink(a / "OUTSIDE" / "SECRET.TXT", st / "ABS.TXT");
         fs::create_symlink("../../../OUTSIDE/SECRET.TXT", st / "REL.TXT");
         fs::create_symlink(a / "OUTSIDE", st / "DIR");
         // One level down too: a nested archive with a link of its own.
         fs::path in = a / "STAGE" / "inner";
         fs::create_directories(in);
         write_file(in / "INNER.TXT", "inner");
         fs::create_symlink(a / "OUTSIDE" / "SECRET.TXT", in / "DEEP.TXT");
         a.pack({"zip", "-q", "--symlinks", "../links/INNER.ZIP", "INNER.TXT", "DEEP.TXT"},
                "inner");
         a.pack({"zip", "-q", "--symlinks", "../../NEW/LINKS.ZIP", "README.TXT", "ABS.TXT",
                 "REL.TXT", "DIR", "INNER.ZIP"},
                "links");
         write_file(a / "NEW" / "FILES.BBS", "LINKS.ZIP  links\r\n");
       },
       {0},
       "** Ferrolith says - LINKS.ZIP - ABS.TXT removed, not a regular file **",
       [](file_area& a) {
         for (const char* link : {"REL.TXT", "DIR", "DEEP.TXT"})
           EXPECT_NE(a.log().find(std::string("- ") + link + " removed, not a regular file"),
                     std::string::npos)
               << link;
         ASSERT_TRUE(fs::exists(a / "DEST" / "LINKS.ZIP"));
         EXPECT_FALSE(carries_secret(a / "DEST" / "LINKS.ZIP", a / "CHECK"));
         run_result l = run({"unzip", "-Z1", (a / "DEST" / "LINKS.ZIP").string()}, a.dir.path());
         EXPECT_EQ(l.out, "INNER.ZIP\nREADME.TXT\n");
         run_result i = run({"unzip", "-Z1", (a / "CHECK" / "INNER.ZIP").string()}, a.dir.path());
         EXPECT_EQ(i.out, "INNER.TXT\n");
         EXPECT_FALSE(carries_secret(a / "CHECK" / "INNER.ZIP", a / "CHECK2"));
       }},
      {"archive members with absolute and ../ paths",
       {"convert_mode=0"},
       [](file_area& a) {
         write_file(a / "NEW" / "PATHS.ZIP",
                    raw_zip({{(a / "OUTSIDE" / "ABS.TXT").string(), "absolute"},
                             {"../../../OUTSIDE/UP.TXT", "dot dot"},
                             {"../UP2.TXT", "dot dot"},
                             {"OK.TXT", "fine"}}));
         write_file(a / "NEW" / "FILES.BBS", "PATHS.ZIP  paths\r\n");
       },
       {0},
       // unzip leaves the bad names out and says so with its status: the upload failed.
       "** Ferrolith says - PATHS.ZIP Triggered Compression error **",
       [](file_area& a) {
         EXPECT_TRUE(fs::exists(a / "BAD" / "PATHS.ZIP"));
         EXPECT_NE(read_file(a / "BAD" / "FILES.BBS").find("PATHS.ZIP"), std::string::npos);
         EXPECT_FALSE(fs::exists(a / "WORK" / "UP2.TXT"));
         EXPECT_FALSE(fs::exists(a / "UP.TXT"));
       }},
      {"an archive of 10,000 members",
       {"convert_mode=0"},
       [](file_area& a) {
         fs::path st = a / "STAGE" / "many";
         for (int i = 0; i < 10000; ++i)
           write_file(st / ("F" + std::to_string(i) + ".TXT"), std::to_string(i));
         a.pack({"zip", "-q", "-r", "../../NEW/MANY.ZIP", "."}, "many");
         write_file(a / "NEW" / "FILES.BBS", "MANY.ZIP  many members\r\n");
       },
       {0},
       "1 processed",
       [](file_area& a) {
         run_result l = run({"unzip", "-Z1", (a / "DEST" / "MANY.ZIP").string()}, a.dir.path());
         EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 10000);
       }},
      {"nesting seven archives deep",
       {"convert_mode=1"},
       [](file_area& a) {
         fs::path st = a / "STAGE" / "deep";
         write_file(st / "CORE.TXT", "core");
         std::string inner = "CORE.TXT";
         for (int l = 6; l >= 0; --l) {
           std::string name = "N" + std::to_string(l) + ".ZIP";
           a.pack({"zip", "-q", name, inner}, "deep");
           inner = name;
         }
         fs::copy_file(st / "N0.ZIP", a / "NEW" / "N0.ZIP");
         write_file(a / "NEW" / "FILES.BBS", "N0.ZIP  deep\r\n");
       },
       {0},
       "1 converted",
       [](file_area& a) {
         // Levels 0 to 4 are converted to ARJ; the archive found at level 4 stays packed as ZIP.
         fs::path c = a / "CHECK";
         fs::create_directories(c);
         std::string inner = (a / "DEST" / "N0.ARJ").string();
         for (int l = 1; l <= 4; ++l) {
           fs::remove_all(c / std::to_string(l));
           fs::create_directories(c / std::to_string(l));
           run({"arj", "x", "-y", inner}, c / std::to_string(l));
           inner = (c / std::to_string(l) / ("N" + std::to_string(l) + ".ARJ")).string();
           ASSERT_TRUE(fs::exists(inner)) << l;
         }
         fs::create_directories(c / "5");
         run({"arj", "x", "-y", inner}, c / "5");
         EXPECT_TRUE(fs::exists(c / "5" / "N5.ZIP"));
       }},
      {"a logo of 70,000 bytes",
       {"convert_mode=0", "logo_mode=1"},
       [](file_area& a) {
         write_file(a / "LOGO.TXT", std::string(70000, 'L'));
         a.stage("logo/A.TXT", "a");
         a.pack({"zip", "-q", "../../NEW/LOGO.ZIP", "A.TXT"}, "logo");
         write_file(a / "NEW" / "FILES.BBS", "LOGO.ZIP  logo\r\n");
       },
       {0},
       "** Ferrolith says - LOGO.ZIP Logo not added, logo longer than 65535 bytes **",
       [](file_area& a) {
         run_result t = run({"unzip", "-tq", (a / "DEST" / "LOGO.ZIP").string()}, a.dir.path());
         EXPECT_EQ(t.status, 0) << t.out;
       }},
      {"an upload named with a terminal escape sequence",
       {"bbs_mode=0"},
       [](file_area& a) { write_file(a / "NEW" / "E\x1b[2JX.ZIP", "not an archive"); },
       {0},
       "** Ferrolith says - E?[2JX.ZIP - Content is no ZIP archive **",
       [](file_area& a) {
         EXPECT_EQ(a.log().find('\x1b'), std::string::npos) << a.log();
         EXPECT_TRUE(fs::exists(a / "BAD" / "E\x1b[2JX.ZIP"));
       }},
      {"FRL.LST lines longer than the buffers",
       {"list_mode=1"},
       [](file_area& a) {
         write_file(a / "NEW" / "A.TXT", "a");
         write_file(a / "NEW" / "FILES.BBS", "A.TXT  in place\r\n");
         write_file(a / "FRL.LST", "D:\\" + std::string(500, 'L') + "\r\n" + "D:\\" +
                                       std::string(70, 'M') + " and a long comment " +
                                       std::string(400, 'c') + "\r\nD:\\NEW\r\n");
       },
       {0},
       "** Ferrolith says List line too long, passed over: D:\\LLLL",
       [](file_area& a) {
         EXPECT_NE(a.log().find("passed over: D:\\MMMM"), std::string::npos);
         EXPECT_EQ(read_file(a / "NEW" / "FILES.BBS"), "A.TXT  in place\r\n");
         EXPECT_EQ(std::count_if(fs::directory_iterator(a.dir.path()), fs::directory_iterator(),
                                 [](const fs::directory_entry& e) {
                                   return e.path().filename().string()[0] == 'L' ||
                                          e.path().filename().string()[0] == 'M';
                                 }),
                   0);
       }},
  };

  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.what);
    file_area a;
    fs::create_directories(a / "OUTSIDE" / "SUB");
    write_file(a / "OUTSIDE" / "SECRET.TXT", secret);
    write_file(a / "OUTSIDE" / "PLAIN.TXT", "");  // empty: a file that in-place mode would delete
    write_file(a / "OUTSIDE" / "SUB" / "KEEP.TXT", "keep");
    std::vector<std::string> settings = {"bbs_mode=1",  "move_mode=1", "convert_mode=10",
                                         "scan_mode=0", "logo_mode=0", "skip_mode=0"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    a.configure(settings);
    c.setup(a);
    auto outside = snapshot(a / "OUTSIDE");

    run_result r = a.frl();
    EXPECT_TRUE(std::count(c.statuses.begin(), c.statuses.end(), r.status) > 0)
        << "status " << r.status << "\n"
        << r.out << r.err << a.log();
    std::string said = a.log() + r.out;
    EXPECT_NE(said.find(c.line), std::string::npos) << a.log() << r.out;
    EXPECT_NE(r.out.find(pass_done), std::string::npos) << r.out;
    EXPECT_EQ(snapshot(a / "OUTSIDE"), outside);
    EXPECT_TRUE(a.level_directories_empty());
    c.check(a);
  }
}

TEST(hostile_input, configuration_files_of_random_bytes) {
  std::mt19937 random(7);
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE("random configuration " + std::to_string(n));
    file_area a;
    fs::create_directories(a / "OUTSIDE");
    write_file(a / "OUTSIDE" / "SECRET.TXT", secret);
    std::size_t size =
        n % 3 == 0 ? 2824 : std::uniform_int_distribution<std::size_t>(0, 4000)(random);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    if (size == 384) bytes.push_back('x');  // the old format has a test of its own
    // The paths of the record stay relative (no leading "/" or "\"): a random absolute path is a
    // sysop's choice of directory, and no test may make directories at the top of the disk.
    for (std::size_t at : {24, 84, 144, 204, 264, 324})
      if (at < bytes.size() && (bytes[at] == '/' || bytes[at] == '\\')) bytes[at] = 'R';
    // A third of them in BBS mode, a third in list mode with an FRL.LST of random bytes too, so
    // that the random paths and templates reach the passes.
    auto set16 = [&](std::size_t at, int v) {
      if (bytes.size() < at + 2) bytes.resize(at + 2);
      bytes[at] = static_cast<char>(v);
      bytes[at + 1] = 0;
    };
    if (n % 3 == 1) set16(14, 1);  // bbs_mode
    if (n % 3 == 2) {
      set16(12, 1);  // list_mode
      std::string list(std::uniform_int_distribution<std::size_t>(0, 2000)(random), '\0');
      for (char& b : list) b = static_cast<char>(random());
      write_file(a / "FRL.LST", list);
    }
    write_file(a / "FRL.CFG", bytes);
    auto outside = snapshot(a / "OUTSIDE");

    run_result r = a.frl();
    EXPECT_LT(r.status, 128) << r.out << r.err;  // an exit status of its own, not a crash
    EXPECT_FALSE(r.out.empty() && r.err.empty() && a.log().empty());
    EXPECT_EQ(snapshot(a / "OUTSIDE"), outside);
  }
}

}  // namespace
}  // namespace frl::testing

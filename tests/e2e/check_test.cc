// frl --check over a file area: each thing a run needs that is not right fails its one line with
// what to do, every other line says ok, the status is 0 only when all pass, and nothing of the
// area changes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "area_snapshot.h"
#include "file_area.h"

namespace frl::testing {
namespace {

// Runs frl --check once per table row, each in a fresh file area with one thing wrong, and
// compares its report with what the row expects. A row's settings are configured first, then its
// set_up breaks the area or the environment, and only then is the area recorded, so what set_up
// did doesn't count as a change. The report is split into lines, and failures that depend on the
// host's kernel are kept apart from the one the row asks for. Rows that mount a file system or
// need a run_as user run only as root.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) r.push_back(line);
  return r;
}

// What the kernel decides, not the configuration: left out when the others are counted.
bool kernel_line(const std::string& line) {
  // The two leading spaces are the end of the status column, as in "FAIL  confinement", so the
  // word later in a line after a single space doesn't match.
  return line.find("  confinement") != std::string::npos ||
         line.find("  pids cgroup") != std::string::npos;
}

// A directory of the real programs of these names, found along the area's PATH past the
// stand-ins, and nothing else: a PATH of it alone has no SCAN.
std::string real_programs(const file_area& a, const std::vector<std::string>& names) {
  const fs::path dir = a / "REAL";
  fs::create_directories(dir);
  const std::string path = a.env.at("PATH");
  for (const std::string& name : names) {
    // The bound is <= so that an empty last entry is still visited. With "/a:/b", size 5, the
    // entries end at 2 and 5, and the next start, 6, ends the loop.
    for (std::size_t at = 0; at <= path.size();) {
      const std::size_t end = std::min(path.find(':', at), path.size());
      const fs::path candidate = fs::path(path.substr(at, end - at)) / name;
      // Stepped before the continue below, which would otherwise try the same entry forever.
      at = end + 1;
      if (candidate.parent_path() == a.shims || !fs::is_regular_file(candidate)) continue;
      // The link goes to the resolved file, so it doesn't depend on other links along PATH. The
      // exists test lets a name be given twice; a name found nowhere simply gets no link.
      if (!fs::exists(dir / name)) fs::create_symlink(fs::canonical(candidate), dir / name);
      break;
    }
  }
  return dir.string();
}

struct check_case {
  const char* what;
  std::vector<std::string> settings;
  // May change the area, and the environment of this one run; null when the settings alone make
  // the case.
  std::function<void(file_area&, std::map<std::string, std::string>&)> set_up;
  std::string line;    // the failing line begins so
  std::string advice;  // and says this
  bool needs_root = false;
};

TEST(check, each_failing_check_says_what_to_do_and_nothing_changes) {
  // Valid in a fresh area, so a row fails only for what it adds.
  const std::vector<std::string> base = {"bbs_mode=1", "move_mode=1", "convert_mode=0",
                                         "scan_mode=1", "logo_mode=0"};
  // An empty line marks the row where nothing but the kernel's lines may fail.
  const check_case cases[] = {
      {"all well", {}, nullptr, "", ""},
      {"work directory missing",
       {"work_dir=D:\\NOWORK"},
       nullptr,
       "FAIL  work directory D:\\NOWORK: it is not there: mkdir -p ",
       "/NOWORK"},
      {"bad files directory a file",
       {"bad_dir=D:\\BADFILE"},
       [](file_area& a, auto&) { write_file(a / "BADFILE", "x"); },
       "FAIL  bad files directory D:\\BADFILE: it is no directory",
       "name one"},
      {"destination on an unmapped drive",
       {"destin_dir=Q:\\UP"},
       nullptr,
       "FAIL  destination Q:\\UP: drive Q: is not mapped",
       "set FRL_DRIVE_Q to the directory"},
      {"no FILES.BBS",
       {},
       [](file_area& a, auto&) { fs::remove(a / "NEW" / "FILES.BBS"); },
       "FAIL  its list ",
       "missing, so a run stops with status 1; the BBS makes it, or: touch "},
      {"an archiver not on PATH",
       {"id[5]=TST", "p[5][1]=nosuchzip %2 %1"},
       nullptr,
       "FAIL  archiver nosuchzip (TST uncompress): not found on PATH (",
       "install it (docs/archivers.md names the package) or correct the line"},
      {"an archiver that does not answer",
       {"id[5]=TST", "p[5][1]=hang %2", "time_limit=1"},
       [](file_area& a, auto& env) {
         fs::create_directories(a / "HANG");
         // exec puts sleep in the shell's place, so the process that runs into the limit is the
         // sleep itself.
         write_file(a / "HANG" / "hang", "#!/bin/sh\nexec sleep 60\n");
         fs::permissions(a / "HANG" / "hang",
                         fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
         // Put in front of the usual PATH, so the other archivers are still found and only this
         // one fails.
         env["PATH"] = (a / "HANG").string() + ":" + a.env.at("PATH");
       },
       "FAIL  archiver hang (TST uncompress): hang (",
       "ran past the time limit of 1 second"},
      {"the scanner without a database",
       {},
       [](file_area& a, auto& env) {
         fs::create_directories(a / "NODB");
         env["FRL_SCAN_DB"] = (a / "NODB").string();
       },
       "FAIL  scanner SCAN (",
       "ClamAV has no virus database"},
      {"no scanner on PATH",
       {},
       [](file_area& a, auto& env) {
         // The archivers stay reachable, or their lines would fail too and the count of one would
         // not hold.
         env["PATH"] = real_programs(a, {"unzip", "arj", "7z", "arc", "zip"});
       },
       "FAIL  scanner SCAN: not found on PATH (",
       "install ferrolith's SCAN adapter"},
      {"the log where no file can be made",
       {"log_dir=D:\\NOLOG\\FRL.LOG"},
       nullptr,
       "FAIL  log file D:\\NOLOG\\FRL.LOG: ",
       "a run writes its messages on standard error instead"},
      {"the run report where no file can be made",
       {"report_file=D:\\NOREPORT\\R.JSONL"},
       nullptr,
       "FAIL  run report D:\\NOREPORT\\R.JSONL: ",
       "No such file or directory"},
      {"no logo file",
       {"logo_mode=1"},
       nullptr,
       "FAIL  logo file D:\\LOGO.TXT: ",
       "write the logo there, or set logo_mode=0"},
      {"converting to an empty entry",
       {"convert_mode=7"},
       nullptr,
       "FAIL  setting convert_mode 7 names id[7], which is empty",
       "correct it with frlcfg set"},
      {"list mode without FRL.LST",
       {"list_mode=1", "move_mode=0"},
       nullptr,
       "FAIL  list file FRL.LST in ",
       "run frl where it is"},
      {"a destination on a read-only file system",
       {},
       [](file_area& a, auto&) {
         run({"mount", "-t", "tmpfs", "-o", "ro", "tmpfs", (a / "DEST").string()}, "/");
       },
       "FAIL  destination D:\\DEST: ",
       "Read-only file system: give it to root",
       true},
      {"a destination drive without room",
       {},
       [](file_area& a, auto&) {
         // Measured where it is: a drive letter's room is its mapped directory's.
         run({(build_dir() / "frlcfg").string(), "set", "FRL.CFG",
              "destin_dir=" + (a / "DEST").string()},
             a.dir.path());
         // 64k is 65536 bytes, below the 200000 a run needs, even with the file system empty.
         run({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", (a / "DEST").string()}, "/");
       },
       "FAIL  destination drive: ",
       "bytes free, a run needs 200000: free some",
       true},
      // As root the programs run as run_as: a user the host lacks stops a run before anything.
      {"a run_as user the host lacks",
       {"run_as=no-such-frl-user"},
       nullptr,
       "FAIL  run_as no-such-frl-user: this host has no such user",
       "set run_as to a user it has, or empty",
       true},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << c.what << ": needs root\n";
      continue;
    }
    file_area a;
    std::vector<std::string> settings = base;
    // The row's settings come after the base ones, so configure gets convert_mode=0 first and
    // convert_mode=7 later.
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    a.configure(settings);
    // Written before set_up, because one row removes it again.
    write_file(a / "NEW" / "FILES.BBS", "");
    std::map<std::string, std::string> env = a.env;
    if (c.set_up) c.set_up(a, env);
    // DEST is left out because some rows mount over it before the first snapshot and it is
    // unmounted before the second.
    const std::set<std::string> left_out = {"SHIMSTATE", "DEST"};
    const auto before = area_snapshot(a.dir.path(), left_out);
    run_result r = run({(build_dir() / "frl").string(), "--check"}, a.dir.path(), env);
    // Done before any assertion can leave the test, so no mount outlives its area. The run_as row
    // mounts nothing, and the result is ignored.
    if (c.needs_root) run({"umount", "-l", (a / "DEST").string()}, "/");
    EXPECT_EQ(area_snapshot(a.dir.path(), left_out), before);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> failing;
    bool kernel_failed = false;
    for (const std::string& line : lines_of(r.out)) {
      if (line.starts_with("FAIL  ") && kernel_line(line)) kernel_failed = true;
      if (line.starts_with("FAIL  ") && !kernel_line(line)) failing.push_back(line);
      EXPECT_TRUE(line.starts_with("ok    ") || line.starts_with("FAIL  ") ||
                  line.starts_with("      SCAN --help says: ") ||
                  &line == &lines_of(r.out).back() || line.find(" checks ") != std::string::npos)
          << line;
    }
    if (c.line.empty()) {
      EXPECT_EQ(failing, std::vector<std::string>{}) << r.out;
      // A kernel without the needed support gives status 1 even when all is well, so the expected
      // status follows the report.
      EXPECT_EQ(r.status, kernel_failed ? 1 : 0) << r.out;
      if (!kernel_failed) {
        EXPECT_TRUE(r.out.ends_with(" checks passed.\n")) << r.out;
      }
      // The scanner says which it is.
      EXPECT_NE(r.out.find("      SCAN --help says: "), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    // An assertion, not an expectation: the lines below read failing[0], which must exist.
    ASSERT_EQ(failing.size(), 1u) << r.out;
    EXPECT_TRUE(failing[0].starts_with(c.line)) << failing[0];
    EXPECT_NE(failing[0].find(c.advice), std::string::npos) << failing[0];
    EXPECT_TRUE(r.out.ends_with(" checks failed: correct them and run frl --check again.\n"))
        << r.out;
  }
}

}  // namespace
}  // namespace frl::testing

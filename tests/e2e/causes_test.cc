// Whole runs that fail, one row each: every failure names its cause on a line of its own below
// the message it explains, in the log, in the run report and, for a run that stops, on the
// console too. The uploads are made with the real archivers and scanned by the real SCAN adapter
// with the area's test signature; an unreadable upload and a directory that cannot be made are real
// too (a run as an unprivileged user over an area it owns, which needs root to set up).
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file_area.h"

namespace frl::testing {
namespace {

// chown and setpriv take plain numbers, so neither user needs an account on the machine.
constexpr uid_t sysop = 4244;     // runs frl in the rows that need a user other than root
constexpr uid_t stranger = 4245;  // owns what the sysop may not read

const std::string hello_line = "HELLO.ZIP  A greeting\r\n";

// HELLO.ZIP, a real ZIP archive, listed in FILES.BBS.
void upload_zip(file_area& a, const std::string& member = "HELLO.TXT",
                const std::string& bytes = "hello\r\n") {
  a.stage("zip/" + member, bytes);
  // zip gets the bare member name, not the staging path, so the archive holds HELLO.TXT at its
  // top.
  a.pack({"zip", "-q", (a / "NEW" / "HELLO.ZIP").string(), member}, "zip");
  write_file(a / "NEW" / "FILES.BBS", hello_line);
}

// Gives the whole area to uid and to the group of the same number; -h changes a link itself
// instead of its target. It has to come after the files the user must own are made, since what
// root writes later stays root's, and before a single entry is given to someone else, since -R
// would take that one back.
void own_area(file_area& a, uid_t uid) {
  run_result r =
      run({"chown", "-R", "-h", std::to_string(uid) + ":" + std::to_string(uid), a.dir.str()}, "/");
  ASSERT_EQ(r.status, 0) << r.err;
}

// One row of the table: an area to set up, one run of frl in it, and what has to come of it. The
// expected texts are pieces to search for, cut around what the table cannot know: "Cause: unzip ("
// and "/SHIMS/unzip) exited with status 9" leave out the area's directory between them.
struct failing_run {
  const char* what;
  // Appended after the common settings, so convert_mode=1 here has to win over the common
  // convert_mode=0.
  std::vector<std::string> settings;  // beyond the area's and the table's common ones
  std::function<void(file_area&)> prepare;
  std::vector<std::string> args;  // after frl's own name
  // Laid over the area's environment: a name given here replaces the area's value. A value that
  // begins with {area} gets the area's directory in its place.
  std::map<std::string, std::string> env;
  bool as_sysop;  // run as an unprivileged user who owns the area
  // In the rows below, 0 goes with a run that fails an upload or cannot open its log and still
  // goes on; 1 with a source list or configuration file that is not found, or a misused -c; 2 with
  // an uncompress program or scanner that does not work, or a work directory that cannot be made.
  int status;
  std::vector<std::string> console;  // each found in standard output and error
  std::vector<std::string> log;      // each found in the log; none: no log is written
  // Each found in the run report's file record ("type":"file"); none: the run reached no file.
  std::vector<std::string> report;
};

TEST(causes, every_failing_run_names_its_cause) {
  const failing_run rows[] = {
      {"an uncompress program that is not on PATH",
       {"p[0][1]=nounzip -qq -o %2 -d %1"},
       [](file_area& a) { upload_zip(a); },
       {},
       {},
       false,
       2,
       {"** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \n"
        "    Cause: nounzip was not found on PATH ("},
       {"** Ferrolith says - HELLO.ZIP Triggered Compression error **\r\n"
        "** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \r\n"
        "    Cause: nounzip was not found on PATH ("},
       {"\"outcome\":\"left\"", "\"cause\":\"nounzip was not found on PATH (",
        "\"program\":{\"name\":\"nounzip\",\"path\":null,\"end\":\"not started\""}},
      {"a source directory that is not there",
       {"source_dir=D:\\GONE"},
       [](file_area&) {},
       {},
       {},
       false,
       1,
       {"    Source Directory FILES.BBS not found..\n    Cause: D:\\GONE\\FILES.BBS (",
        "/GONE/FILES.BBS): No such file or directory\n"},
       {"    Cause: D:\\GONE\\FILES.BBS ("},
       {}},
      {"an upload that cannot be read",
       {},
       [](file_area& a) {
         upload_zip(a);
         own_area(a, sysop);
         // Comes after own_area, whose -R would give the file back to the sysop. With owner read
         // and write as its only permissions, the stranger's file is closed to the sysop, while
         // the directory around it stays the sysop's: the run can find the upload but not open it,
         // and leaves it for later.
         ASSERT_EQ(::chown((a / "NEW" / "HELLO.ZIP").c_str(), stranger, stranger), 0);
         fs::permissions(a / "NEW" / "HELLO.ZIP", fs::perms::owner_read | fs::perms::owner_write);
       },
       {},
       {},
       true,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP Triggered Compression error **\r\n"
        "    Cause: the upload HELLO.ZIP cannot be read (D:\\NEW\\HELLO.ZIP): Permission "
        "denied\r\n"},
       {"\"outcome\":\"left\"", "\"cause\":\"the upload HELLO.ZIP cannot be read ("}},
      {"an upload named ZIP that is an ARJ archive, not typed by its content",
       {"type_by_content=0"},
       [](file_area& a) {
         // The name says ZIP and the bytes say ARJ. With type_by_content=0 the name decides, so
         // the upload is handled as a ZIP and fails, and the cause points at the mismatch.
         a.stage("arj/NOTE.TXT", "note\r\n");
         a.pack({"arj", "a", "-y", "../../NEW/HELLO.ZIP", "NOTE.TXT"}, "arj");
         write_file(a / "NEW" / "FILES.BBS", hello_line);
       },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP Triggered Compression error **\r\n"
        "    Cause: the upload HELLO.ZIP is named as a ZIP archive, but its content is of the "
        "ARJ format\r\n"},
       {"\"outcome\":\"bad\"", "its content is of the ARJ format\""}},
      {"an upload named ZIP that is no archive",
       {},
       [](file_area& a) {
         write_file(a / "NEW" / "HELLO.ZIP", "just text\r\n");
         write_file(a / "NEW" / "FILES.BBS", hello_line);
       },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP Triggered Compression error **\r\n"
        "** Ferrolith says - HELLO.ZIP - Content is no ZIP archive **\r\n"
        "    Cause: the upload HELLO.ZIP is named as a ZIP archive, but its content is of no "
        "archive format known\r\n"},
       {"\"outcome\":\"bad\"", "of no archive format known\""}},
      {"a nested archive named ZIP that is no archive",
       {},
       [](file_area& a) {
         // The outer archive is a real ZIP and unpacks; the plain text is one level down. The
         // cause therefore names IN.ZIP and not HELLO.ZIP, though the upload as a whole is what
         // goes to the bad files.
         a.stage("zip/IN.ZIP", "just text\r\n");
         a.pack({"zip", "-q", (a / "NEW" / "HELLO.ZIP").string(), "IN.ZIP"}, "zip");
         write_file(a / "NEW" / "FILES.BBS", hello_line);
       },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP (deep error, program lost)  Triggered Compression error "
        "**\r\n** Ferrolith says - HELLO.ZIP - IN.ZIP Content is no ZIP archive **\r\n"
        "    Cause: IN.ZIP is named as a ZIP archive, but its content is of no archive format "
        "known\r\n"},
       {"\"outcome\":\"bad\"", "\"cause\":\"IN.ZIP is named as a ZIP archive"}},
      {"an archiver that fails on a damaged archive",
       {},
       [](file_area& a) {
         upload_zip(a);
         std::string zip = read_file(a / "NEW" / "HELLO.ZIP");
         // 40 bytes hold the ZIP's local header of 30 bytes and the 9 of the name HELLO.TXT, so
         // the content is still taken for a ZIP and reaches unzip. The central directory at the
         // end of the file is gone, and unzip fails without it.
         write_file(a / "NEW" / "HELLO.ZIP", zip.substr(0, 40));  // its first bytes, no more
       },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP Triggered Compression error **\r\n    Cause: unzip (",
        "/SHIMS/unzip) exited with status 9\r\n    Output: "},
       {"\"outcome\":\"bad\"", "\"program\":{\"name\":\"unzip\",\"path\":\"/",
        "\"end\":\"exited\",\"status\":9,\"tail\":\"[/"}},
      {"a repack that fails",
       {"convert_mode=1", "p[1][0]=false %2 %1"},
       [](file_area& a) { upload_zip(a); },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP (deep error, program lost)  Triggered Compression error "
        "**\r\n    Cause: false (/usr/bin/false) exited with status 1\r\n"},
       {"\"outcome\":\"bad\"",
        "\"program\":{\"name\":\"false\",\"path\":\"/usr/bin/"
        "false\",\"end\":\"exited\",\"status\":1"}},
      {"a compress program that is not on PATH: the upload fails, the run goes on",
       {"convert_mode=1", "p[1][0]=nopack %2 %1"},
       [](file_area& a) { upload_zip(a); },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP (deep error, program lost)  Triggered Compression error "
        "**\r\n    Cause: nopack was not found on PATH ("},
       {"\"outcome\":\"bad\"",
        "\"program\":{\"name\":\"nopack\",\"path\":null,\"end\":\"not started\""}},
      {"a logo program that fails",
       {"logo_mode=1", "p[0][2]=false %2"},
       [](file_area& a) {
         upload_zip(a);
         write_file(a / "LOGO.TXT", "our BBS\r\n");
       },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP - Logo could not be added, sent to the bad files **\r\n"
        "    Cause: false (/usr/bin/false) exited with status 1\r\n"},
       {"\"outcome\":\"bad\"", "\"name\":\"false\"", "{\"step\":\"logo\""}},
      {"a scanner find",
       {"scan_mode=1"},
       [](file_area& a) { upload_zip(a, "EVIL.TXT", evil_bytes); },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP Triggered VIRUS Detector WARNING!!!!! **\r\n"
        "    Cause: SCAN found evil.bin.UNOFFICIAL in EVIL.TXT\r\n"},
       {"\"outcome\":\"bad\"", "\"cause\":\"SCAN found evil.bin.UNOFFICIAL in EVIL.TXT\"",
        "\"name\":\"SCAN\"", "\"status\":1,"}},
      {"a scanner that is not on PATH",
       {"scan_mode=1"},
       [](file_area& a) {
         upload_zip(a);
         // The row's PATH is cut down as well, since a SCAN in some other directory of a longer
         // PATH would be started and the row would not fail as expected.
         fs::remove(a / "SHIMS" / "SCAN");
       },
       {},
       {{"PATH", "{area}/SHIMS:/usr/bin:/bin"}},
       false,
       2,
       {"** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \n\n"
        "    Virus scanner SCAN could not be started: see the log..\n"
        "    Cause: SCAN was not found on PATH ("},
       {"** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \r\n"
        "** Ferrolith says - HELLO.ZIP - Virus scanner SCAN could not be started, nothing "
        "scanned; left for a later run **\r\n    Cause: SCAN was not found on PATH ("},
       {"\"outcome\":\"left\"", "\"cause\":\"SCAN was not found on PATH ("}},
      {"an upload with a ZIP behind its archive",
       {},
       [](file_area& a) {
         upload_zip(a);
         const std::string zip = read_file(a / "NEW" / "HELLO.ZIP");
         // Two copies in a row. A ZIP is read from the directory at its end, so the second copy is
         // the archive and the whole first one counts as bytes before its start. Their number is
         // the size of HELLO.ZIP as zip made it, and the expected texts leave it out.
         write_file(a / "NEW" / "HELLO.ZIP", zip + zip);
       },
       {},
       {},
       false,
       0,
       {},
       {"** Ferrolith says - HELLO.ZIP - Data outside its ZIP archive **\r\n"
        "    Cause: the upload HELLO.ZIP holds ",
        " bytes before the start of its ZIP archive: no archiver unpacks them, so they would be "
        "delivered unscanned, or lost by a repack\r\n"},
       {"\"outcome\":\"bad\"", "\"cause\":\"the upload HELLO.ZIP holds ",
        " bytes before the start of its ZIP archive"}},
      {"a scanner without a database",
       {"scan_mode=1"},
       [](file_area& a) {
         upload_zip(a);
         // An empty directory, which FRL_SCAN_DB names in this row's environment. SCAN does start
         // here and ends with status 2, unlike in the row where it is missing, so the log has to
         // hold its own output too.
         fs::create_directories(a / "NODB");
       },
       {},
       {{"FRL_SCAN_DB", "{area}/NODB"}},
       false,
       2,
       {"    Virus scanner SCAN failed with status 2: see the log..\n    Cause: SCAN (",
        "/SHIMS/SCAN) exited with status 2\n", "/NODB): run freshclam"},
       {"    Cause: SCAN (", "    Output: SCAN: ClamAV has no virus database"},
       {"\"outcome\":\"left\"", "\"status\":2,", "ClamAV has no virus database"}},
      {"a work directory the user may not write in",
       {},
       [](file_area& a) {
         upload_zip(a);
         own_area(a, sysop);
         // Again after own_area. The sysop owns the rest of the area but not WORK, so L0H cannot
         // be made in it. The run stops before it reaches a file, which is why the row expects no
         // file record.
         ASSERT_EQ(::chown((a / "WORK").c_str(), stranger, stranger), 0);
       },
       {},
       {},
       true,
       2,
       {"    Cause: D:\\WORK\\L0H (", "/WORK/L0H): Permission denied\n"},
       {"** Ferrolith says Work directory D:\\WORK\\L0H could not be made, nothing processed "
        "**\r\n    Cause: D:\\WORK\\L0H ("},
       {}},
      {"a log in a directory that is not there",
       {"log_dir=D:\\NOLOG\\FRL.LOG"},
       [](file_area& a) { write_file(a / "NEW" / "FILES.BBS", ""); },
       {},
       {},
       false,
       0,
       {"** Ferrolith says Log file D:\\NOLOG\\FRL.LOG could not be opened; log messages follow "
        "on standard error\n    Cause: D:\\NOLOG\\FRL.LOG (",
        "/NOLOG: No such file or directory\n"},
       {},
       {}},
      {"a configuration file that is not there",
       {},
       [](file_area&) {},
       {"-cD:\\BBS\\FRL.CFG"},
       {},
       false,
       1,
       {" FRL Configuration file not found, run FRLSETUP....\n    Cause: D:\\BBS\\FRL.CFG (",
        "/BBS/FRL.CFG): No such file or directory\n"},
       {},
       {}},
      {"frl FILE",
       {},
       [](file_area&) {},
       {"FRL.CFG"},
       {},
       false,
       1,
       {" FRL Name the configuration file with -c, with no blank: frl -cFRL.CFG....\n"},
       {},
       {}},
      {"frl -c FILE",
       {},
       [](file_area&) {},
       {"-c", "FRL.CFG"},
       {},
       false,
       1,
       {" FRL Name the configuration file right after -c, with no blank: frl -cFRL.CFG....\n"},
       {},
       {}},
  };
  for (const failing_run& row : rows) {
    SCOPED_TRACE(row.what);
    // Skips this row alone: GTEST_SKIP would end the whole test and leave out the rows that need
    // no root.
    if (row.as_sysop && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << row.what << ": giving files to other users needs root\n";
      continue;
    }
    file_area a;
    std::vector<std::string> settings = {"bbs_mode=1",  "move_mode=1", "convert_mode=0",
                                         "scan_mode=0", "logo_mode=0", "skip_mode=0"};
    settings.insert(settings.end(), row.settings.begin(), row.settings.end());
    a.configure(settings);
    row.prepare(a);
    std::map<std::string, std::string> env = a.env;
    // substr(6) drops the 6 characters of {area}: "{area}/NODB" becomes the area's directory
    // followed by /NODB. The placeholder is looked for just at the start of a value, so in a PATH
    // it can stand in the first entry and no other.
    for (const auto& [k, v] : row.env)
      env[k] = v.starts_with("{area}") ? a.dir.str() + v.substr(6) : v;
    std::vector<std::string> argv = {(build_dir() / "frl").string()};
    // The list is built in full before it replaces argv, so argv[0] in it is still frl's path.
    // setpriv runs frl in its own place, so the status is frl's. --clear-groups drops root's extra
    // groups, which could open files to the sysop, and -- keeps setpriv from reading frl's
    // arguments as its own.
    if (row.as_sysop)
      argv = {"setpriv",
              "--reuid=" + std::to_string(sysop),
              "--regid=" + std::to_string(sysop),
              "--clear-groups",
              "--",
              argv[0]};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    argv.push_back("--report=" + (a / "REPORT.JSONL").string());
    run_result r = run(argv, a.dir.path(), env);

    EXPECT_EQ(r.status, row.status) << r.out << r.err << a.log();
    const std::string console = r.out + r.err;
    for (const std::string& text : row.console)
      EXPECT_NE(console.find(text), std::string::npos) << text << "\n--- console:\n" << console;
    if (row.log.empty()) {
      EXPECT_FALSE(fs::exists(a / "FRL.LOG")) << a.log();
    }
    const std::string log = a.log();
    for (const std::string& text : row.log)
      EXPECT_NE(log.find(text), std::string::npos) << text << "\n--- log:\n" << log;
    // Once: one file failed, and its first cause is the one told.
    std::size_t causes = 0;
    for (std::size_t at = log.find("    Cause: "); at != std::string::npos;
         at = log.find("    Cause: ", at + 1))
      ++causes;
    EXPECT_EQ(causes, row.log.empty() ? 0u : 1u) << log;
    std::string record;
    // Stops at the first line of type file and leaves it in record. A report that was not written
    // reads as empty text and gives no line.
    for (std::istringstream lines(fs::exists(a / "REPORT.JSONL") ? read_file(a / "REPORT.JSONL")
                                                                 : "");
         std::getline(lines, record);)
      if (record.starts_with("{\"type\":\"file\"")) break;
    // Without a match, record can still hold the last line read, when that line ends the file
    // without a newline. Clearing it makes an empty record mean that no file was reported.
    if (!record.starts_with("{\"type\":\"file\"")) record.clear();
    // Both have to be empty or both filled, so a run that is expected to stop early may not report
    // a file.
    EXPECT_EQ(record.empty(), row.report.empty()) << record;
    for (const std::string& text : row.report)
      EXPECT_NE(record.find(text), std::string::npos) << text << "\n--- report:\n" << record;
  }
}

}  // namespace
}  // namespace frl::testing

// --help and --version of the three programs, and frl's other arguments keeping their meaning.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>

#include "area_snapshot.h"
#include "file_area.h"
#include "platform/sandbox.h"
#include "shared/version.h"
#include "testing/test_support.h"

namespace frl::testing {
namespace {

TEST(usage, help_and_version_of_every_program) {
  scratch_dir d;
  for (const std::string p : {"frl", "frlsetup", "frlcfg"}) {
    std::string program = (build_dir() / p).string();
    run_result help = run({program, "--help"}, d.path());
    EXPECT_EQ(help.status, 0) << p;
    EXPECT_EQ(help.out.rfind("Usage: " + p, 0), 0u) << p << ": " << help.out;
    run_result version = run({program, "--version"}, d.path());
    EXPECT_EQ(version.status, 0) << p;
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), p + " " + version_text + "\n");
    // frl also says how the programs it starts are confined on this kernel.
    if (p == "frl") {
      EXPECT_NE(version.out.find("\nConfinement of started programs: " +
                                 platform::landlock_sandbox().support().describe() + "\n"),
                std::string::npos)
          << version.out;
    }
    EXPECT_TRUE(list_dir(d.path()).empty()) << p << " made a file";
  }
}

TEST(usage, frl_keeps_its_other_arguments) {
  scratch_dir d;
  std::string frl = (build_dir() / "frl").string();
  // Ignored words still lead to the default FRL.CFG, which is missing here.
  for (const std::string a : {"help", "version", "x"}) {
    run_result r = run({frl, a}, d.path());
    EXPECT_EQ(r.status, 1) << a;
    EXPECT_NE(r.out.find("Configuration file not found"), std::string::npos) << a;
  }
  // -c still names the file.
  write_file(d / "X.CFG", std::string(384, '\0'));
  run_result r = run({frl, "-cX.CFG"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Old FRL.CFG Found"), std::string::npos) << r.out;
}

// A word that begins with "-" and is no option of frl's ends the run before anything is read or
// made: a dry run mistyped, or an option of another version, never runs for real.
TEST(usage, an_unknown_option_is_refused_before_anything_is_done) {
  file_area a;
  a.configure({"bbs_mode=1", "move_mode=1", "convert_mode=10", "scan_mode=0"});
  write_file(a / "NEW" / "NOTES.TXT", "notes\r\n");
  write_file(a / "NEW" / "FILES.BBS", "NOTES.TXT  Notes\r\n");
  struct {
    const char* option;
    const char* meant;
  } cases[] = {
      {"--stirct", " (did you mean --strict?)"},
      {"--dryrun", " (did you mean --dry-run?)"},
      {"--quite", " (did you mean --quiet?)"},
      {"-x", ""},
      {"-Q", ""},
      {"--frobnicate", ""},
  };
  const auto before = area_snapshot(a.dir.path());
  for (const auto& c : cases) {
    run_result r =
        run({(build_dir() / "frl").string(), "-cFRL.CFG", c.option}, a.dir.path(), a.env);
    EXPECT_EQ(r.status, 1) << c.option;
    EXPECT_EQ(r.out, std::string(" FRL Unknown option ") + c.option + c.meant +
                         ", nothing done: frl --help lists the options....\n");
    EXPECT_EQ(r.err, "") << c.option;
  }
  EXPECT_EQ(area_snapshot(a.dir.path()), before);
  // Two requests at once are refused the same way.
  run_result r = run({(build_dir() / "frl").string(), "--check", "-n"}, a.dir.path(), a.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, " FRL --check and -n cannot be given together, nothing done....\n");
}

// The exit statuses named at the start of the lines of text that begin like a row of a table
// ("  129, 130, 143", "| 4 |", ".BR 129 \", \" 130"): every number up to the first word.
std::set<int> statuses(const std::string& text, const std::string& row_start) {
  std::set<int> r;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(row_start, 0) != 0) continue;
    std::string rest = line.substr(row_start.size());
    std::size_t at = 0;
    while (at < rest.size()) {
      if (std::isdigit(static_cast<unsigned char>(rest[at]))) {
        std::size_t end = at;
        while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
        r.insert(std::stoi(rest.substr(at, end - at)));
        at = end;
      } else if (std::isalpha(static_cast<unsigned char>(rest[at]))) {
        break;
      } else {
        ++at;
      }
    }
  }
  return r;
}

std::string section(const std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return "";
  std::size_t end = to.empty() ? std::string::npos : text.find(to, at + from.size());
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// --help, the guide and the manual page name the same exit statuses: every one frl returns.
TEST(usage, the_exit_statuses_agree_with_the_guide_and_the_manual_page) {
  scratch_dir d;
  const std::set<int> every = {0, 1, 2, 3, 4, 128 + SIGHUP, 128 + SIGINT, 128 + SIGTERM};
  run_result help = run({(build_dir() / "frl").string(), "--help"}, d.path());
  EXPECT_EQ(statuses(section(help.out, "Exit status:", ""), "  "), every) << help.out;
  const std::string guide = read_file(source_dir() / "docs" / "frl.md");
  EXPECT_EQ(statuses(section(guide, "## Exit status", "\n## "), "| "), every);
  const std::string page = read_file(source_dir() / "docs" / "man" / "frl.1");
  const std::string exit_section = section(page, ".SH EXIT STATUS", "\n.SH ");
  std::set<int> in_page = statuses(exit_section, ".B ");
  in_page.merge(statuses(exit_section, ".BR "));
  EXPECT_EQ(in_page, every) << exit_section;
}

}  // namespace
}  // namespace frl::testing

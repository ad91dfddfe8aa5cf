/*
 * Answers the two command-line words that ask for text about the program instead of a run. The
 * arguments are scanned in order, and the first one that matches decides which text goes to the
 * caller's stream and ends the scan. The result tells the caller whether a text was printed, and
 * if so with which status to end.
 */
#include "processor/usage.h"

#include <ostream>

#include "shared/version.h"

namespace frl {

// Words are compared whole and by case, so "--Help" or "--version=1" is no match. Words that don't
// match are passed over without being judged: for "frl --bogus --help" the help is printed and the
// result is 0.
std::optional<int> usage_request(const std::vector<std::string>& args, std::ostream& out,
                                 const platform::sandbox_support& confinement) {
  // Starting at 1 passes over the program's own name; with an empty list or the name alone the
  // body never runs.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") {
      out << "frl " << version_text << "\n";
      out << "Confinement of started programs: " << confinement.describe() << "\n";
      return 0;
    }
    // Tested within the same pass as the version word, so position decides: "--help --version"
    // prints only the help.
    if (args[i] == "--help") {
      // The adjacent literals join into one string, so each line must carry its own \n or it runs
      // into the next. The text is fixed: a change to an option or exit status has to be repeated
      // here by hand. The signal statuses are sums, such as 128 + 15 = 143 for SIGTERM.
      out << "Usage: frl [-v] [-q] [-n] [-cFILE] [--report REPORT] [--strict]\n"
             "       frl [-cFILE] --check\n"
             "       frl [-cFILE] --bad [AREA]\n"
             "       frl [-cFILE] --retry NAME [AREA]\n"
             "       frl [-cFILE] --dupes-rebuild\n"
             "Processes the uploads of a BBS file area as the configuration FILE (default\n"
             "FRL.CFG in the current directory) sets them up; see frl(1).\n"
             "\n"
             "  -cFILE     read the configuration from FILE (-CFILE too; the last one wins)\n"
             "  -n, --dry-run\n"
             "             say what the run would do with each file, and change nothing\n"
             "  -q, --quiet\n"
             "             print nothing unless an upload was delivered, converted, failed\n"
             "             or is missing, or something is wrong\n"
             "  -v, --verbose\n"
             "             show the archivers' and the scanner's own output as they run\n"
             "  --report REPORT\n"
             "             append the run report (JSON Lines) to REPORT\n"
             "  --strict   exit with 4 when uploads went to the bad files or the scanner\n"
             "             found something\n"
             "  --check    check the configuration as a run would use it: each directory,\n"
             "             archiver, the scanner, the log; one line each, ok or what to do\n"
             "  --bad [AREA]\n"
             "             list the bad files, newest first, with what sent each there\n"
             "  --retry NAME [AREA]\n"
             "             put the bad file NAME and its line back into its area (AREA when\n"
             "             the run report does not say which), for the next run\n"
             "  --dupes-rebuild\n"
             "             make the re-upload database again from the areas, and end\n"
             "  --help     show this text\n"
             "  --version  show the version\n"
             "Any other word that begins with \"-\" is refused; every other argument is\n"
             "ignored.\n"
             "\n"
             "Drive letters in configured paths: FRL_DRIVE_X names the directory of drive X:.\n"
             "Exit status:\n"
             "  0    the run ended normally\n"
             "  1    configuration file missing or in the old format; FRL.LST missing in\n"
             "       list mode; a source directory without FILES.BBS; a drive not mapped;\n"
             "       frl FILE or frl -c FILE (write frl -cFILE); an option without its value;\n"
             "       an unknown option; --check found something to correct; --bad or\n"
             "       --retry found no such file or area\n"
             "  2    too little free space; an archiver or the scanner could not be\n"
             "       started; the scanner could not scan; a level directory could not be\n"
             "       made; FILES.BAK could not be written or FILES.BBS rebuilt; --retry\n"
             "       could not put the file or its line back\n"
             "  3    another run is working in the same work directory (or in another\n"
             "       directory this run writes into); nothing was done\n"
             "  4    the run finished but sent at least one upload to the bad files, or\n"
             "       the scanner found something (only with --strict)\n"
             "  129, 130, 143\n"
             "       stopped by SIGHUP, SIGINT or SIGTERM (128 + the signal)\n"
             "A dry run ends with the status the run would end with.\n";
      return 0;
    }
  }
  // Empty is distinct from 0: an optional holding 0 still tests as true, so presence, not the
  // number, tells that a request was answered.
  return std::nullopt;
}

}  // namespace frl

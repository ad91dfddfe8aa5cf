// The words frl takes beyond -cFILE, and the mistakes newcomers make with them: the configuration
// file named without -c or after a blank, an option without its value, an option frl does not
// know. Every argument that is no option (no leading "-") keeps the old rule: ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace frl {

struct command_line {
  std::string report_file;     // --report FILE or --report=FILE: JSON Lines appended there
  bool strict = false;         // --strict: a run that sent uploads to the bad files says so
  bool verbose = false;        // -v or --verbose: started programs' output is passed through
  bool dupes_rebuild = false;  // --dupes-rebuild: the re-upload database is made again, no pass
  bool dry_run = false;        // -n or --dry-run: the run's plan, nothing changed
  bool check = false;          // --check: the configuration checked, no upload touched
  bool quiet = false;          // -q or --quiet: only news on standard output
  // --bad [AREA]: the bad files and why; AREA (a source area) narrows the list.
  bool bad = false;
  std::string bad_area;
  // --retry NAME [AREA]: a bad file and its line back into its source area.
  std::string retry_name;
  std::string retry_area;
  // Arguments that are no option (no leading "-") and no option's value, in order. One naming
  // a configuration file is the "frl FILE" mistake (start-up decides, as it can look).
  std::vector<std::string> bare_words;
  // "-c" or "-C" alone, with the word after it: the "frl -c FILE" mistake.
  std::optional<std::string> blank_after_c;
  // An option that needs a value and has none (its name).
  std::optional<std::string> missing_value;
  // The first argument that begins with "-" and is no option of frl's, and the option it was
  // probably meant to be (empty when none is near).
  std::optional<std::string> unknown_option;
  std::string meant_option;
  // Two options that ask for different things at once (--check and --retry, say), as given.
  std::optional<std::string> clashing_options;
};

// Reads args as main() received them (args[0] is the program's own name and is passed over).
command_line read_command_line(const std::vector<std::string>& args);

}  // namespace frl

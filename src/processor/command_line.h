// The words frl takes beyond -cFILE, and the two mistakes newcomers make with the configuration
// file's name. Every argument not named here keeps the old rule: ignored.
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
  // Arguments that are no option (no leading "-") and no option's value, in order. One naming
  // a configuration file is the "frl FILE" mistake (start-up decides, as it can look).
  std::vector<std::string> bare_words;
  // "-c" or "-C" alone, with the word after it: the "frl -c FILE" mistake.
  std::optional<std::string> blank_after_c;
  // An option that needs a value and has none (its name).
  std::optional<std::string> missing_value;
};

// Reads args as main() received them (args[0] is the program's own name and is passed over).
command_line read_command_line(const std::vector<std::string>& args);

}  // namespace frl

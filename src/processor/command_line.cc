/*
 * Sorts the arguments in one pass from left to right, recording options and mistakes in the
 * returned struct without printing or failing.
 */
#include "processor/command_line.h"

#include <string_view>

namespace frl {

command_line read_command_line(const std::vector<std::string>& args) {
  command_line c;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--strict") {
      c.strict = true;
    } else if (a == "-v" || a == "--verbose") {
      c.verbose = true;
    } else if (a == "--dupes-rebuild") {
      c.dupes_rebuild = true;
    } else if (a == "--report") {
      // The next word is the value even with a leading "-": "--report --strict" sets report_file
      // to "--strict" and leaves strict false.
      if (i + 1 < args.size())
        c.report_file = args[++i];
      else
        c.missing_value = "--report";
    } else if (a.starts_with("--report=")) {
      c.report_file = a.substr(9);
      if (c.report_file.empty()) c.missing_value = "--report";
    } else if (a == "-c" || a == "-C") {
      // i stays put, so the word after is read again as an argument; the last branch keeps it out
      // of bare_words.
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) c.blank_after_c = args[i + 1];
    } else if (!a.starts_with("-")) {
      // The value of a "-c" alone is reported as that mistake, not again as a bare word.
      if (!(c.blank_after_c && i >= 2 && (args[i - 1] == "-c" || args[i - 1] == "-C")))
        c.bare_words.emplace_back(a);
    }
  }
  return c;
}

}  // namespace frl

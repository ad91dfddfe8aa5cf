#include "processor/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace frl {

namespace {

// The long options, for the one a mistyped word was probably meant to be.
constexpr std::array<std::string_view, 11> long_options = {
    "--help",  "--version", "--verbose", "--report", "--strict", "--dupes-rebuild",
    "--check", "--dry-run", "--quiet",   "--bad",    "--retry",
};

// Edits (a character added, removed or changed, or two neighbours swapped) from a to b.
std::size_t edits(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string nearest_option(std::string_view word) {
  std::string_view best;
  std::size_t best_edits = 3;  // further than two edits is another word, not a typing slip
  for (std::string_view o : long_options) {
    const std::size_t e = edits(word, o);
    if (e < best_edits) best = o, best_edits = e;
  }
  return std::string(best);
}

}  // namespace

command_line read_command_line(const std::vector<std::string>& args) {
  command_line c;
  std::vector<std::string> requests;  // the options that each ask for a run of their own kind
  auto optional_value = [&](std::size_t& i, std::string& into) {
    if (i + 1 < args.size() && !args[i + 1].starts_with("-")) into = args[++i];
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--strict") {
      c.strict = true;
    } else if (a == "-v" || a == "--verbose") {
      c.verbose = true;
    } else if (a == "-q" || a == "--quiet") {
      c.quiet = true;
    } else if (a == "--help" || a == "--version") {
      // Answered before the run (usage.cc).
    } else if (a == "--dupes-rebuild") {
      c.dupes_rebuild = true;
      requests.emplace_back(a);
    } else if (a == "-n" || a == "--dry-run") {
      c.dry_run = true;
      requests.emplace_back(a);
    } else if (a == "--check") {
      c.check = true;
      requests.emplace_back(a);
    } else if (a == "--bad") {
      c.bad = true;
      requests.emplace_back(a);
      optional_value(i, c.bad_area);
    } else if (a == "--retry") {
      requests.emplace_back(a);
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
        c.retry_name = args[++i];
        optional_value(i, c.retry_area);
      } else {
        c.missing_value = "--retry";
      }
    } else if (a == "--report") {
      if (i + 1 < args.size())
        c.report_file = args[++i];
      else
        c.missing_value = "--report";
    } else if (a.starts_with("--report=")) {
      c.report_file = a.substr(9);
      if (c.report_file.empty()) c.missing_value = "--report";
    } else if (a == "-c" || a == "-C") {
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) c.blank_after_c = args[i + 1];
    } else if (a.size() > 2 && a[0] == '-' && (a[1] == 'c' || a[1] == 'C')) {
      // -cFILE: start-up reads it, as every argument of this form.
    } else if (a.starts_with("-")) {
      if (!c.unknown_option) {
        c.unknown_option = std::string(a);
        c.meant_option = a.starts_with("--") ? nearest_option(a) : std::string();
      }
    } else {
      // The value of a "-c" alone is reported as that mistake, not again as a bare word.
      if (!(c.blank_after_c && i >= 2 && (args[i - 1] == "-c" || args[i - 1] == "-C")))
        c.bare_words.emplace_back(a);
    }
  }
  if (requests.size() > 1) c.clashing_options = requests[0] + " and " + requests[1];
  return c;
}

}  // namespace frl

#include "shared/config_ext_fields.h"

#include <array>

namespace frl {

namespace {

// The ranges keep every value one that the processor can turn into a kernel limit without
// overflow, and that a sysop could mean: a day of time, a TiB for a file, 65535 of a count.
constexpr std::uint32_t day = 86400, tib_in_mib = 1048576, count = 65535;

constexpr config_ext_field number(const char* name, std::uint32_t config_ext::*m, std::uint32_t max,
                                  const char* unit, const char* label, const char* help) {
  return {name, m, nullptr, 0, max, unit, label, help, 0, false, ""};
}

// A list of paths separated by ";", 256 cells over four lines of the limits screen.
constexpr config_ext_field paths(const char* name, char (config_ext::*m)[ext_paths_size],
                                 const char* label, const char* example, const char* help) {
  return {name, nullptr, m, 0, 0, "", label, help, ext_paths_size, false, example};
}

// One path, of as many characters as the field's bytes hold (frl reads them all), on one line of
// the limits screen.
constexpr config_ext_field path(const char* name, char (config_ext::*m)[ext_paths_size],
                                const char* label, const char* example, const char* help) {
  return {name, nullptr, m, 0, 0, "", label, help, ext_paths_size, true, example};
}

constexpr std::array<config_ext_field, 25> table = {
    number("time_limit", &config_ext::time_limit, day, "seconds", "TIME LIMIT",
           "wall-clock time of each program"),
    number("cpu_limit", &config_ext::cpu_limit, day, "seconds", "CPU LIMIT",
           "CPU time of each program"),
    number("file_limit", &config_ext::file_limit, tib_in_mib, "MiB", "FILE LIMIT",
           "largest file a program may write"),
    number("process_limit", &config_ext::process_limit, count, "processes", "PROCESS LIMIT",
           "processes of each program at once"),
    number("unpack_factor", &config_ext::unpack_factor, count, "times", "UNPACK FACTOR",
           "times its size an upload may unpack"),
    number("unpack_extra", &config_ext::unpack_extra, tib_in_mib, "MiB", "UNPACK EXTRA",
           "added to what an upload may unpack"),
    number("archive_limit", &config_ext::archive_limit, count, "archives", "ARCHIVE LIMIT",
           "archives unpacked for one upload"),
    paths("read_paths", &config_ext::read_paths, "READ PATHS", "D:\\CLAMAV;/srv/tools",
          "more paths programs may read"),
    paths("write_paths", &config_ext::write_paths, "WRITE PATHS", "/var/log/clamav",
          "more paths programs may write in"),
    number("settle_time", &config_ext::settle_time, day, "seconds", "SETTLE TIME",
           "unmodified this long to be taken"),
    path("report_file", &config_ext::report_file, "REPORT FILE", "/var/log/frl.jsonl",
         "JSON Lines run report; empty: none"),
    number("workers", &config_ext::workers, 256, "workers", "WORKERS",
           "uploads at once; 0: one per core"),
    number("diz_mode", &config_ext::diz_mode, 2, "mode", "DIZ DESCRIPTION",
           "0 never, 1 if none given, 2 always"),
    number("diz_lines", &config_ext::diz_lines, 99, "lines", "DIZ LINES",
           "lines of a DIZ taken; 0: all"),
    number("dupe_check", &config_ext::dupe_check, 1, "switch", "DUPE CHECK",
           "1: re-uploads go to the bad files"),
    number("type_by_content", &config_ext::type_by_content, 1, "switch", "TYPE BY CONTENT",
           "1: type by content, not extension"),
    number("unlisted", &config_ext::unlisted, 1, "switch", "UNLISTED FILES",
           "1: also files not in FILES.BBS"),
    paths("dupe_areas", &config_ext::dupe_areas, "DUPE AREAS", "D:\\FILES;/srv/cdrom",
          "areas to check; empty: destination"),
    path("dupe_db", &config_ext::dupe_db, "DUPE DATABASE", "/var/cache/frl.db",
         "empty: FRLDUPES.DB in work dir"),
    path("scan_socket", &config_ext::scan_socket, "SCAN SOCKET", "/run/clamd.ctl",
         "scan daemon's socket; empty: none"),
    number("quiet", &config_ext::quiet, 1, "switch", "QUIET RUNS",
           "1: only news when not on a terminal"),
    number("log_times", &config_ext::log_times, 1, "switch", "LOG TIMES",
           "1: each log line begins with time"),
    path("run_as", &config_ext::run_as, "RUN PROGRAMS AS", "nobody",
         "user of programs when frl is root"),
    paths("pass_env", &config_ext::pass_env, "PASS ENVIRONMENT", "MY_TOOL;LICENSE",
          "variables programs get as well"),
    number("output_limit", &config_ext::output_limit, 4194304, "KiB", "OUTPUT LIMIT",
           "output of a program; more stops it"),
};

constexpr std::size_t length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// What the limits screen has room for: a number's label before its value at column 20, its unit
// before the help at column 43; a path's label and "  (EX. example)" before the help on the same
// row; the help up to the window's edge.
constexpr bool fits_the_limits_screen() {
  for (const config_ext_field& f : table) {
    if (length(f.help) > 35) return false;
    if (f.number && (length(f.label) > 16 || length(f.unit) > 10)) return false;
    if (f.paths && length(f.label) + length("  (EX. )") + length(f.example) > 39) return false;
  }
  return true;
}
static_assert(fits_the_limits_screen(), "a label, unit, example or help too long for the screen");

}  // namespace

std::span<const config_ext_field> config_ext_fields() {
  return table;
}

std::string default_text(const config_ext_field& f) {
  const config_ext d{};
  return f.number ? std::to_string(d.*f.number) : std::string(d.*f.paths);
}

}  // namespace frl

#include "shared/config_ext_fields.h"

#include <array>

namespace frl {

namespace {

// The ranges keep every value one that the processor can turn into a kernel limit without
// overflow, and that a sysop could mean: a day of time, a TiB for a file, 65535 of a count.
constexpr std::uint32_t day = 86400, tib_in_mib = 1048576, count = 65535;

constexpr config_ext_field number(const char* name, std::uint32_t config_ext::*m, std::uint32_t max,
                                  const char* unit, const char* label, const char* help) {
  return {name, m, nullptr, 0, max, unit, label, help, 0};
}

constexpr config_ext_field paths(const char* name, char (config_ext::*m)[ext_paths_size],
                                 const char* label, const char* help,
                                 std::size_t capacity = ext_paths_size) {
  return {name, nullptr, m, 0, 0, "", label, help, capacity};
}

constexpr std::array<config_ext_field, 19> table = {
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
    paths("read_paths", &config_ext::read_paths, "READ PATHS", "more paths programs may read"),
    paths("write_paths", &config_ext::write_paths, "WRITE PATHS",
          "more paths programs may write in"),
    number("settle_time", &config_ext::settle_time, day, "seconds", "SETTLE TIME",
           "unmodified this long to be taken"),
    // One line of the limits screen: a path, not a list.
    paths("report_file", &config_ext::report_file, "REPORT FILE",
          "JSON Lines run report; empty: none", 64),
    number("workers", &config_ext::workers, 256, "workers", "WORKERS",
           "uploads at once; 0: one per core"),
    number("diz_mode", &config_ext::diz_mode, 2, "0/1/2", "DIZ DESCRIPTION",
           "0 never, 1 for an empty, 2 always"),
    number("diz_lines", &config_ext::diz_lines, 99, "lines", "DIZ LINES",
           "lines of a DIZ kept; 0: all"),
    number("dupe_check", &config_ext::dupe_check, 1, "0/1", "DUPLICATE CHECK",
           "1: re-uploads go to the bad files"),
    number("type_by_content", &config_ext::type_by_content, 1, "0/1", "TYPE BY CONTENT",
           "1: archives typed by their bytes"),
    number("unlisted", &config_ext::unlisted, 1, "0/1", "UNLISTED FILES",
           "1: take files FILES.BBS lacks"),
    paths("dupe_areas", &config_ext::dupe_areas, "DUPE AREAS",
          "compared areas; empty: destination"),
    paths("dupe_db", &config_ext::dupe_db, "DUPE DATABASE", "empty: FRLDUPES.DB in work dir", 64),
};

}  // namespace

std::span<const config_ext_field> config_ext_fields() {
  return table;
}

std::string default_text(const config_ext_field& f) {
  const config_ext d{};
  return f.number ? std::to_string(d.*f.number) : std::string(d.*f.paths);
}

}  // namespace frl

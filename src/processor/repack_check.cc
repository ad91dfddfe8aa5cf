// The check after each repack: the new archive must hold every file of the level it was packed
// from. An archiver can exit 0 and still leave members out (lha drops a name that is not valid
// UTF-8; arc stores no directories), and a lost member would go out to callers unnoticed.
//
// Where the target's format is one libarchive reads (ZIP, 7Z, LZH), the archive's headers are
// listed in this process: names and sizes, no member's data. A listing that shows every file
// passes the archive without starting a program. Any other outcome (a format it does not read,
// a header it cannot read whole, a file it does not show) is decided as before: the archive is
// unpacked again with the target type's own uncompress line and compared. So the listing can
// only spare an unpack, never fail an archive the unpack would pass, nor leave one unchecked.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "platform/archive_listing.h"
#include "platform/file_system.h"
#include "processor/archive_signature.h"
#include "processor/processor.h"

namespace frl {

namespace {

// The check directory, inside the level's hold directory. The hold directory holds only the
// archives packed there, and a converted archive name always has a dot: no name of theirs can
// be this one, and no archive member ever lands beside it.
constexpr const char* check_dir_name = "\\CHECK";

// Archivers may change the case of a name (DOS ones store capitals), which a sysop would not
// call a loss; the rest of the path must stay as it was.
std::string name_key(std::string_view name) {
  std::string k(name);
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

// A member name as a log line may show it: no control character can break or forge a line.
std::string printable(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

// What a repacked archive lacks of its level: each file of the level needs a member of its own
// by name (case-blind) and size; the archive may hold more (packing into an archive already in
// the hold directory adds to it). The first file it lacks, in words, and how many.
struct lack {
  std::string first;
  std::size_t count = 0;
};
lack compare(const std::vector<platform::tree_file>& level_files,
             const std::vector<platform::tree_file>& archived, const std::string& archive) {
  std::multimap<std::string, std::uint64_t> held;
  for (const platform::tree_file& f : archived) held.emplace(name_key(f.name), f.size);
  lack l;
  for (const platform::tree_file& f : level_files) {
    auto [from, to] = held.equal_range(name_key(f.name));
    auto same = std::find_if(from, to, [&](const auto& h) { return h.second == f.size; });
    if (same != to) {
      held.erase(same);
      continue;
    }
    if (l.count++ == 0)
      l.first = printable(f.name) + (from == to ? " missing from" : " changed in") +
                " the repacked " + archive;
  }
  return l;
}

}  // namespace

void processor::check_repack() {
  if (readback != 0 || config.convert_mode < 0 || config.convert_mode >= no_type) return;
  step_clock timed(*this, "check");
  const std::string says = "** Ferrolith says - " + old_name[0].str() + " - ";
  const std::string archive = new_name[level].str();
  const std::vector<platform::tree_file> level_files = platform::regular_files(work_path[level]);

  const std::string_view format = format_of_extension(field_text(config.id[config.convert_mode]));
  if (platform::lists_format(format)) {
    path_text packed;
    if (packed.format("%s\\%s", hold_path[level].c_str(), archive.c_str())) {
      std::optional<std::vector<platform::tree_file>> listed =
          platform::list_archive(packed, format);
      if (listed && compare(level_files, *listed, archive).count == 0) return;
    }
  }

  path_text dir;
  const bool fits = dir.assign(hold_path[level]) && dir.append(check_dir_name);
  platform::remove_entry(dir);  // left by a run that died here
  const int kept_mode = x_mode;
  const path_text kept_file = compress_file, kept_path = compress_path;
  int status = 1;
  bool ran = false;  // the uncompress line was started
  if (fits && platform::make_directory(dir)) {
    x_mode = 1;
    compress_file.format("%s\\%s", hold_path[level].c_str(), archive.c_str());
    compress_path.assign(dir);
    std::optional<external_command> command = expand_line(config.convert_mode, dir);
    if (command) {
      // A "%" of no placeholder stays in its word as written, and the status the expansion
      // gave it is the program's to replace, as in any run: the program's status decides.
      readback = 0;
      status = run_command(*command);
      ran = true;
    }
  }
  x_mode = kept_mode;
  compress_file = kept_file;
  compress_path = kept_path;

  if (status < 0) {
    // The uncompress program cannot be started: no repack of this type can be checked, and the
    // run ends, as it does when an unpack cannot start. The upload stays where it is.
    platform::remove_entry(dir);
    readback = status;
    log_text(says + "the repacked " + archive + " could not be unpacked to check it **\n");
    end_run_program_not_found();
  } else if (status != 0) {
    readback = 1;
    log_text(says + "the repacked " + archive + " could not be unpacked to check it **\n");
    note_cause("the repacked " + archive + " could not be unpacked with the uncompress line of " +
               field_text(config.id[config.convert_mode]) + " to check it: " +
               (ran ? program_cause(last_program_)
                    : "no check directory " + dir.str() + " could be made beside it"));
  } else {
    const lack l = compare(level_files, platform::regular_files(dir), archive);
    if (l.count != 0) {
      readback = 1;
      std::string more = l.count > 1 ? " (and " + std::to_string(l.count - 1) + " more)" : "";
      log_text(says + l.first + more + " **\n");
      keep_cause(l.first + more + ": the archiver left it out or changed it");
    }
  }
  platform::remove_entry(dir);
}

}  // namespace frl

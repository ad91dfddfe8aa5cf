// The check after each repack: the new archive must hold every file of the level it was packed
// from. An archiver can exit 0 and still leave members out (lha drops a name that is not valid
// UTF-8; arc stores no directories), and a lost member would go out to callers unnoticed, so
// the archive is unpacked again with the target type's own uncompress line and compared.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "platform/file_system.h"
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

}  // namespace

void processor::check_repack() {
  if (readback != 0 || config.convert_mode < 0 || config.convert_mode >= no_type) return;
  step_clock timed(*this, "check");
  const std::string says = "** Ferrolith says - " + old_name[0].str() + " - ";
  const std::string archive = new_name[level].str();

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
    status = command ? run_command(*command) : 1;
    ran = command.has_value();
  }
  x_mode = kept_mode;
  compress_file = kept_file;
  compress_path = kept_path;

  if (status < 0) {
    readback = status;  // the uncompress program cannot be started: the run ends
  } else if (status != 0) {
    readback = 1;
    log_text(says + "the repacked " + archive + " could not be unpacked to check it **\n");
    note_cause("the repacked " + archive + " could not be unpacked with the uncompress line of " +
               field_text(config.id[config.convert_mode]) + " to check it: " +
               (ran ? program_cause(last_program_)
                    : "no check directory " + dir.str() + " could be made beside it"));
  } else {
    // Each file of the level must have its own counterpart; the archive may hold more (packing
    // into an archive already in the hold directory adds to it).
    std::multimap<std::string, std::uint64_t> held;
    for (const platform::tree_file& f : platform::regular_files(dir))
      held.emplace(name_key(f.name), f.size);
    std::string first;
    std::size_t lost = 0;
    for (const platform::tree_file& f : platform::regular_files(work_path[level])) {
      auto [from, to] = held.equal_range(name_key(f.name));
      auto same = std::find_if(from, to, [&](const auto& h) { return h.second == f.size; });
      if (same != to) {
        held.erase(same);
        continue;
      }
      if (lost++ == 0)
        first = printable(f.name) + (from == to ? " missing from" : " changed in") +
                " the repacked " + archive;
    }
    if (lost != 0) {
      readback = 1;
      std::string more = lost > 1 ? " (and " + std::to_string(lost - 1) + " more)" : "";
      log_text(says + first + more + " **\n");
      keep_cause(first + more + ": the archiver left it out or changed it");
    }
  }
  platform::remove_entry(dir);
}

}  // namespace frl

// The start of a run after one that was killed: every delivery its journal leaves open is
// finished when its line reached its list, and undone otherwise, so that each upload ends in
// exactly one place with one line and one index record, before any new upload is taken.
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_path.h"
#include "processor/processor.h"

namespace frl {

namespace {

// Whether the list holds the line, as a line of its own, from byte from on (anywhere for -1).
// The list is DOS text, so the line's "\n" stands there as CR LF.
bool line_reached(const journal_delivery& d) {
  std::string list;
  if (!platform::read_whole_file(d.list, list)) return false;
  std::string line;
  for (char c : d.line) {
    if (c == '\n') line += '\r';
    line += c;
  }
  std::size_t at = d.list_from < 0 ? 0 : static_cast<std::size_t>(d.list_from);
  while (at <= list.size()) {
    at = list.find(line, at);
    if (at == std::string::npos) return false;
    if (at == 0 || list[at - 1] == '\n') return true;
    ++at;
  }
  return false;
}

// Whether the result still stands as the file the journal says was placed.
bool is_ours(const journal_delivery& d) {
  auto key = platform::file_key(d.result);
  return key && key->first == d.device && key->second == d.inode;
}

}  // namespace

void processor::replay_journal() {
  const std::string path = delivery_journal::path_in(field_text(config.work_dir));
  std::string bytes;
  const bool found = platform::read_whole_file(path, bytes) && !bytes.empty();
  std::vector<std::string> touched;  // directories whose entries changed
  auto dir_of = [](const std::string& p) {
    return p.substr(0, p.size() - platform::last_component(p).size()) + ".";
  };
  if (found) {
    for (const journal_delivery& d : parse_journal(bytes)) {
      if (d.done) continue;
      touched.push_back(dir_of(d.upload));
      if (!d.result.empty()) touched.push_back(dir_of(d.result));
      const std::string name(platform::last_component(d.upload));
      const bool upload_there = platform::file_exists(d.upload);
      const bool ours = !d.result.empty() && is_ours(d);
      if (d.listed && line_reached(d)) {
        // Finished: the index follows, then the upload goes (its result on the disk first).
        if (d.with_index) replay_index(d);
        if (upload_there && (d.result.empty() || (ours && platform::sync_files({d.result})))) {
          platform::remove_file(d.upload);
          log_text("** Ferrolith says - " + name +
                   " - Delivery of an interrupted run finished **\n");
        }
      } else if (ours && upload_there) {
        // Undone: the upload stays with its line, and what was placed for it goes.
        platform::remove_file(d.result);
        log_text("** Ferrolith says - " + name + " - Delivery of an interrupted run undone **\n");
      }
    }
  }
  // Gone once replayed (the directories the deliveries touched are on the disk first); then
  // this run's own deliveries are noted in a new one.
  for (const std::string& dir : touched) platform::sync_directory(dir);
  if (found && !platform::remove_file(path))
    log_text("** Ferrolith says The journal of deliveries " + written_path(path) +
             " could not be removed **\n");
  journal_.open(field_text(config.work_dir));
}

}  // namespace frl

// Uploads named FILES.BAK or DIL.BAK, the names of this program's backups: a pass writes FILES.BAK
// (its copy of FILES.BBS) before it reads a line, and a run writes DIL.BAK (its copy of FILES.DIL)
// at its end, over whatever bore the name. Before either is written, each such upload that a line
// of FILES.BBS names goes to the bad files with its line, under a name free there (FILES.B01),
// and the pass drops the lines that name it.
//
// Its delivery stays open in the journal until the rebuilt list has replaced FILES.BBS. A run
// killed before that leaves the next one to finish it (the upload's name then holds this run's
// backup, or the upload, and either goes), so that the line, which then names no file, is dropped
// as a missing file's: the backup is never taken for an upload.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/error_text.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "processor/list_line.h"
#include "processor/processor.h"

namespace frl {

namespace {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// What a backup of this name is, for the cause of its upload's failure.
std::string backup_of(std::string_view name) {
  return name == "FILES.BAK" ? "the copy of FILES.BBS that every pass writes"
                             : "the copy of FILES.DIL that a run writes at its end";
}

}  // namespace

bool processor::backup_name(std::string_view name) {
  const std::string u = upper(name);
  return u == "FILES.BAK" || u == "DIL.BAK";
}

int processor::send_own_named_uploads() {
  own_named_handled_.clear();
  own_named_sends_.clear();
  const std::string source_dir = field_text(config.source_dir);
  const bool moving = move_file == 1;

  // The list as the pass will read it, lines ending in "\n"; none is kept unless one names a
  // backup.
  std::vector<std::string> lines;
  {
    platform::text_file f;
    if (!f.open(source_bbs.view(), "r")) return 0;
    f.set_ctrl_z(platform::ctrl_z::dropped);
    bool any = false;
    std::string line;
    while (f.read_line(line) != platform::line_read::end) {
      std::replace(line.begin(), line.end(), '\0', ' ');
      if (!line.ends_with('\n')) line += '\n';
      any = any || (may_name_a_file(line) && backup_name(name_field(line)));
      lines.push_back(std::move(line));
    }
    if (!any) return 0;
  }

  int sent = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!may_name_a_file(lines[i]) || !backup_name(name_field(lines[i]))) continue;
    const std::string name = upper(name_field(lines[i]));
    if (own_named_handled_.contains(name)) continue;  // named again: the pass drops this line too
    const std::string path = source_dir + "\\" + name;
    // Delivered by the journal's replay: the name is the backup's again, and the line goes.
    if (replay_finished(source_dir, name)) {
      own_named_handled_.insert(name);
      continue;
    }
    // A link or a directory of that name is no upload: its line stays, as it always has.
    if (platform::is_symlink(path) || (!platform::file_exists(path) && platform::name_exists(path)))
      continue;
    own_named_handled_.insert(name);
    if (!platform::file_exists(path)) {
      say("FILE NOT FOUND\n");
      log_text("** Ferrolith says - " + name + " - Not Found **\n");
      continue;
    }

    // The upload as a failed file: it and its line go to the bad files (copy_file).
    begin_file_report(name);
    level = 0;
    readback = 1;
    found = 2;
    temp_type = work_type = original_type = no_type;
    convert_file = config.convert_mode;
    source_path.assign(source_dir);
    old_name[0].assign(name);
    new_name[0].assign(name);
    fil_k = platform::file_size(path).value_or(0);
    desc = lines[i];
    std::copy(name.begin(), name.end(), desc.begin());  // the name in capitals, as the pass has it
    desc_more.clear();
    desc_below.clear();
    unlisted_file = 0;
    // Moving, the continuation lines go with it, as with any file whose line leaves the list; in
    // place they keep their places.
    for (std::size_t j = i + 1; moving && j < lines.size() && continues_description(lines[j]); ++j)
      desc_more += lines[j];
    log_text("** Ferrolith says - " + name +
             " - Bears the name of a backup of Ferrolith's own; sent to the bad files **\n");
    note_cause(name + " is the name of " + backup_of(name) + ", which would replace the upload");
    holding_own_named_ = true;
    copy_file();
    holding_own_named_ = false;
    if (!sent_to_bad_) {
      // The backup would replace it: nothing of this directory is done.
      end_file_report("left");
      log_text("** Ferrolith says - " + name + " could not be sent to the bad files; " +
               source_dir + " is not processed **\n");
      say("\n    " + name + " in " + source_dir +
          " could not be sent to the bad files: see the log..\n");
      say_cause();
      journal_.sync();
      fatal(2);
    }
    end_file_report("bad");
    ++sent;
  }
  // On the disk before a backup takes the upload's name: the next run can finish what it says.
  if (sent > 0) journal_.sync();
  readback = 0;
  return sent;
}

void processor::end_own_named_sends(bool list_replaced) {
  // Not replaced, FILES.BBS still names them: the deliveries stay open for the next run.
  if (list_replaced) {
    for (const own_named_send& s : own_named_sends_) {
      // FILES.BAK holds this pass's backup by now; DIL.BAK is still the upload.
      if (upper(platform::last_component(s.upload)) == "DIL.BAK") platform::remove_file(s.upload);
      journal_.done(s.id);
    }
    journal_.clear_if_idle();
  }
  own_named_sends_.clear();
}

}  // namespace frl

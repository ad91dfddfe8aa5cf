// The start of a run after one that was killed: every delivery its journal leaves open is
// finished when its line reached its list, and undone otherwise, so that each upload ends in
// exactly one place with one line and one index record, before any new upload is taken. A step
// that fails stops the run with the journal kept as it is: the next run tries again, and each step
// looks before it acts, so nothing that was done is done twice.
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/path_identity.h"
#include "processor/processor.h"

namespace frl {

namespace {

// Whether the list holds the line, as a line of its own, from byte from on (anywhere for -1);
// nullopt when the list cannot be read. The list is DOS text, so the line's "\n" stands there as
// CR LF. A list that is not there holds no line.
std::optional<bool> line_reached(const journal_delivery& d) {
  std::string list;
  if (!platform::read_whole_file(d.list, list)) {
    if (!platform::name_exists(d.list)) return false;
    return std::nullopt;
  }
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

// Whether the upload is there as the file the journal noted; a journal of an older run that noted
// only its name takes any file of that name.
bool upload_is_there(const journal_delivery& d) {
  if (!d.upload_id) return platform::file_exists(d.upload);
  std::optional<platform::file_identity> now = platform::identity_of(d.upload);
  return now && now->device == d.upload_id->device && now->inode == d.upload_id->inode &&
         now->size == d.upload_id->size && now->mtime_ns == d.upload_id->mtime_ns;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The key of an upload in replayed_: its host path, upper case.
std::string replay_key(std::string_view configured) {
  return upper(platform::resolve(configured).path);
}

constexpr std::string_view journal_header = "FRL-JOURNAL 1\n";

}  // namespace

bool processor::replay_finished(std::string_view dir, std::string_view name) {
  // Once: the delivery had one line.
  return !replayed_.empty() &&
         replayed_.erase(replay_key(std::string(dir) + "\\" + std::string(name))) > 0;
}

void processor::replay_journal() {
  const std::string work_dir = field_text(config.work_dir);
  const std::string path = delivery_journal::path_in(work_dir);
  journal_.open(work_dir);
  if (!platform::name_exists(path)) return;

  // A journal that cannot be read holds deliveries this run cannot tell: it is kept, and nothing
  // is taken up until it can be read.
  auto stop = [&](const std::string& what, const std::vector<std::string>& causes) {
    const std::string text = "** Ferrolith says The journal of deliveries " + written_path(path) +
                             " " + what + ", nothing processed **\n";
    log_text(text);
    say(text);
    for (const std::string& c : causes) {
      note_cause(c);
      if (c != causes.front()) log_text("    Cause: " + c + "\n");
    }
    say_cause();
    close_it();
    fatal(2);
  };
  std::string bytes;
  if (!platform::read_whole_file(path, bytes))
    stop("could not be read", {shown_path(path) + ": " + platform::last_failure() +
                               "; it holds what an interrupted run delivered: make it readable "
                               "and run again"});
  // Nothing else in the work directory bears its name; what is no journal of this program's
  // (bar the start of its first line, cut by a kill) is not dropped unread either.
  if (!bytes.starts_with(journal_header) &&
      !(bytes.size() < journal_header.size() && journal_header.starts_with(bytes)))
    stop("is not one this program can read",
         {shown_path(path) + ": it does not begin with \"FRL-JOURNAL 1\"; move it away once you "
                             "have seen to what it names, and run again"});

  std::vector<std::string> failures;  // the steps that failed, each with the system's reason
  std::vector<std::string> touched;   // directories whose entries changed
  auto dir_of = [](const std::string& p) {
    return p.substr(0, p.size() - platform::last_component(p).size()) + ".";
  };
  for (const journal_delivery& d : parse_journal(bytes)) {
    const std::string name(platform::last_component(d.upload));
    std::optional<bool> reached = d.listed ? line_reached(d) : std::optional<bool>(false);
    if (!reached) {
      failures.push_back(shown_path(d.list) + ": " + platform::last_failure() + " (the list of " +
                         name + ")");
      continue;
    }
    if (d.done) {
      // Over before the run was killed, but its line may still stand in the FILES.BBS the run
      // did not get to rewrite: the pass drops it without a word.
      if (*reached) replayed_.insert(replay_key(d.upload));
      continue;
    }
    touched.push_back(dir_of(d.upload));
    if (!d.result.empty()) touched.push_back(dir_of(d.result));
    const bool upload_there = upload_is_there(d);
    const bool ours = !d.result.empty() && is_ours(d);
    if (*reached) {
      // Finished: the index follows, then the upload goes (its result on the disk first). The
      // pass drops the upload's line if a list still has it.
      replayed_.insert(replay_key(d.upload));
      std::string why;
      if (d.with_index && !replay_index(d, why)) {
        failures.push_back(why + " (the FILES.DIL record of " + name + ")");
        continue;
      }
      if (!upload_there) {
        if (platform::name_exists(d.upload))
          log_text("** Ferrolith says - " + name +
                   " - A new file under the name of a delivered upload, kept **\n");
        continue;
      }
      if (!d.result.empty() && !ours) {
        // Its result is not the file that was placed: the upload may be the only copy left.
        log_text("** Ferrolith says - " + name + " - " + written_path(d.result) +
                 " is not the file delivered for it, the upload is kept **\n");
        continue;
      }
      if (!d.result.empty() && !platform::sync_files({d.result})) {
        failures.push_back(shown_path(d.result) + ": " + platform::last_failure() +
                           " (the delivered result of " + name + ")");
        continue;
      }
      if (!platform::remove_file(d.upload) && platform::name_exists(d.upload)) {
        failures.push_back(shown_path(d.upload) + ": " + platform::last_failure() +
                           " (a delivered upload, to be removed)");
        continue;
      }
      log_text("** Ferrolith says - " + name + " - Delivery of an interrupted run finished **\n");
      count_replayed(d);
    } else if (ours && upload_there) {
      // Undone: the upload stays with its line, and what was placed for it goes.
      if (!platform::remove_file(d.result) && platform::name_exists(d.result)) {
        failures.push_back(shown_path(d.result) + ": " + platform::last_failure() +
                           " (placed for " + name + ", to be removed again)");
        continue;
      }
      log_text("** Ferrolith says - " + name + " - Delivery of an interrupted run undone **\n");
    }
  }
  // Gone once replayed (the directories the deliveries touched are on the disk first); then
  // this run's own deliveries are noted in a new one.
  for (const std::string& dir : touched)
    if (!platform::sync_directory(dir))
      failures.push_back(shown_path(dir) + ": " + platform::last_failure());
  if (!failures.empty()) stop("could not be replayed whole; it is kept for the next run", failures);
  journal_.open(work_dir);
  if (!platform::remove_file(path) && platform::name_exists(path))
    stop("could not be removed once replayed",
         {shown_path(path) + ": " + platform::last_failure()});
}

}  // namespace frl

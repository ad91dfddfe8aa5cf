// One run per directory. Two runs sharing a level directory would empty and pack each other's
// files, and two sharing a source, destination or bad-files directory would deliver over each
// other's results and rewrite each other's lists. So a run locks every directory it writes into,
// and one that finds any of them locked ends before it touches anything: no log line, no
// directory, no list. The lock is on the directory itself, so it leaves no file behind and none
// appears in a file area that a DOS program shares.
#include <string>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/system.h"
#include "processor/processor.h"

namespace frl {

namespace {

// A worker of a run killed a moment ago may not yet have let go of the run's locks (a process
// forked just before the kill drops them once it first runs): a lock found busy is tried again
// for a moment before the run counts it as another run's.
platform::lock_status lock_soon(platform::lock_set& locks, std::string_view dir) {
  platform::lock_status s = locks.try_lock(dir);
  for (int tries = 0; s == platform::lock_status::busy && tries < 10; ++tries) {
    platform::sleep_ms(50);
    s = locks.try_lock(dir);
  }
  return s;
}

}  // namespace

void processor::lock_work() {
  std::string work = field_text(config.work_dir);
  switch (lock_soon(run_lock_, work)) {
    case platform::lock_status::held:
      break;
    case platform::lock_status::busy:
      say(" FRL Work directory " + work + " is in use by another run, nothing done....\n");
      pause_seconds(3);
      close_it();
      fatal(status_busy);
    case platform::lock_status::failed:
      // A missing work directory cannot hold the level directories either; the run goes on and
      // meets that as it always has.
      svc_.err << "** Ferrolith says Work directory " << work
               << " could not be locked; running without the run lock\n";
      svc_.err.flush();
      break;
  }
  // Held: no live run works here, so whatever a killed run left running is ended before the
  // level directories are emptied for this one. A dry run leaves that to the next real run.
  if (!dry_run_) platform::end_programs_of_killed_runs();
  lock_directory(field_text(config.bad_dir));
  if (config.list_mode != 1) {
    lock_directory(field_text(config.source_dir));
    if (config.move_mode != 0) lock_directory(field_text(config.destin_dir));
  }
}

void processor::lock_directory(std::string_view dir) {
  if (dir.empty()) return;
  if (lock_soon(run_lock_, dir) == platform::lock_status::busy) {
    say(" FRL Directory " + std::string(dir) + " is in use by another run, nothing done....\n");
    pause_seconds(3);
    close_it();
    fatal(status_busy);
  }
  // Held now (or missing, which the run meets later): no other run works here, so a temporary
  // file in it is one a killed run left behind. A dry run leaves it for the next real run.
  if (dry_run_) return;
  for (const platform::dir_entry& e : platform::list_directory(dir))
    if (e.kind == platform::entry_kind::regular && platform::is_temp_name(e.name))
      platform::remove_file(std::string(dir) + "\\" + e.name);
}

}  // namespace frl

// One run per work directory. Two runs sharing the level directories would empty and pack each
// other's files, so a run that finds the work directory locked ends before it touches anything:
// no log line, no directory, no list. The lock is on the directory itself, so it leaves no file
// behind and none appears in a file area that a DOS program shares.
#include <string>

#include "processor/processor.h"

namespace frl {

void processor::lock_work() {
  std::string work = field_text(config.work_dir);
  switch (run_lock_.try_lock(work)) {
    case platform::lock_status::held:
      return;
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
      return;
  }
}

}  // namespace frl

// The cause of a file's failure, for the log, the console and the run report.
#include <string>

#include "processor/processor.h"

namespace frl {

void processor::note_cause(std::string_view why) {
  if (!file_report_.cause.empty()) return;
  file_report_.cause.assign(why);
  log_text("    Cause: " + std::string(why) + "\n");
}

void processor::note_program_failure(std::string_view configured_name) {
  program_failure& p = file_report_.program;
  file_report_.has_program = true;
  p.name.assign(configured_name);
  p.path = last_run_.program;
  p.status = last_run_.status;
  p.tail = last_run_.tail;
  std::string why = p.name;
  switch (last_run_.end) {
    case platform::run_end::exited:
      p.end = "exited";
      why += " exited with status " + std::to_string(p.status);
      break;
    case platform::run_end::signalled:
      p.end = "signalled";
      why += " was ended by signal " + std::to_string(p.status - 128);
      break;
    case platform::run_end::timed_out:
      p.end = "timed out";
      why += " ran past the time limit";
      break;
    case platform::run_end::stopped:
      p.end = "stopped";
      why += " was stopped";
      break;
    case platform::run_end::not_started:
      p.end = "not started";
      why += p.path.empty() ? " was not found on PATH" : " could not be started";
      break;
  }
  note_cause(why);
}

}  // namespace frl

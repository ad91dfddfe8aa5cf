// Quiet runs, for a scheduler that mails whatever a run prints: nothing on standard output unless
// an upload was delivered, converted, failed, is missing or was held back for room, or something
// is wrong; then only the summary and the log lines of what did not go well. And the time before
// each log line, for a log that many runs append to.
#include <string>

#include "platform/system.h"
#include "processor/processor.h"

namespace frl {

void processor::chat(std::string_view text) {
  // A dry run's plan says it all, file by file.
  if (!quiet_ && !dry_run_) say(text);
}

void processor::note_news(std::string_view outcome) {
  const bool failed = outcome == "bad" || outcome == "missing" ||
                      (outcome == "left" && (readback != 0 || full == 1));
  if (failed || outcome == "delivered" || outcome == "converted") ++pass_news_;
  if (!quiet_ || !failed || dry_run_) return;
  if (file_lines_.empty()) {
    say("** Ferrolith says - " + file_report_.file + " - " + std::string(outcome) + " **\n");
    return;
  }
  for (const std::string& line : file_lines_) say(line);
}

std::string processor::stamp_log_lines(std::string_view text) const {
  if (ext.log_times != 1) return std::string(text);
  // Every line that says something, so that each can be found by its time; an empty line of a
  // message stays empty.
  const std::string stamp = platform::local_time_text() + " ";
  std::string r;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, end - at);
    if (line != "\n") r += stamp;
    r += line;
    at = end;
  }
  return r;
}

}  // namespace frl

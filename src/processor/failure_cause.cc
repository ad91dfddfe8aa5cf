// The cause of a failure, for the log, the console and the run report: which program (as
// configured, and where it was found or that it was not), which file or directory, the system's
// reason, how a program ended and the last lines it wrote.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/host_path.h"
#include "platform/system.h"
#include "processor/processor.h"

namespace frl {

namespace {

// Lines of a program's output kept with its cause; enough to show an archiver's complaint
// without flooding the log with its banner.
constexpr std::size_t tail_lines = 5;
constexpr std::size_t line_cap = 200;

// The last few lines a program wrote, blank ones passed over. A tail cut at its start begins
// in the middle of a line: that piece is dropped.
std::vector<std::string> last_lines(std::string_view tail, bool cut) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  if (cut) {
    std::size_t nl = tail.find('\n');
    at = nl == std::string_view::npos ? tail.size() : nl + 1;
  }
  while (at < tail.size()) {
    std::size_t end = tail.find('\n', at);
    if (end == std::string_view::npos) end = tail.size();
    std::string line(tail.substr(at, end - at));
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Progress counters redraw a line with CRs: what stands after the last one is what was read.
    if (std::size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line.size() > line_cap) line = line.substr(0, line_cap) + "...";
    lines.push_back(std::move(line));
  }
  if (lines.size() > tail_lines) lines.erase(lines.begin(), lines.end() - tail_lines);
  return lines;
}

}  // namespace

std::string counted(std::uint64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string written_path(std::string_view configured) {
  std::string s(configured);
  if (s.starts_with('/')) std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string shown_path(std::string_view configured) {
  const std::string written = written_path(configured);
  platform::host_path hp = platform::resolve(configured);
  if (!hp.ok() || hp.path == written) return written;
  return written + " (" + hp.path + ")";
}

std::vector<std::string> processor::cause_lines() const {
  std::vector<std::string> lines;
  if (file_report_.cause.empty()) return lines;
  lines.push_back("    Cause: " + file_report_.cause + "\n");
  if (file_report_.has_program)
    for (const std::string& l :
         last_lines(file_report_.program.tail, file_report_.program.tail_cut))
      lines.push_back("    Output: " + l + "\n");
  return lines;
}

void processor::note_cause(std::string_view why) {
  if (!file_report_.cause.empty()) return;
  file_report_.cause.assign(why);
  // Before the log is opened (the command line, the configuration) the console alone tells.
  if (!log.is_open() && !log_unavailable_) return;
  for (const std::string& l : cause_lines()) log_text(l);
}

void processor::keep_cause(std::string_view why) {
  if (file_report_.cause.empty()) file_report_.cause.assign(why);
}

void processor::say_cause() {
  for (const std::string& l : cause_lines()) say(l);
}

void processor::stop_with_cause(std::string_view why) {
  note_cause(why);
  say_cause();
}

std::string processor::program_cause(std::string_view configured_name) const {
  std::string why(configured_name);
  if (!last_run_.program.empty()) why += " (" + last_run_.program + ")";
  const int status = last_run_.status;
  switch (last_run_.end) {
    case platform::run_end::exited:
      why += " exited with status " + std::to_string(status);
      break;
    case platform::run_end::signalled:
      why += " was killed by " + platform::signal_name(status - 128);
      break;
    case platform::run_end::timed_out:
      why += " ran past the time limit of " + counted(ext.time_limit, "second") +
             " and was ended by " + platform::signal_name(status - 128);
      break;
    case platform::run_end::stopped:
      why += " was stopped by " + platform::signal_name(status - 128);
      break;
    case platform::run_end::output_bound:
      why += " stopped after " + std::to_string(last_run_.output_bytes) +
             " bytes of output: it may be asking a question";
      break;
    case platform::run_end::not_started:
      if (last_run_.program.empty()) {
        why += " was not found on PATH (" + platform::get_env("PATH").value_or("") + ")";
      } else {
        why += " could not be started";
        if (program_user_) why += " as the user " + program_user_->name;
        if (last_run_.error != 0) why += ": " + platform::error_text(last_run_.error);
      }
      break;
  }
  return why;
}

void processor::note_program_failure(std::string_view configured_name) {
  if (!file_report_.cause.empty()) return;
  note_program(configured_name);
  note_cause(program_cause(configured_name));
}

void processor::note_program(std::string_view configured_name) {
  if (file_report_.has_program) return;
  program_failure& p = file_report_.program;
  file_report_.has_program = true;
  p.name.assign(configured_name);
  p.path = last_run_.program;
  p.status = last_run_.status;
  p.tail = last_run_.tail;
  p.tail_cut = last_run_.output_cut;
  switch (last_run_.end) {
    case platform::run_end::exited:
      p.end = "exited";
      break;
    case platform::run_end::signalled:
      p.end = "signalled";
      break;
    case platform::run_end::timed_out:
      p.end = "timed out";
      break;
    case platform::run_end::stopped:
      p.end = "stopped";
      break;
    case platform::run_end::output_bound:
      p.end = "too much output";
      break;
    case platform::run_end::not_started:
      p.end = "not started";
      break;
  }
}

}  // namespace frl

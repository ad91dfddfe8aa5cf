// The run report (JSON Lines appended to a file) and the log lines of a run's start, its end and
// each upload that went well.
#include "processor/run_report.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/system.h"
#include "processor/processor.h"
#include "shared/sha256.h"

namespace frl {

std::string json_string(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string r = "\"";
  for (char c : bytes) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 up; the range test and
    // the two hex digit lookups need a value from 0 to 255.
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        r += "\\\"";
        break;
      case '\\':
        r += "\\\\";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\r':
        r += "\\r";
        break;
      case '\t':
        r += "\\t";
        break;
      default:
        if (u < 0x20 || u >= 0x7f) {
          r += "\\u00";
          r += hex[u >> 4];
          r += hex[u & 0xf];
        } else {
          r += c;
        }
    }
  }
  return r + "\"";
}

json_object& json_object::key(std::string_view k) {
  // The comma test counts on body_ holding no more than one character before the first member;
  // anything longer means a member already stands there.
  if (body_.size() > 1) body_ += ',';
  body_ += json_string(k);
  body_ += ':';
  return *this;
}

json_object& json_object::text(std::string_view k, std::string_view value) {
  key(k).body_ += json_string(value);
  return *this;
}

// An empty value becomes a bare null, so a reader can tell "not known" from a text. Callers pass a
// hash that could not be taken as an empty string for this reason.
json_object& json_object::text_or_null(std::string_view k, std::string_view value) {
  return value.empty() ? raw(k, "null") : text(k, value);
}

json_object& json_object::number(std::string_view k, std::int64_t value) {
  key(k).body_ += std::to_string(value);
  return *this;
}

// Negative times are written as 0.000, others with three decimals: 1.23456 gives 1.235.
json_object& json_object::seconds(std::string_view k, double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", value < 0 ? 0.0 : value);
  key(k).body_ += buf;
  return *this;
}

// The value goes in unescaped, so it must already be valid JSON: null, true, or an array or object
// built by the caller.
json_object& json_object::raw(std::string_view k, std::string_view json) {
  key(k).body_ += json;
  return *this;
}

namespace {

using clock = std::chrono::steady_clock;

// Sizes are compared first because std::equal reads as many characters of b as a has. The casts
// are needed since toupper is undefined for negative char values.
bool blind_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

double seconds_since(clock::time_point t) {
  return std::chrono::duration<double>(clock::now() - t).count();
}

}  // namespace

void processor::log_run_line(std::string_view text) {
  // Lines for the log's reader; standard error, when it stands in for the log, keeps to what
  // went wrong.
  if (!log_unavailable_) log_text(text);
}

// Sets run_begun_, without which end_run_report returns at once and writes no end line.
void processor::open_report() {
  run_started_ = clock::now();
  run_begun_ = true;
  log_run_line("** Ferrolith says Run started " + platform::local_time_text() + ", configuration " +
               config_file.str() + " **\n");
  // A dry run writes a report only where its own command line asks for one: the scheduled
  // runs' report keeps to what was done.
  const std::string path = !cmd_.report_file.empty() ? cmd_.report_file
                           : dry_run_                ? std::string()
                                                     : field_text(ext.report_file);
  // Kept even if the open fails or a later write does, since the messages about lost records name
  // it. With an empty path report_ stays closed, and the is_open tests elsewhere skip the records.
  report_path_ = path;
  if (path.empty() || report_.open(path)) return;
  // The run goes on without its report; the log and a scheduler's mail both say so.
  const std::string msg = "** Ferrolith says Run report " + path + " could not be opened (" +
                          report_.last_error() + "); no report is written **\n";
  // Uses log_text, not log_run_line, because this must be told even when standard error stands in
  // for the log. In that case the copy below is skipped, or the message would appear there twice.
  log_text(msg);
  if (!log_unavailable_) {
    svc_.err << msg;
    svc_.err.flush();
  }
}

void processor::append_report(const std::string& record) {
  if (!report_.is_open() || report_.append(record)) return;
  // Each lost record is counted, but only the first brings a message; end_run_report gives the
  // total.
  if (++report_lost_ == 1) report_write_failed();
}

void processor::report_write_failed() {
  // Once, on standard error and in the log; the end of the run says how many were lost.
  output_failed_ = true;
  const std::string msg =
      "** Ferrolith says Run report " + written_path(report_path_) + " could not be written (" +
      report_.last_error() + "); records of this run are lost" +
      (report_.taken_back() ? std::string() : ", and the last one may stand cut short") + " **\n";
  log_text(msg);
  if (!log_unavailable_) {
    svc_.err << msg;
    svc_.err.flush();
  }
}

// Clears what the previous file left behind and opens the new one. note_upload and time_step fill
// in file_report_ after this, and file_open_ stays set until end_file_report or drop_file_report
// closes it.
void processor::begin_file_report(std::string_view name) {
  file_report_.clear();
  file_report_.file.assign(name);
  file_open_ = true;
  sent_to_bad_ = false;
  scan_found_ = false;
  delivered_dir_.clear();
  delivered_name_.clear();
  reset_dupe_state();
  file_lines_.clear();
  file_started_ = clock::now();
}

void processor::note_upload() {
  file_report_.size_before = fil_k;
  // The size is noted in any case, but the hash means reading the whole upload, so it is taken
  // only when a report will carry it.
  if (found == 0 || arriving == 1 || left_alone == 1 || !report_.is_open()) return;
  file_report_.sha256_before = sha256_of_file(upload_path()).value_or("");
}

// Takes the level and last_run_ as they stand at the call, so a step has to be noted before
// another program runs or the level changes.
void processor::time_step(std::string_view step, clock::time_point since, bool ran_program) {
  if (!file_open_) return;
  file_report_.steps.push_back({std::string(step), level, seconds_since(since),
                                ran_program ? last_run_.program : std::string()});
}

// A nonzero status decides first, whatever the target: "bad" if the file was sent there, else
// "left". Only with status 0 does the target tell "converted" from "delivered".
std::string processor::worked_outcome(int status, int target) const {
  if (status != 0) return sent_to_bad_ ? "bad" : "left";
  return target != no_type ? "converted" : "delivered";
}

void processor::end_file_report(std::string_view outcome) {
  if (!file_open_) return;
  // Cleared before the work, so a second call for the same file counts and writes nothing;
  // end_run_report relies on this when it calls without checking.
  file_open_ = false;
  dupe_file_over(outcome);
  file_report& f = file_report_;
  f.outcome.assign(outcome);
  if (outcome == "bad") ++bad_files_;
  if (scan_found_) ++scanner_finds_;
  note_news(outcome);
  if (dry_run_) say_plan(outcome);
  const bool went_well = outcome == "delivered" || outcome == "converted";
  // A planned result stands nowhere yet: plan_copy measured what would be placed.
  if (went_well && !delivered_dir_.empty() && !dry_run_) {
    const std::string result = delivered_dir_ + "\\" + delivered_name_;
    f.size_after = platform::file_size(result).value_or(0);
    if (report_.is_open()) f.sha256_after = sha256_of_file(result).value_or("");
    // Kept in place, it keeps its own spelling: only another name is a renaming.
    const bool renamed = !blind_equal(delivered_name_, old_name[0].view());
    // The name is compared without regard to case, the directory exactly. With A.ZIP delivered as
    // a.zip into the source directory, the line reads "Done, kept in".
    const bool in_place = !renamed && delivered_dir_ == field_text(config.source_dir);
    log_run_line("** Ferrolith says - " + old_name[0].str() + " - " +
                 (in_place  ? "Done, kept in "
                  : renamed ? "Delivered as " + delivered_name_ + " to "
                            : "Delivered to ") +
                 written_path(delivered_dir_) + " **\n");
  }
  file_lines_.clear();  // the next file's begin where this one's end
  // The tallies, the plan and the log line above are due with or without a report; only the record
  // below depends on it.
  if (!report_.is_open()) return;

  // The comma goes before every entry but the first: 3 and 5 give [3,5], and no members give [].
  std::string members = "[";
  for (std::size_t i = 0; i < f.members.size(); ++i)
    members += (i ? "," : "") + std::to_string(f.members[i]);
  members += "]";
  std::string steps = "[";
  for (std::size_t i = 0; i < f.steps.size(); ++i) {
    json_object s;
    s.text("step", f.steps[i].step).number("level", f.steps[i].level);
    s.text_or_null("program", f.steps[i].program).seconds("seconds", f.steps[i].seconds);
    steps += (i ? "," : "") + s.json();
  }
  steps += "]";
  std::string program = "null";
  if (f.has_program) {
    json_object p;
    p.text("name", f.program.name).text_or_null("path", f.program.path).text("end", f.program.end);
    program = p.number("status", f.program.status).text("tail", f.program.tail).json();
  }
  json_object o;
  o.text("type", "file").text("time", platform::local_time_text());
  o.text("area", field_text(config.source_dir)).text("file", f.file).text("outcome", f.outcome);
  o.text("cause", f.cause).raw("program", program);
  o.number("size_before", static_cast<std::int64_t>(f.size_before));
  o.number("size_after", static_cast<std::int64_t>(f.size_after));
  o.raw("members", members).text_or_null("typed_as", f.typed_as);
  o.text_or_null("sha256_before", f.sha256_before).text_or_null("sha256_after", f.sha256_after);
  o.raw("steps", steps).seconds("seconds", seconds_since(file_started_));
  o.text_or_null("bad_name", f.bad_name);
  // The member appears only in a dry run; its absence marks a record of real work.
  if (dry_run_) o.raw("planned", "true");
  append_report(o.line());
}

// Closes the file without a record, an outcome count or a log line; a later end_file_report then
// finds nothing open.
void processor::drop_file_report() {
  if (!file_open_) return;
  file_open_ = false;
  dupe_file_over("missing");
}

// Counts a delivery taken from the journal straight into run_tally_, not through a pass. What the
// journal entry cannot give, such as the earlier hash and the times, is written as null or zero.
void processor::count_replayed(const journal_delivery& d) {
  const std::string name(platform::last_component(d.upload));
  const std::string result(platform::last_component(d.result));
  auto upper = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  // As the pass counts: converted when a conversion is set and the upload is of an archive type.
  const std::string ext = upper(name.substr(std::min(name.size(), name.rfind('.') + 1)));
  // For A.ZIP the dot is at 1 and ext is ZIP. With no dot, npos + 1 wraps to 0 and ext is the
  // whole name, so the npos test below keeps a file named just ZIP from counting as converted.
  const auto ids = configured_ids();
  const bool converted =
      !d.result.empty() && name.rfind('.') != std::string::npos &&
      (upper(result) != upper(name) ||
       (config.convert_mode != no_type && std::find(ids.begin(), ids.end(), ext) != ids.end()));
  ++run_tally_.processed;
  if (converted) ++run_tally_.converted;
  if (!report_.is_open()) return;
  // Cuts off the name and the one separator before it: C:\UP\A.ZIP has 11 characters, less 5 and 1
  // leaves C:\UP.
  const std::string area = d.upload.substr(0, d.upload.size() - name.size() - 1);
  json_object o;
  o.text("type", "file").text("time", platform::local_time_text());
  o.text("area", area).text("file", name).text("outcome", converted ? "converted" : "delivered");
  o.text("cause", "").raw("program", "null");
  o.number("size_before", d.upload_id ? static_cast<std::int64_t>(d.upload_id->size) : 0);
  // Size and hash are read from the result as it stands now; a missing file gives 0 and null.
  o.number(
      "size_after",
      d.result.empty() ? 0 : static_cast<std::int64_t>(platform::file_size(d.result).value_or(0)));
  o.raw("members", "[]").raw("typed_as", "null").raw("sha256_before", "null");
  o.text_or_null("sha256_after", d.result.empty() ? "" : sha256_of_file(d.result).value_or(""));
  json_object step;
  step.text("step", "replay").number("level", 0).raw("program", "null").seconds("seconds", 0);
  o.raw("steps", "[" + step.json() + "]").seconds("seconds", 0).raw("bad_name", "null");
  append_report(o.line());
}

void processor::end_pass_report(pass_tally t) {
  run_tally_ += t;
  // Must be zeroed once added, as end_run_report adds pass_tally_ to the run's totals again. The
  // record below uses t, a copy, and keeps its figures.
  pass_tally_ = {};
  if (!report_.is_open()) return;
  json_object o;
  o.text("type", "pass").text("time", platform::local_time_text());
  o.text("area", field_text(config.source_dir));
  o.number("processed", t.processed).number("converted", t.converted);
  o.number("failed", t.failed).number("missing", t.missing).number("skipped", t.skipped);
  o.seconds("seconds", seconds_since(pass_started_));
  if (dry_run_) o.raw("planned", "true");
  append_report(o.line());
}

// Writes the end once: run_ended_ is set before anything else, so a later call returns. An open
// file is closed before the totals are written, so that its outcome is in them.
void processor::end_run_report(int status) {
  if (run_ended_ || !run_begun_) return;
  run_ended_ = true;
  // A file whose work the run's end cut short stays where it was, with its line.
  if (file_open_)
    keep_cause(stopped_ ? "the run was stopped before its work was over"
                        : "the run ended, with exit status " + std::to_string(status) +
                              ", before its work was over");
  end_file_report("left");
  // The counts of the passes over and of the one the end cut short.
  pass_tally t = run_tally_;
  t += pass_tally_;
  // Some endings close the log before they stop the run: the end line still goes there.
  if (!log.is_open() && !log_unavailable_) log.open_regular(field_text(config.log_dir), "a");
  // Comes after end_file_report, whose own record may be one of those lost.
  if (report_lost_ > 0)
    log_run_line("** Ferrolith says " + std::to_string(report_lost_) + " record" +
                 (report_lost_ == 1 ? "" : "s") + " of the run report " +
                 written_path(report_path_) + " could not be written **\n");
  // A run that finished as it should says, in its status, that its log or report is not whole.
  if (output_failed_ && (status == 0 || status == status_bad_files)) status = 2;
  log_run_line("** Ferrolith says Run ended " + platform::local_time_text() + ", configuration " +
               config_file.str() + ": " + std::to_string(t.processed) + " processed, " +
               std::to_string(t.converted) + " converted, " + std::to_string(t.failed) +
               " failed, " + std::to_string(t.missing) + " missing, " + std::to_string(t.skipped) +
               " skipped; exit status " + std::to_string(status) + " **\n");
  // Tested again because a failure may have been noted since the first test, while the end line
  // was written; the report's record then carries 2.
  if (output_failed_ && (status == 0 || status == status_bad_files)) status = 2;
  if (!report_.is_open()) return;
  json_object o;
  o.text("type", "run").text("time", platform::local_time_text()).text("config", config_file.str());
  o.number("processed", t.processed).number("converted", t.converted);
  o.number("failed", t.failed).number("missing", t.missing).number("skipped", t.skipped);
  o.number("bad", bad_files_).number("status", status);
  o.number("failed_steps", failed_steps_).number("records_lost", report_lost_);
  o.seconds("seconds", seconds_since(run_started_));
  if (dry_run_) o.raw("planned", "true");
  append_report(o.line());
  // Closing can fail where the appends did not. If a record was already lost, the message has been
  // given and is not repeated.
  if (!report_.close() && report_lost_ == 0) report_write_failed();
}

}  // namespace frl

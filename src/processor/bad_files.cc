// frl --bad and frl --retry: the files in the bad-files directory, with what sent each there, and
// one of them put back into its source area with its line, for the next run to take up again
// (after a command line was corrected, a limit raised or a disk freed).
//
// Why a file went there comes from the run report, which names its area, the time and the cause;
// the log adds the message it was logged with, and tells all of it when there is no report.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/system.h"
#include "processor/list_line.h"
#include "processor/processor.h"
#include "shared/sha256.h"

namespace frl {

namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// A string field of a run report's line (the first of that name: the record's own come before
// the objects nested in it), its JSON escapes undone; nullopt when there is none.
std::optional<std::string> json_field(std::string_view line, std::string_view key) {
  const std::string look = "\"" + std::string(key) + "\":\"";
  std::size_t at = line.find(look);
  if (at == std::string_view::npos) return std::nullopt;
  at += look.size();
  std::string r;
  for (; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\' || at + 1 >= line.size()) {
      r += line[at];
      continue;
    }
    const char e = line[++at];
    if (e == 'n')
      r += '\n';
    else if (e == 'r')
      r += '\r';
    else if (e == 't')
      r += '\t';
    else if (e == 'u' && at + 4 < line.size()) {
      r += static_cast<char>(std::stoi(std::string(line.substr(at + 1, 4)), nullptr, 16) & 0xff);
      at += 4;
    } else {
      r += e;
    }
  }
  return r;
}

// What is known of one bad file.
struct bad_file {
  std::string name;
  std::string time;              // when it was sent there, as "2026-12-23 20:15:04"
  std::string area;              // the source area it came from; empty: not known
  std::vector<std::string> why;  // its log message and the causes below it
  long order = 0;  // where the log (else the report) tells of it: later is newer at one time
};

// A log line without the time log_times puts before it.
std::string_view without_time(std::string_view line) {
  if (line.size() > 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':' &&
      line[16] == ':' && line[19] == ' ')
    line.remove_prefix(20);
  return line;
}

// The name a message of the log is about ("** Ferrolith says - NAME - ..." or "... - NAME ...").
std::string message_name(std::string_view line) {
  const std::string_view says = "** Ferrolith says - ";
  if (!line.starts_with(says)) return {};
  line.remove_prefix(says.size());
  return upper(line.substr(0, line.find(' ')));
}

}  // namespace

int processor::list_bad_files() {
  const std::string bad_dir = field_text(config.bad_dir);
  if (!platform::directory_reached(bad_dir)) {
    say(" FRL Bad files directory " + bad_dir + " is not there....\n");
    stop_with_cause(shown_path(bad_dir) + ": " + platform::open_refusal(bad_dir + "\\X", "r"));
    return 1;
  }
  std::map<std::string, bad_file> files;  // by upper-case name
  for (const platform::dir_entry& e : platform::list_directory(bad_dir)) {
    if (e.kind != platform::entry_kind::regular || platform::is_temp_name(e.name) ||
        own_file_name(e.name))
      continue;
    bad_file f;
    f.name = e.name;
    if (auto t = platform::change_time(bad_dir + "\\" + e.name))
      f.time = platform::local_time_text(*t);
    files[upper(e.name)] = f;
  }

  // The run report: the latest record that sent each there.
  const std::string report =
      !cmd_.report_file.empty() ? cmd_.report_file : field_text(ext.report_file);
  std::string bytes;
  const bool have_report = !report.empty() && platform::read_whole_file(report, bytes);
  std::map<std::string, bool> reported;
  for (std::size_t at = 0; have_report && at < bytes.size();) {
    std::size_t nl = bytes.find('\n', at);
    if (nl == std::string::npos) nl = bytes.size();
    const std::string_view line = std::string_view(bytes).substr(at, nl - at);
    at = nl + 1;
    if (json_field(line, "type") != "file" || json_field(line, "outcome") != "bad" ||
        line.find("\"planned\":true") != std::string_view::npos)
      continue;
    // By the name it has there (another than its own when that was taken there).
    const std::string there =
        json_field(line, "bad_name").value_or(json_field(line, "file").value_or(""));
    auto it = files.find(upper(there));
    if (it == files.end()) continue;
    bad_file& f = it->second;
    f.time = json_field(line, "time").value_or(f.time);
    f.area = json_field(line, "area").value_or("");
    f.order = static_cast<long>(at);
    f.why.clear();
    if (const std::string cause = json_field(line, "cause").value_or(""); !cause.empty())
      f.why.push_back("Cause: " + cause);
    reported[it->first] = true;
  }

  // The log, run by run: the messages about each upload, with the causes below them. An upload
  // that went to the bad files is the bad file of its name, or of the free name it was sent there
  // under; the latest run that sent one there tells of it.
  platform::text_file log_file;
  if (log_file.open(field_text(config.log_dir), "r")) {
    struct block {
      std::vector<std::string> lines;
      long order = 0;
    };
    std::map<std::string, block> run_blocks;  // of the run being read, by the upload's name
    std::map<std::string, std::pair<std::string, block>> last;  // by the bad file: run, block
    std::string run_started, about;
    long log_line = 0;
    auto end_of_run = [&] {
      for (auto& [name, b] : run_blocks) {
        std::string there = name;
        bool stayed = false;
        for (const std::string& l : b.lines) {
          // Delivered, put back, or left where it was: not sent to the bad files this run.
          for (std::string_view not_bad :
               {" - Delivered", " - Done, kept in ", " - Put back into ", "left in place",
                "left for a later run", "passed over", " - Not Found"})
            stayed = stayed || l.find(not_bad) != std::string::npos;
          if (const std::size_t as = l.rfind(" as ");
              as != std::string::npos &&
              (l.find(", sent there as ") != std::string::npos ||
               l.find(" is a name of Ferrolith's own, sent to ") != std::string::npos))
            there = upper(l.substr(as + 4));
        }
        if (!stayed && files.contains(there)) last[there] = {run_started, b};
      }
      run_blocks.clear();
    };
    for (std::string line; log_file.read_line(line) != platform::line_read::end;) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      const std::string_view text = without_time(line);
      if (text.starts_with("** Ferrolith says Run started ")) {
        end_of_run();
        run_started = std::string(text.substr(30, 19));
        about.clear();
        continue;
      }
      if (text.starts_with("    ") && !about.empty()) {
        run_blocks[about].lines.push_back(std::string(text.substr(4)));
        continue;
      }
      about = message_name(text);
      if (about.empty()) continue;
      std::string message(text.substr(20));
      if (message.ends_with(" **")) message.resize(message.size() - 3);
      run_blocks[about].lines.push_back(message);
      run_blocks[about].order = ++log_line;
    }
    end_of_run();
    for (auto& [name, run_and_block] : last) {
      bad_file& f = files[name];
      std::vector<std::string> why = run_and_block.second.lines;
      // The report's cause stands already; the log's messages come before it.
      for (const std::string& w : f.why)
        if (std::find(why.begin(), why.end(), w) == why.end()) why.push_back(w);
      f.why = why;
      f.order = run_and_block.second.order;
      if (!reported.contains(name) && !run_and_block.first.empty()) f.time = run_and_block.first;
    }
  }

  std::vector<const bad_file*> shown;
  int unknown_area = 0;
  for (const auto& [name, f] : files) {
    // Outside list mode every file came from the one source area.
    const std::string area = !f.area.empty()         ? f.area
                             : config.list_mode == 1 ? ""
                                                     : field_text(config.source_dir);
    if (!cmd_.bad_area.empty() && area.empty()) {
      ++unknown_area;
      continue;
    }
    if (!cmd_.bad_area.empty() && upper(area) != upper(cmd_.bad_area) &&
        !platform::same_file(area, cmd_.bad_area))
      continue;
    shown.push_back(&f);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const bad_file* a, const bad_file* b) {
    return a->time != b->time ? a->time > b->time : a->order > b->order;
  });
  say("Bad files in " + bad_dir + (cmd_.bad_area.empty() ? "" : " from " + cmd_.bad_area) +
      ", newest first: " + std::to_string(shown.size()) + "\n");
  for (const bad_file* f : shown) {
    std::string head = f->name;
    head.resize(std::max<std::size_t>(head.size() + 1, 13), ' ');
    say(head + f->time + (f->area.empty() ? "" : "  from " + f->area) + "\n");
    if (f->why.empty()) say("    why is not known: neither the run report nor the log names it\n");
    for (const std::string& w : f->why) say("    " + w + "\n");
  }
  if (unknown_area > 0)
    say(std::to_string(unknown_area) +
        " more whose area the log does not tell (the run report does: --report, report_file)\n");
  return 0;
}

int processor::retry_bad_file() {
  const std::string bad_dir = field_text(config.bad_dir);
  // The file, by its name in the bad-files directory in any case.
  std::string name;
  for (const platform::dir_entry& e : platform::list_directory(bad_dir))
    if (e.kind == platform::entry_kind::regular && upper(e.name) == upper(cmd_.retry_name) &&
        !own_file_name(e.name) && !platform::is_temp_name(e.name))
      name = e.name;
  if (name.empty()) {
    say(" FRL " + cmd_.retry_name + " is not in the bad files (" + bad_dir +
        "); frl --bad lists them....\n");
    return 1;
  }
  const std::string from = bad_dir + "\\" + name;

  // Its area: as given, as the run report names it, or the one source area.
  std::string area = cmd_.retry_area;
  const std::string report =
      !cmd_.report_file.empty() ? cmd_.report_file : field_text(ext.report_file);
  std::string bytes;
  if (area.empty() && !report.empty() && platform::read_whole_file(report, bytes)) {
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t nl = bytes.find('\n', at);
      if (nl == std::string::npos) nl = bytes.size();
      const std::string_view line = std::string_view(bytes).substr(at, nl - at);
      at = nl + 1;
      if (json_field(line, "type") == "file" && json_field(line, "outcome") == "bad" &&
          upper(json_field(line, "bad_name").value_or(json_field(line, "file").value_or(""))) ==
              upper(name) &&
          line.find("\"planned\":true") == std::string_view::npos)
        area = json_field(line, "area").value_or(area);
    }
  }
  if (area.empty() && config.list_mode != 1) area = field_text(config.source_dir);
  if (area.empty()) {
    say(" FRL The run report does not say which area " + name +
        " came from: name it, frl --retry " + name + " AREA....\n");
    return 1;
  }
  check_drive_mapped(area);
  if (!platform::directory_reached(area)) {
    say(" FRL Area " + area + " is not there, nothing done....\n");
    return 1;
  }
  // No run may work in either directory meanwhile.
  lock_directory(bad_dir);
  lock_directory(area);

  // The file first: a retry cut short leaves it in both places, never in neither. One there of
  // its name already is this one put back by a retry cut short, or another file, which stays.
  const std::string to = area + "\\" + name;
  if (platform::name_exists(to)) {
    if (sha256_of_file(to) != sha256_of_file(from)) {
      say(" FRL " + name + " is in " + area + " already, and is another file: nothing done....\n");
      return 1;
    }
  } else if (platform::copy_into_place(from, to, true, false) != platform::copy_outcome::copied) {
    say(" FRL " + name + " could not be copied to " + area + ", nothing done....\n");
    stop_with_cause(shown_path(to) + ": " + platform::open_refusal(to, "w"));
    return 2;
  }

  // Its lines: the bad-files list's (the last that names it, with its continuation lines), or one
  // of its name alone, for the pass to find it by.
  const std::string bad_list = bad_dir + "\\FILES.BBS";
  std::vector<std::string> lines;
  int first = -1, count = 0;
  {
    platform::text_file f;
    if (f.open(bad_list, "r")) {
      f.set_ctrl_z(platform::ctrl_z::dropped);
      for (std::string line; f.read_line(line) != platform::line_read::end;) {
        if (!line.ends_with('\n')) line += '\n';
        lines.push_back(line);
      }
    }
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      const std::string& l = lines[static_cast<std::size_t>(i)];
      if (!may_name_a_file(l) || upper(name_field(l)) != upper(name)) continue;
      first = i, count = 1;
      while (first + count < static_cast<int>(lines.size()) &&
             continues_description(lines[static_cast<std::size_t>(first + count)]))
        ++count;
    }
  }
  std::string entry = name + "\n";
  if (first >= 0) {
    entry.clear();
    for (int i = first; i < first + count; ++i) entry += lines[static_cast<std::size_t>(i)];
  }
  if (config.bbs_mode == 1) {
    const std::string list_path = area + "\\FILES.BBS";
    std::string listed;
    platform::read_whole_file(list_path, listed);
    std::string dos_entry;  // as the list holds it, with CR LF
    for (char c : entry) dos_entry += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Put there by a retry cut short: once is enough.
    if (!listed.ends_with(dos_entry)) {
      platform::text_file list_file;
      bool written = list_file.open(list_path, "a");
      if (written && !listed.empty() && !listed.ends_with('\n')) written = list_file.write("\n");
      written = written && list_file.write(entry) && list_file.sync();
      written = list_file.close() && written;
      if (!written) {
        say(" FRL " + list_path + " could not be written; " + name +
            " stays in the bad files too....\n");
        stop_with_cause(shown_path(list_path) + ": " + platform::open_refusal(list_path, "a"));
        return 2;
      }
    }
  }
  // Then the bad-files list without them, and the bad copy goes.
  if (first >= 0) {
    std::optional<std::string> temp = platform::make_temp_file(bad_dir);
    bool whole = temp.has_value();
    if (whole) {
      platform::text_file out;
      whole = out.open(*temp, "w");
      for (int i = 0; whole && i < static_cast<int>(lines.size()); ++i)
        if (i < first || i >= first + count) whole = out.write(lines[static_cast<std::size_t>(i)]);
      whole = whole && out.sync();
      whole = out.close() && whole;
    }
    if (!whole || !platform::replace_keeping_owner(*temp, bad_list)) {
      if (temp) platform::remove_file(*temp);
      say(" FRL " + bad_list + " could not be rewritten; " + name +
          " is in both places now: remove its line there by hand....\n");
      return 2;
    }
  }
  if (!platform::remove_file(from) && platform::name_exists(from)) {
    say(" FRL " + written_path(from) + " could not be removed; " + name +
        " is in both places now: remove it from the bad files by hand....\n");
    stop_with_cause(shown_path(from) + ": " + platform::last_failure());
    return 2;
  }
  log_off_ = false;
  // Only a regular file, as for a run: a FIFO would hold the retry until someone read it.
  if (log.open_regular(field_text(config.log_dir), "a")) {
    log_text("** Ferrolith says - " + name + " - Put back into " + area +
             " from the bad files, for the next run **\n");
    log.close();
  }
  say(name + " is back in " + area + (config.bbs_mode == 1 ? " with its line" : "") +
      "; the next run takes it up\n");
  return 0;
}

}  // namespace frl

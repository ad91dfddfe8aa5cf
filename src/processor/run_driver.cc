// The run driver: command line, configuration, free space, log, level directories, the passes
// (one, or one per line of FRL.LST) and the ending.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <utility>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "processor/processor.h"

namespace frl {

namespace {

constexpr const char* work_suffix[levels] = {"\\L0W", "\\L1W", "\\L2W", "\\L3W", "\\L4W"};
constexpr const char* hold_suffix[levels] = {"\\L0H", "\\L1H", "\\L2H", "\\L3H", "\\L4H"};
// A worker's directory beside the level directories: FRLW1, FRLW2, ... A name of this program's
// own, since names match case-blind and a short common one could be a directory of the host's.
constexpr const char* worker_prefix = "\\FRLW";
constexpr int max_workers = 256;

// Either drive needs this much room before a run starts.
constexpr std::uint64_t min_free = 200000;

// The DOS drive number of a path's drive letter (1 for A:); 0 when it has none.
int drive_number(std::string_view path) {
  char d = platform::drive_letter(path);
  return d ? d - 'A' + 1 : 0;
}

bool ends_in_cfg(std::string_view word) {
  if (word.size() < 4) return false;
  std::string tail(word.substr(word.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".CFG";
}

// Free bytes where a configured directory lives; 0 when nothing can be measured, so that an
// unreadable drive stops the run rather than letting it fill a disk it cannot see.
std::uint64_t free_bytes(platform::free_space_source& source, std::string_view dir,
                         platform::free_space_reply& dfree) {
  auto reply = source.query(dir);
  dfree = reply ? *reply : platform::free_space_reply{};
  return dfree.bytes();
}

}  // namespace

int processor::run(const std::vector<std::string>& args) {
  try {
    start_up(args);
    if (cmd_.check) return check_configuration();
    if (cmd_.bad) return list_bad_files();
    if (!cmd_.retry_name.empty()) return retry_bad_file();
    if (cmd_.dupes_rebuild) {
      const int status = rebuild_dupes();
      journal_.remove_if_idle();
      remove_level_directories();
      end_run_report(status);
      log.close();
      close_it();
      return status;
    }
    if (config.list_mode == 1)
      list_mode();
    else
      action();
    ending();
    return finished_status();
  } catch (const run_exit& e) {
    end_run_report(e.status);
    // A stopped run leaves no unpacked upload behind in the level directories, and no journal
    // once its deliveries are all over.
    journal_.remove_if_idle();
    if (stopped_ || dry_run_) remove_level_directories();
    end_dry_run();
    return e.status;
  }
}

void processor::check_stop() {
  int sig = platform::stop_signal();
  if (sig == 0 || stopped_) return;
  stopped_ = true;
  fixed_text<80> text;
  text.format("** Ferrolith says Run stopped by %s **\n", platform::stop_signal_name(sig));
  log_text(text);
  say(text);
  fatal(128 + sig);
}

void processor::start_up(const std::vector<std::string>& args) {
  // Command line: every argument, the program's own name included; the last -c wins.
  config_file.assign(default_config_file);
  cmd_ = read_command_line(args);
  quiet_ = cmd_.quiet;
  dry_run_ = cmd_.dry_run;
  bool name_too_long = false;
  bool named = false;  // a -c with the name joined to it
  for (const std::string& a : args) {
    if (a.size() >= 2 && a[0] == '-' && (a[1] == 'c' || a[1] == 'C')) {
      // A name cut at the buffer would open another file: such a name opens nothing.
      name_too_long = !config_file.assign(std::string_view(a).substr(2));
      named = named || a.size() > 2;
    }
  }
  level = 0;
  refuse_command_line_mistakes(named);

  // Configuration.
  if (name_too_long || !conf.open(config_file, "rb")) {
    say(" FRL Configuration file not found, run FRLSETUP....\n");
    if (name_too_long)
      stop_with_cause("the name after -c is longer than " + std::to_string(config_file.capacity) +
                      " characters");
    else if (config_file.empty())
      stop_with_cause("-c is followed by no name: write the name right after it, frl -cFRL.CFG");
    else
      stop_with_cause(std::string(named ? "" : "no -c given, so ") +
                      shown_path(config_file.view()) + ": " +
                      platform::open_refusal(config_file.view(), "r"));
    pause_seconds(3);
    close_it();
    fatal(1);
  }
  if (conf.size() == static_cast<std::int64_t>(old_config_size)) {
    conf.close();
    svc_.screen_model.clear_window();
    show_at(18, 12, "Old FRL.CFG Found !!!  Use new FRL.CFG   !!!");
    pause_seconds(5);
    fatal(1);
  }
  conf.seek(0);
  config_bytes bytes{};
  std::size_t n = conf.read(bytes.data(), bytes.size());
  config = decode_config(bytes.data(), n);
  // The extension block after the record. It is a few hundred bytes; what a file holds beyond
  // this much is of no setting this program knows.
  ext = config_ext{};
  if (n == bytes.size()) {
    std::vector<unsigned char> rest(64 * 1024);
    std::size_t got = 0, more = 0;
    while (got < rest.size() && (more = conf.read(rest.data() + got, rest.size() - got)) > 0)
      got += more;
    ext = decode_config_ext(rest.data(), got);
  }
  conf.close();
  move_file = config.move_mode;
  convert_file = config.convert_mode;
  // Quiet by the setting when no one watches: a scheduler's run.
  quiet_ = cmd_.quiet || (ext.quiet == 1 && !svc_.interactive);
  // The requests that are no run take the configuration as it was read, and touch nothing.
  if (cmd_.check || cmd_.bad || !cmd_.retry_name.empty()) {
    log_off_ = true;
    return;
  }

  opening_screen();

  // A directory on a drive letter that names no host directory: stop before anything is made.
  {
    std::vector<const char*> dirs = {config.work_dir, config.bad_dir};
    if (config.list_mode != 1) {
      dirs.push_back(config.source_dir);
      if (config.move_mode != 0) dirs.push_back(config.destin_dir);
    }
    // The logo file too, when logos are added: otherwise the logo step would fail every archive
    // (or add no logo) with nothing in the log to say why.
    if (config.logo_mode == 1) dirs.push_back(config.logo_dir);
    for (const char* dir : dirs) check_drive_mapped(field_text(dir, sizeof config.work_dir));
  }
  refuse_unsafe_settings();
  find_program_user();

  // Nothing below may run while another run works in the same work directory.
  lock_work();

  probe_dil(config.source_dir);

  // Drive numbers and free space; with files staying in place only the work drive counts.
  std::string work_dir = field_text(config.work_dir);
  std::string dest_dir = config.move_mode == 0 ? work_dir : field_text(config.destin_dir);
  work_drv = drive_number(work_dir);
  dest_drv = drive_number(dest_dir);
  dest_free = free_bytes(svc_.free_space, dest_dir, dfree);
  work_free = free_bytes(svc_.free_space, work_dir, dfree);

  // The log; a dry run writes none. Only a regular file: a FIFO would hold the run here, with
  // its locks, until someone read it.
  if (dry_run_) {
    log_unavailable_ = true;
    log_off_ = true;
  } else if (!log.open_regular(field_text(config.log_dir), "a")) {
    log_unavailable_ = true;
    const std::string failed = platform::last_failure();
    std::string why = platform::open_refusal(field_text(config.log_dir), "a");
    if (platform::is_special_file(field_text(config.log_dir)))
      why = "it is not a regular file (a FIFO, a device or a socket)";
    else if (why.empty())
      why = failed;
    svc_.err << "** Ferrolith says Log file " << field_text(config.log_dir)
             << " could not be opened; log messages follow on standard error\n"
             << "    Cause: " << shown_path(field_text(config.log_dir)) << ": " << why << "\n";
    svc_.err.flush();
  }
  say_confinement();
  open_report();

  if (dest_free < min_free || work_free < min_free) {
    fixed_text<160> text;
    text.format("\n  FRL Free Space Error.  Work Dir = %" PRIu64 " Destination Dir = %" PRIu64 "\n",
                work_free, dest_free);
    log_text(text);
    auto room = [&](std::string_view what, const std::string& dir, std::uint64_t free) {
      std::string r =
          std::string(what) + " " + written_path(dir) + " has " + counted(free, "byte") + " free";
      if (free == 0) {
        std::string why = platform::open_refusal(dir, "r");
        r += why.empty() ? " (or its free space cannot be measured)" : " (" + why + ")";
      }
      return r;
    };
    note_cause(room("the work directory", work_dir, work_free) + ", " +
               room("the destination", dest_dir, dest_free) + "; each needs " +
               std::to_string(min_free));
    log.close();
    svc_.screen_model.clear_window();
    show_at(20, 10, "FREE SPACE ERROR !!!!  Check Log!!!!");
    text.format("\n      FRL Free Space Error.  Work Dir = %" PRIu64 " Destination Dir = %" PRIu64
                "\n",
                work_free, dest_free);
    say(text);
    say_cause();
    pause_seconds(5);
    fatal(2);
  }

  // A dry run works in a scratch directory of its own.
  if (dry_run_) begin_dry_run();

  // Level directories; one that exists already is simply used.
  form_level_paths();
  for (int l = 0; l < levels; ++l) {
    platform::make_directory(hold_path[l]);
    platform::make_directory(work_path[l]);
  }
  // A level directory that is not there now would fail every upload, one by one, as an
  // archiver's error: the run stops at once and says which and why.
  for (int l = 0; l < levels; ++l) {
    for (const path_text* dir : {&hold_path[l], &work_path[l]}) {
      std::string why = platform::directory_refusal(dir->view());
      if (why.empty()) continue;
      const std::string text = "** Ferrolith says Work directory " + written_path(dir->view()) +
                               " could not be made, nothing processed **\n";
      log_text(text);
      say(text);
      stop_with_cause(shown_path(dir->view()) + ": " + why);
      close_it();
      fatal(2);
    }
  }
  clear_all();
  // What workers of a killed run left goes; this run's get theirs for each pass.
  remove_worker_directories();
  workers_ = worker_count();
  scan_socket_host_ = scan_socket_path();
  hold_workers_to_memory();
  // Who the programs run as, and where each is, settled once for the run and its workers.
  settle_program_user();
  find_configured_programs();

  // What a killed run left half-delivered is finished or undone before any new upload is taken.
  if (!dry_run_) replay_journal();

  readback = 0;
  source_path.assign(field_text(config.source_dir));
  destin_path.assign(field_text(config.destin_dir));
}

void processor::list_mode() {
  // Every listed directory is processed in place and is its own destination.
  config.move_mode = 0;
  move_file = 0;
  if (!list.open("FRL.LST", "r")) {
    say(" FRL.LST List file not found....\n");
    stop_with_cause(shown_path("FRL.LST") + ": " + platform::open_refusal("FRL.LST", "r"));
    pause_seconds(3);
    close_it();
    fatal(1);
  }
  while (next_listed_directory()) {
    action();
    check_stop();
  }
  list.close();
}

std::optional<std::string> listed_directory(std::string_view line) {
  // The directory ends at the line end, a NUL or a blank: what follows a blank is a comment.
  std::string dir(line.substr(0, line.find_first_of(std::string_view(" \t\r\n\0", 5))));
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (dir.empty()) return std::nullopt;
  return dir;
}

bool processor::next_listed_directory() {
  for (;;) {
    // One whole line; a line longer than the buffer is taken whole, never in pieces, so that
    // the tail of a long path or of a comment can never pass for a directory.
    std::string line;
    platform::line_read r;
    bool cut = false;  // a NUL ends the text: nothing after it counts
    do {
      char buf[path_cap] = {};
      r = list.read_line(buf, sizeof buf);
      std::size_t len = std::char_traits<char>::length(buf);
      if (!cut) line.append(buf, len);
      if (r == platform::line_read::piece && len + 1 < sizeof buf) cut = true;
    } while (r == platform::line_read::piece);
    // A last line without a line end is not used.
    if (r != platform::line_read::line) return false;

    const std::optional<std::string> listed = listed_directory(line);
    if (!listed) continue;
    const std::string& dir = *listed;

    if (!set_field_text(config.source_dir, dir) || !set_field_text(config.destin_dir, dir)) {
      line_text msg;
      msg.format("** Ferrolith says List line too long, passed over: %.200s\n", dir.c_str());
      log_text(msg);
      say(msg);
      continue;
    }
    check_drive_mapped(dir);
    lock_directory(dir);
    source_path.assign(dir);
    probe_dil(config.source_dir);
    return true;
  }
}

void processor::ending() {
  // Every delivery is over: the journal goes. One a step of which failed stays for the next run,
  // and so do the offsets of FILES.DIL it names: the index is compacted once it is finished.
  if (!journal_.remove_if_idle())
    step_failed("** Ferrolith says The journal of deliveries could not be removed **\n",
                shown_path(delivery_journal::path_in(field_text(config.work_dir))) + ": " +
                    journal_.last_error(),
                false);
  remove_level_directories();
  if (dil_mode == 1 && !dry_run_ && journal_.open_count() > 0)
    log_text("** Ferrolith says - " + written_path(field_text(config.source_dir) + "\\FILES.DIL") +
             " not compacted while deliveries are open; the next run compacts it **\n");
  else if (dil_mode == 1 && !dry_run_)
    connback();
  // The log stays open until the index is compacted, so that a compaction that could not be
  // made is logged rather than shown on standard error.
  end_run_report(finished_status());
  // What the log still held may not have reached it.
  if (log.is_open() && !log.close()) log_write_failed("");
  close_it();
  end_dry_run();
}

void processor::remove_level_directories() {
  clear_all();
  form_level_paths();
  for (int l = 0; l < levels; ++l) {
    platform::remove_directory(hold_path[l]);
    platform::remove_directory(work_path[l]);
  }
  // Left by a run that was killed while a program ran.
  platform::empty_directory(private_tmp_path());
  platform::remove_directory(private_tmp_path());
}

void processor::form_level_paths() {
  level_paths(field_text(config.work_dir), work_path, hold_path);
}

bool processor::level_paths(std::string_view base, std::array<path_text, levels>& work,
                            std::array<path_text, levels>& hold) {
  bool fits = true;
  for (int l = 0; l < levels; ++l) {
    fits &= work[l].assign(base) && work[l].append(work_suffix[l]);
    fits &= hold[l].assign(base) && hold[l].append(hold_suffix[l]);
  }
  return fits;
}

std::string processor::worker_directory(int n) const {
  return field_text(config.work_dir) + worker_prefix + std::to_string(n);
}

int processor::worker_count() const {
  int n = ext.workers == 0 ? platform::processor_count() : static_cast<int>(ext.workers);
  // Programs that pass their output through would write over each other.
  if (cmd_.verbose) n = 1;
  return std::clamp(n, 1, max_workers);
}

int processor::make_worker_directories() {
  // Each worker's levels, as the pass's own: a worker whose levels cannot be made (or whose
  // paths would not fit) is a worker fewer.
  for (int n = 1; n <= workers_; ++n) {
    std::array<path_text, levels> work, hold;
    const std::string dir = worker_directory(n);
    bool made = level_paths(dir, work, hold) && platform::make_directory(dir);
    for (int l = 0; made && l < levels; ++l)
      made = platform::make_directory(work[l]) && platform::make_directory(hold[l]);
    if (!made) {
      remove_directory_tree(dir);
      return n - 1;
    }
  }
  return workers_;
}

void processor::remove_worker_directories() {
  // Every worker's, this run's and those a killed run with more workers left.
  const std::string work_dir = field_text(config.work_dir);
  const std::string_view prefix = std::string_view(worker_prefix).substr(1);
  for (const platform::dir_entry& e : platform::list_directory(work_dir)) {
    if (e.kind != platform::entry_kind::directory || !e.name.starts_with(prefix)) continue;
    const std::string_view digits = std::string_view(e.name).substr(prefix.size());
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    remove_directory_tree(work_dir + "\\" + e.name);
  }
}

void processor::remove_directory_tree(const std::string& dir) {
  platform::empty_directory(dir);
  platform::remove_directory(dir);
}

void processor::probe_dil(const char* dir) {
  dil_mode = 0;
  path_text name(field_text(dir, sizeof config.source_dir));
  if (!name.append("\\FILES.DIL")) return;
  if (conf.open(name, "rb")) {
    dil_mode = 1;
    conf.close();
  } else if (platform::name_exists(name)) {
    // There, but not to be opened now: its records still follow their uploads, and each move
    // that cannot be made says why and is made by a later run.
    dil_mode = 1;
  }
}

void processor::refuse_command_line_mistakes(bool config_named) {
  // Told what to type instead, before anything is read or made; any other word stays ignored.
  std::string advice;
  if (cmd_.unknown_option) {
    // An option mistyped or from another version would otherwise run for real without what
    // it asked for (a dry run taken for a run).
    advice = " FRL Unknown option " + *cmd_.unknown_option +
             (cmd_.meant_option.empty() ? "" : " (did you mean " + cmd_.meant_option + "?)") +
             ", nothing done: frl --help lists the options....\n";
  } else if (cmd_.clashing_options) {
    advice = " FRL " + *cmd_.clashing_options + " cannot be given together, nothing done....\n";
  } else if (cmd_.blank_after_c) {
    advice = " FRL Name the configuration file right after -c, with no blank: frl -c" +
             *cmd_.blank_after_c + "....\n";
  } else if (cmd_.missing_value) {
    advice = " FRL " + *cmd_.missing_value + " needs a file name after it: frl " +
             *cmd_.missing_value + " FILE....\n";
  } else if (!config_named) {
    for (const std::string& w : cmd_.bare_words) {
      if (!ends_in_cfg(w) && !platform::file_exists(w)) continue;
      advice = " FRL Name the configuration file with -c, with no blank: frl -c" + w + "....\n";
      break;
    }
  }
  if (advice.empty()) return;
  say(advice);
  close_it();
  fatal(1);
}

void processor::check_drive_mapped(std::string_view dir) {
  if (platform::drive_mapped(dir)) return;
  char d = platform::drive_letter(dir);
  std::string var = platform::drive_variable(d);
  std::string msg = " FRL Drive " + std::string(1, d) + ": of " + std::string(dir) +
                    " is not mapped: set " + var + " to the directory that stands for it....\n";
  if (log.is_open()) log_text(msg);
  say(msg);
  pause_seconds(3);
  close_it();
  fatal(1);
}

void processor::show_at(int x, int y, std::string_view text) {
  if (svc_.terminal) {
    svc_.screen_model.goto_xy(x, y);
    svc_.screen_model.put_text(text);
    present();
  } else {
    // No screen to place it on: a plain line, so that a scheduler's log still shows it.
    say(text);
    say("\n");
  }
}

void processor::write_held(const std::vector<held_piece>& pieces) {
  std::vector<held_piece>* const held = std::exchange(held_, nullptr);
  for (const held_piece& h : pieces) {
    if (h.what == held_piece::kind::log)
      log_text(h.text);
    else if (h.what == held_piece::kind::say)
      say(h.text);
    else
      file_begins(h.name, h.n, h.text);
  }
  held_ = held;
}

void processor::log_text(std::string_view text) {
  if (held_) {
    held_->push_back({held_piece::kind::log, std::string(text), {}, 0});
    return;
  }
  // Names and lines from outside input reach the log inside messages: a control character (a
  // terminal's escape sequence, a stray CR) is shown as "?", as on the console, so that reading
  // the log never acts on a terminal and no message is split. Only the line end stays.
  std::string shown(text);
  for (char& c : shown) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || u == 0x7f) c = '?';
  }
  // What is logged about the file under way makes a quiet run's news and a dry run's plan.
  file_lines_.push_back(shown);
  if (log_off_) return;  // a dry run writes no log, nor do the requests that are no run
  if (log.is_open()) {
    if (!log.write(stamp_log_lines(shown)) || !log.flush()) log_write_failed(shown);
  } else {
    svc_.out << progress_.before_output();
    svc_.out.flush();
    svc_.err << shown;
    svc_.err.flush();
    progress_.after_output(shown.ends_with('\n'));
  }
}

void processor::log_write_failed(std::string_view lost) {
  // Said once: from here on the messages go to standard error, as for a log that cannot be
  // opened.
  const std::string why = platform::last_failure();
  output_failed_ = true;
  log_unavailable_ = true;
  log.close();
  svc_.out << progress_.before_output();
  svc_.out.flush();
  svc_.err << "** Ferrolith says Log file " << field_text(config.log_dir)
           << " could not be written; log messages follow on standard error **\n"
           << "    Cause: " << shown_path(field_text(config.log_dir)) << ": " << why << "\n"
           << lost;
  svc_.err.flush();
  progress_.after_output(lost.ends_with('\n'));
}

void processor::say(std::string_view text) {
  if (held_) {
    held_->push_back({held_piece::kind::say, std::string(text), {}, 0});
    return;
  }
  // Quiet, a message keeps no blank line around it: a scheduler mails what it prints.
  std::string kept;
  if (quiet_) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      end = end == std::string_view::npos ? text.size() : end + 1;
      if (text.substr(at, end - at) != "\n") kept += text.substr(at, end - at);
      at = end;
    }
    if (kept.empty() && !text.empty()) return;
    text = kept;
  }
  // A status line on the terminal makes way, and a held file line comes first.
  svc_.out << progress_.before_output() << text;
  svc_.out.flush();
  progress_.after_output(text.ends_with('\n'));
}

void processor::pause_seconds(int seconds) {
  pause_ms(seconds * 1000);
}

void processor::pause_ms(int ms) {
  if (svc_.interactive) platform::sleep_ms(ms);
}

void processor::present() {
  if (svc_.terminal) svc_.terminal->present(svc_.screen_model);
}

}  // namespace frl

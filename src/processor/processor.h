// The upload processor: one object holding the run state, whose routines take no arguments and
// exchange every value through that state. The routines are split over files by concern:
//   run_driver.cc        run, the start-up, list mode and ending
//   run_lock.cc          lock_work, lock_directory
//   journal_replay.cc    replay_journal
//   source_pass.cc       action
//   examination.cc       file_data, check, convert, scan
//   archive_handler.cc   handler, layer_unpack, unpack, pack, check_work, clear_*
//   upload_budget.cc     the bytes and archives one upload may unpack
//   content_typing.cc    archives typed by their bytes where their names say another type
//   outside_data.cc      archives with bytes outside them; uploads scanned as one file
//   repack_check.cc      check_repack: a repacked archive holds what it was packed from
//   command_runner.cc    run_external, comment_it
//   program_confinement.cc  start_program: what a started program may reach, its limits
//   zip_comment.cc       comment_zip
//   date_stamping.cc     date_finder, date_it
//   move_update.cc       copy_file, copy_it, update_desc
//   dupe_check.cc        re-uploads: the areas' fingerprints, the checks, --dupes-rebuild
//   diz_description.cc   read_diz, take_diz_description
//   unlisted_files.cc    the files of a source directory that FILES.BBS does not name
//   own_named_uploads.cc uploads named FILES.BAK or DIL.BAK, sent away before a backup takes them
//   uploader_index.cc    conndoor, connback
//   console_screens.cc   opening_screen, screen, border, close_it
//   run_report.cc        the run's start and end lines, the run report (JSON Lines)
//   pass_progress.cc     the status line of a pass on a terminal
//   pass_window.cc       the files of a pass worked side by side by workers, completed in order
//   file_state.cc        one file's values as bytes, kept by the pass or sent back by a worker
//   scanner_memory.cc    the workers the memory holds when every scan loads the database anew
//   dry_run.cc           frl --dry-run: the run's plan, with nothing changed
//   quiet_run.cc         frl --quiet: only news on standard output, and the log's times
//   configuration_check.cc  frl --check: the configuration checked as a run would use it
//   bad_files.cc         frl --bad, frl --retry: the bad files, why, and one put back
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/free_space.h"
#include "platform/lock.h"
#include "platform/pids_cgroup.h"
#include "platform/process.h"
#include "platform/program_users.h"
#include "platform/sandbox.h"
#include "platform/terminal.h"
#include "processor/archive_extent.h"
#include "processor/command_line.h"
#include "processor/content_typing.h"
#include "processor/delivery_journal.h"
#include "processor/dupe_index.h"
#include "processor/file_report.h"
#include "processor/list_fingerprint.h"
#include "processor/list_line.h"
#include "processor/pass_progress.h"
#include "processor/run_state.h"
#include "processor/uploader_index.h"

namespace frl {

class pass_window;

// Thrown to end the run with an exit status; run() catches it. Unwinding closes every stream.
struct run_exit {
  int status;
};

// What makes a configuration unsafe to run with, one reason a line (each naming the field, its
// value and why); empty when it may run. A run refuses such a configuration before it creates
// anything.
std::vector<std::string> unsafe_settings(const config_rec& c);

// The directory a line of FRL.LST names: up to its first blank (what follows is a comment), one
// trailing backslash dropped; nullopt for a line that names none.
std::optional<std::string> listed_directory(std::string_view line);

// A configured path as a message writes it: a DOS path as the sysop wrote it (D:\NEW\FILES.BBS),
// a host path (one that begins with "/") with "/" throughout, also where the processor joined a
// name to it with "\", so that a sysop who pastes it names the right file.
std::string written_path(std::string_view configured);
// The written path, with the host path it stands for when that differs:
// "D:\NEW\FILES.BBS (/srv/bbs/new/FILES.BBS)".
std::string shown_path(std::string_view configured);

// A count and its noun, which agree: "1 area", "2 areas".
std::string counted(std::uint64_t n, std::string_view noun);

// The exit status of a run that found another run working in its work directory.
inline constexpr int status_busy = 3;

// What the processor needs from outside that tests replace.
struct processor_services {
  platform::free_space_source& free_space;
  platform::screen_model& screen_model;
  platform::console_backend* terminal = nullptr;  // set when standard output is a terminal
  std::ostream& out;                              // console messages
  std::ostream& err;
  bool interactive = false;  // pauses happen only for an operator who can read them
  // Confines the programs the run starts; none: they run unconfined, unannounced (tests).
  const platform::sandbox* sandbox = nullptr;
  // Who the programs run as when frl runs as root (run_as); none: frl's own user (tests).
  const platform::program_users* users = nullptr;
};

class pass_window;

class processor : public run_state {
 public:
  explicit processor(processor_services services) : svc_(services) {}

  // The whole run: arguments as main() received them (the program's own name included).
  // Returns the exit status.
  int run(const std::vector<std::string>& args);

  // Run driver.
  void start_up(const std::vector<std::string>& args);
  void list_mode();
  // Reads FRL.LST on to its next usable line and makes that directory the one to process
  // (config.source_dir, config.destin_dir, source_path, dil_mode); false at the end of the list.
  bool next_listed_directory();
  void ending();
  // Takes the run lock on every directory the run writes into (work, bad files, source,
  // destination); another run holding any of them ends this one (status 3). Temporary files a
  // killed run left in them are removed.
  void lock_work();
  void lock_directory(std::string_view dir);
  // Finishes or undoes the deliveries a killed run left in the journal, before any new upload.
  void replay_journal();
  // The requests that are no run, made once the configuration is read: frl --check
  // (configuration_check.cc), frl --bad and frl --retry (bad_files.cc). Each returns the exit
  // status.
  int check_configuration();
  int list_bad_files();
  int retry_bad_file();

  // Source directory pass.
  void action();

  // File examination and virus scan.
  void file_data();
  // The upload's name in the source directory (upload_name, or old_name[0] before file_data has
  // found it), and its path there.
  std::string_view upload_file_name() const;
  std::string upload_path() const;
  void check();
  void convert();
  void scan();

  // Archive handler. handler is handler_front, which works the upload up to its delivery (or
  // its give-up to the bad files) and touches nothing but the level directories, and
  // handler_back, which delivers: a worker runs the front half, the pass the back half.
  void handler();
  void handler_front();
  void handler_back();
  // The upload's stamp (o_hour .. o_sec, on its date) shows the marker time of day.
  bool shows_marker_time() const;
  void layer_unpack();
  // An uncompress program could not be started (readback -1): logged and said with its cause,
  // and the run ends with status 2.
  [[noreturn]] void end_run_program_not_found();
  void unpack();
  // Why an archive failed its unpack other than by the archiver's own fault: it cannot be read,
  // or its content is not of the type its name says. Empty when neither.
  std::string unfit_archive() const;
  void pack();
  void check_work();
  void clear_work();
  void clear_hold();
  void clear_all();

  // What one upload may cost. At its start the byte limit is set for all its unpacking: unpacked
  // at most ext.unpack_factor times its packed size plus ext.unpack_extra MiB, and never more
  // than the work drive had free (both factors 0: the free space alone). count_unpack comes
  // before each unpack: false, with the upload failed and a log line, when it would be one more
  // than ext.archive_limit (0: none). check_unpacked_bytes comes after each unpack and adds what
  // the level's work directory holds; over the limit the upload fails with a log line.
  void begin_upload_budget();
  bool count_unpack();
  void check_unpacked_bytes();
  // The byte limit of the upload's factors alone (UINT64_MAX: none), and the room of the work
  // drive an upload may fill (its free space less the reserve), for the pass to share among
  // workers.
  std::uint64_t factor_limit() const;
  std::uint64_t room_to_grant() const;
  // Bytes the upload may still unpack: what a watch over a running unpack stops it at.
  std::uint64_t unpack_budget_left() const;

  // Typing by content (content_typing.cc), unless ext.type_by_content is 0. content_of: the
  // verdict of the first bytes of the archive at `path` on the type `named` its name gave.
  // type_upload_by_content (file_data, for an upload found and typed as an archive): retyped, it
  // is handled as its true type, logged, and, when not converted, gets that type's extension in
  // new_name[0]; refused, content_refusal says why. refuse_by_content (handler): fails an upload
  // with a content_refusal, with a log line and its cause, before any archiver runs.
  // renamed_by_content: new_name[0] differs from old_name[0] without a conversion, so
  // stage_renamed_upload (copy_file) puts the upload's bytes into the hold directory under
  // new_name[0] to be delivered from there as a conversion is.
  content_type content_of(const std::string& path, int named) const;
  // The extensions of the ten configured archive types, as set (empty: unused).
  std::array<std::string, archive_types> configured_ids() const;
  void type_upload_by_content();
  bool refuse_by_content();
  bool renamed_by_content() const;
  void stage_renamed_upload();

  // Bytes outside an archive (outside_data.cc). extent_of_archive: how the file at `path`
  // holds an archive of configured type `type` (unchecked for a type of no format walked, or a
  // file that cannot be read). refuse_outside_data (handler, before any archiver): an upload
  // with bytes outside its archive fails, with a log line and its cause; one that cannot be
  // walked and is delivered as it came is scanned as one file (scan_as_file_); true when it could
  // not be copied for that scan and is to be left where it is. refuse_outside_member
  // (check_work): the same refusal for the nested archive to be unpacked next.
  archive_extent extent_of_archive(const std::string& path, int type) const;
  bool refuse_outside_data();
  void refuse_outside_member();
  bool scan_as_file_ = false;  // scan: the upload alone, as for a file of no archive type

  // After a pack: the repacked archive must hold every regular file of the level's work
  // directory under its name (case-blind) with its size. Its headers are listed in-process where
  // the target's format allows (platform/archive_listing.h); otherwise, and whenever the listing
  // does not show every file, it is unpacked with the target type's uncompress line into a check
  // directory of its own and compared. A member lost or changed fails the upload, with a log line
  // naming the member.
  void check_repack();

  // External command runner.
  void run_external();
  void comment_it();
  // What run_external would start: the argument words and the directory to start them in, with
  // compress_file, compress_path and readback set as for the run; nullopt when nothing is to run
  // (the "/" logo line has then had comment_zip run). run_external is this and the run.
  struct external_command {
    std::vector<std::string> argv;
    std::string cwd;
  };
  std::optional<external_command> form_command();
  // The command of one template line (of archive type `extension_mode`, for x_mode) with the
  // placeholder values compress_file and compress_path as they are set; the program starts in
  // `start_dir` unless the line's wildcard names a directory. form_command is the values and this.
  std::optional<external_command> expand_line(int extension_mode, std::string_view start_dir);
  // Starts a formed command and waits for it: its exit status (-1: it could not be started).
  int run_command(const external_command& c);

  // What a started program may reach beyond what every one may (program_confinement.cc).
  struct program_reach {
    std::vector<std::string> read;     // configured paths it may read
    std::vector<std::string> write;    // configured directories it may write beneath
    std::vector<std::string> list;     // configured directories it may list, nothing more
    std::vector<std::string> sockets;  // unix sockets it may connect to (host paths)
    std::vector<std::string> env;      // environment entries ("NAME=value") set for it
    // An unpack: held to what the upload may still unpack and to the work drive's room.
    bool unpack = false;
    // The file it works on as the log names it; empty: the upload (old_name[0]).
    std::string subject;
  };
  // Starts a program confined and held to the settings' limits, and waits; logs a program that
  // ran past the time limit. The result is also kept in last_run_.
  platform::run_result start_program(const std::vector<std::string>& argv, const std::string& cwd,
                                     const program_reach& reach);
  // The host path of the scanning daemon's socket (scan_socket); empty: none.
  std::string scan_socket_path() const;
  // Whether the SCAN adapter will have the daemon scan: it listens on scan_socket, and
  // FRL_SCAN_DB names no database of its own (which only clamscan loads).
  bool scans_by_daemon() const;
  // Where the free space an upload may fill is measured: the level directories' file system.
  std::string level_file_system() const;
  // Limits an unpack to what the upload may still unpack (upload_budget.cc).
  void hold_unpack_to_budget(platform::run_options& o);
  // The run's private temporary directory under the work directory (TMPDIR of every program).
  std::string private_tmp_path() const;
  // Says once, in the log and on standard error, when programs cannot be confined here.
  void say_confinement();
  // The user the programs run as (run_as, when frl runs as root), found before anything is
  // made: a user the host lacks stops the run (the default nobody excepted, which is only said).
  // settle_program_user, once the level directories are there, passes over (and says so) a
  // user that cannot reach the work directory or be lent its levels.
  void find_program_user();
  void settle_program_user();
  // The absolute path of a program name, looked up along PATH once per name; empty: none.
  std::string program_path(const std::string& name);
  // Looks up, in this process, every program the settings name, so that the workers forked from
  // it look none up again.
  void find_configured_programs();

  // The user programs run as, by name and ids (program_confinement.cc).
  struct named_user {
    std::string name;
    platform::program_user ids;
  };
  // What the programs of one worker share, made once and kept: their pids cgroup and their
  // network namespace. Programs of one place run one after another, never side by side.
  struct program_place {
    bool made = false;
    std::unique_ptr<platform::pids_cgroup> cgroup;
    std::unique_ptr<platform::network_namespace> net;
  };
  // Makes a place's cgroup and namespace, once.
  void make_place(program_place& place);

  // ZIP comment writer.
  void comment_zip();

  // Date stamping.
  void date_finder();
  void date_it();

  // Move and description list update.
  void copy_file();
  // Why a copy to target failed: its source cannot be read, target cannot be written, or the
  // system's reason for what failed while it was made.
  std::string copy_cause(const std::string& target) const;
  void note_copy_cause(const std::string& target);  // copy_cause, noted as the file's cause
  int copy_it();
  void update_desc();
  // Why a line could not be added to a list: noted as the file's cause, and kept in line_cause_.
  void note_list_cause(const std::string& list);
  std::string line_cause_;
  // The upload's FILE_ID.DIZ (or DESC.SDI) from the top level of its level-0 work directory,
  // cleaned, into diz_description; nothing when ext.diz_mode is 0 or no list is written.
  void read_diz();
  // Per ext.diz_mode, the file's line (desc, desc_more) takes its description from
  // diz_description; `placeholder` (the line's date placeholder, npos: none) follows it.
  void take_diz_description(std::size_t& placeholder);

  // Re-uploads (dupe_check.cc). dupes_begin_pass brings the database in step with the pass's
  // areas; dupe_check_upload (before the unpack) and dupe_check_members (after the level-0
  // unpack) only read it; dupe_check_delivery (in copy_file, by the pass) renews stale rows and
  // is false when the upload is no candidate or a duplicate; dupe_record_delivery records the
  // delivered result. A duplicate fails the upload with a log line and a cause.
  void dupes_begin_pass();
  void reset_dupe_state();
  void dupe_file_over(std::string_view outcome);  // a file's work is over
  void dupe_check_upload();
  void dupe_check_members();
  void dupe_note_result();
  bool dupe_check_delivery();
  void dupe_record_delivery();
  void dupe_after_stamp();  // after date_it: the recorded result's new time stamp
  // --dupes-rebuild: the database emptied and made again from every area; the exit status.
  int rebuild_dupes();

  // Uploader index.
  void conndoor();
  // The index move of a journalled delivery, made whole: its record appended to the destination
  // index unless it is there already, then blanked in the source index unless that is done.
  // False, with the reason in `why`, when a step of it failed.
  bool replay_index(const journal_delivery& d, std::string& why);
  // Blanks the source records of the moves made so far, each once it is on the disk; the
  // deliveries (journal numbers) whose record could not be blanked.
  std::vector<long> apply_blanks();
  void connback();

  // Console screens.
  void opening_screen();
  void screen();
  void border();
  void close_it();

  // The progress of a pass (pass_progress.cc). progress_begin starts the status line of a pass
  // over `total` files when there is a terminal; file_begins says a file's console line at once
  // without one, and holds it back with one (it is said before anything else about the file);
  // progress_file_over drops a held line whose file's work is over (nothing said after it
  // concerns that file); progress_end takes the line away. A started program whose output is passed
  // through gets the console through make_way_for_output and gives it back through output_ended.
  void progress_begin(int total);
  void file_begins(std::string_view name, int n, std::string line);
  void progress_file_over();
  void progress_end();
  void make_way_for_output();
  void output_ended(bool line_ended);

  // A dry run (dry_run.cc): the whole run, with nothing changed outside a private scratch
  // directory. begin_dry_run makes that directory and points the level directories (and a copy of
  // the re-upload database) there; plan_copy stands for copy_file at level 0: it decides what the
  // delivery would do (where to, or to the bad files and why) and does none of it; say_plan
  // writes what became of a file, as planned; end_dry_run removes the scratch directory.
  void begin_dry_run();
  void plan_copy();
  void say_plan(std::string_view outcome);
  void end_dry_run();
  bool dry_run() const { return dry_run_; }

  // Quiet runs (quiet_run.cc): quiet_ is set from -q, or from the quiet setting when standard
  // output is no terminal. chat says what only an onlooker wants (a file's "Processing" line, the
  // scanning banner); note_news counts a file whose outcome is news (delivered, converted, sent
  // to the bad files, failed, missing, held back for room) and, quiet, writes the log lines of
  // one that did not go well; a pass's summary is said, quiet, only when one was. stamp_log_lines
  // puts the time before each line when log_times is set.
  void chat(std::string_view text);
  void note_news(std::string_view outcome);
  std::string stamp_log_lines(std::string_view text) const;
  bool quiet() const { return quiet_; }

  // Helpers shared by the routines.
  // Writes a whole message to the log (or to standard error when the log could not be opened).
  void log_text(std::string_view text);
  // A console message on standard output.
  void say(std::string_view text);
  // Waits so an operator can read a message; only when someone is watching.
  void pause_seconds(int seconds);
  void pause_ms(int ms);
  // Shows the screen model on the terminal, when there is one.
  void present();
  // Syncs the batch of deliveries made in move mode, then removes their uploads (or, when they
  // cannot be synced, keeps each upload and puts its line back into the rebuilt list).
  void commit_deliveries();
  // A step failed and the run goes on past it (an upload stays where it was, the next run
  // finishes a delivery from the journal, an index is not compacted): the message and its cause,
  // with the system's reason, in the log and the file's record; with --strict the run's status
  // says it. (of_file: it concerns the file under way, whose record takes the cause.)
  void step_failed(std::string_view message, std::string_view why, bool of_file = true);
  // Removes a delivered upload; false, with the fault said, when it is still there (its delivery
  // then stays open in the journal for the next run to finish).
  bool remove_delivered_upload(const std::string& upload, bool of_file);
  // The run could not write its log or its report whole: said once on standard error, and the
  // run ends with status 2. What the log could not take follows on standard error.
  void log_write_failed(std::string_view lost);
  void report_write_failed();

  // The cause of the current file's failure, in words a sysop can act on: kept once in
  // file_report_ (a later cause does not replace the first) and written to the log on a line
  // of its own below the message it explains.
  void note_cause(std::string_view why);
  // The cause of a file left, skipped or missing whose log line says it already: kept for the
  // run report only (a first cause stays, as with note_cause).
  void keep_cause(std::string_view why);
  // The same for a started program that failed the file: its configured name, where it was
  // found (or that it was not), how it ended, and its output's tail, from last_run_.
  void note_program_failure(std::string_view configured_name);
  // Only the program, from last_run_, for a failure whose cause says more than how the program
  // ended (a scanner's find); the first program kept stays.
  void note_program(std::string_view configured_name);
  // What the cause shows: "    Cause: ..." and, for a program, the last lines it wrote
  // ("    Output: ..."), each a line of its own; none while there is no cause.
  std::vector<std::string> cause_lines() const;
  // The cause on the console, for a run that stops on it.
  void say_cause();
  // note_cause and say_cause: the cause of a run that stops.
  void stop_with_cause(std::string_view why);
  // How the last program started failed, in words: its configured name, where it was found,
  // how it ended (exit status, signal by name, time limit) or why it could not be started.
  std::string program_cause(std::string_view configured_name) const;

  [[noreturn]] void fatal(int status) { throw run_exit{status}; }
  // Ends the run when SIGINT or SIGTERM asked it to stop: a log line, then the fatal exit with
  // status 128 + the signal. Called after each external program and between files.
  void check_stop();

  // The run report and the run's own log lines (run_report.cc). open_report opens the report
  // named by --report or the report_file setting and logs the run's start.
  void open_report();
  // A file's work begins: its record is reset and its clock started.
  void begin_file_report(std::string_view name);
  // After file_data: the upload's size and, when a report is written, its SHA-256.
  void note_upload();
  // A file the pass takes no account of: its record is not written.
  void drop_file_report();
  // What became of the file: its record is finished (result's size and hash) and written, and
  // an upload that went well gets its log line. Nothing when no file's work is under way.
  void end_file_report(std::string_view outcome);
  // The outcome of a file the pass worked: bad, left (failed but not in the bad files),
  // converted or delivered.
  std::string worked_outcome(int status, int target) const;
  // The time a step of the current file took, from `since` to now, at the current level.
  // With ran_program, the step started last_run_'s program.
  void time_step(std::string_view step, std::chrono::steady_clock::time_point since,
                 bool ran_program);
  // Times a step from its making to the end of its scope.
  class step_clock {
   public:
    step_clock(processor& p, std::string_view step)
        : p_(p),
          step_(step),
          started_(p.programs_started_),
          since_(std::chrono::steady_clock::now()) {}
    ~step_clock() { p_.time_step(step_, since_, p_.programs_started_ != started_); }
    step_clock(const step_clock&) = delete;
    step_clock& operator=(const step_clock&) = delete;

   private:
    processor& p_;
    std::string_view step_;
    std::uint64_t started_;
    std::chrono::steady_clock::time_point since_;
  };
  // The run's end: the log line with its counts and status, and the report's run record.
  void end_run_report(int status);
  // Appends a record to the report, counting it lost when the report cannot take it whole.
  void append_report(const std::string& record);
  // An upload whose delivery the journal's replay finished: counted as processed, and given its
  // record in the report.
  void count_replayed(const journal_delivery& d);
  // A line of the run's own for the log (its start, its end, an upload that went well).
  void log_run_line(std::string_view text);
  // The status of a run that finished: 2 when its log or report could not be written whole; with
  // --strict, that it sent uploads to the bad files, that the scanner found something (also in an
  // upload that could not be sent there) or that a step failed that the run went on past.
  int finished_status() const {
    if (output_failed_) return 2;
    return cmd_.strict && (bad_files_ > 0 || scanner_finds_ > 0 || failed_steps_ > 0)
               ? status_bad_files
               : 0;
  }

  processor_services& services() { return svc_; }

  // What a file's work says while the pass holds it back (the file is worked while the ones
  // before it are not yet complete): each piece in order, written out when the file completes.
  struct held_piece {
    enum class kind : std::uint8_t { log, say, file_line };
    kind what = kind::log;
    std::string text;
    std::string name;  // file_line: the file's shown name and number, as file_begins takes them
    int n = 0;
  };
  // What a worker sends back: how its front half ended, what it said, and the file's values.
  struct worker_result {
    int status = 0;        // 0: it ran through; else the exit status of the run it ended
    bool stopped = false;  // it ended on a stop request
    std::vector<held_piece> held;
    std::string state;  // save_file_state
  };
  // One file's values (file_state.cc): saved as bytes, and restored from them (false when the
  // bytes are not whole).
  std::string save_file_state();
  bool restore_file_state(std::string_view bytes);
  static std::string encode_worker_result(const worker_result& r);
  static std::optional<worker_result> decode_worker_result(std::string_view bytes);
  // Writes held pieces out as they would have been written at once.
  void write_held(const std::vector<held_piece>& pieces);

 protected:
  friend class pass_window;
  template <class io>
  void file_state_fields(io& f);
  processor_services svc_;
  // Where log_text, say and file_begins put what they say while a file's work is held back;
  // nullptr: written at once.
  std::vector<held_piece>* held_ = nullptr;
  // Workers that take a pass's uploads side by side (1: the pass works them itself), and the
  // directory of the worker this process is (empty: the pass's own level directories).
  int workers_ = 1;
  // scan_socket's host path, resolved once when the run starts (empty: none).
  std::string scan_socket_host_;
  std::string worker_dir_;
  // The user started programs run as; none: frl's own.
  std::optional<named_user> program_user_;
  // Where this process starts its programs: a worker's place, or the pass's own.
  program_place own_place_;
  program_place* place_ = nullptr;
  std::map<std::string, std::string> programs_found_;  // program name: its absolute path
  // What handler_back does: nothing, deliver the repacked upload, or give it up; and whether the
  // handler worked the upload (its hold directory is then emptied).
  enum : int { next_nothing = 0, next_deliver = 1, next_give_up = 2 };
  int handler_next_ = next_nothing;
  bool handler_worked_ = false;
  bool log_unavailable_ = false;  // the log could not be opened: messages go to standard error
  bool quiet_ = false;            // only news on standard output
  bool log_off_ = false;          // nothing is logged: a dry run, a check, the bad files' list
  int pass_news_ = 0;             // files of the pass under way whose outcome is news
  // What the log got about the file whose work is under way, since it began: the lines of
  // its outcome, for a quiet run's console and a dry run's plan.
  std::vector<std::string> file_lines_;
  // A dry run (dry_run.cc): the configured work directory (config.work_dir then names the
  // scratch directory, as host path scratch_dir_), and the results planned so far, for the
  // re-uploads among the pass's own uploads.
  bool dry_run_ = false;
  std::string real_work_dir_;
  std::string scratch_dir_;
  struct planned_result {
    dupe_print print;
  };
  std::vector<planned_result> planned_;
  bool output_failed_ = false;   // a write to the log or the report failed
  bool stopped_ = false;         // the run is ending on a stop request
  bool desc_written_ = false;    // update_desc got its line whole onto the disk
  bool diz_took_below_ = false;  // the DIZ's lines replace the continuation lines in desc_below
  // Uploads converted in place, removed once the rebuilt FILES.BBS no longer names them (their
  // results are removed instead when it cannot replace FILES.BBS).
  struct pending_removal {
    std::string upload, placed;
    long id;                 // its delivery in the journal
    bool keep_open = false;  // a step failed that the next run makes from the journal
  };
  std::vector<pending_removal> pending_removals_;
  // Moving with a list, deliveries reach the disk in batches: each upload stays in the source
  // directory until its result and its line are synced, and commit_deliveries then removes it.
  // A run killed before that leaves the upload with its line for the next run (a duplicate line
  // at worst), and a batch costs about one journal commit instead of two per file.
  struct uncommitted_delivery {
    std::string placed;      // the result in the destination
    std::string upload;      // the upload, still in the source directory
    std::string listed;      // its lines as the list had them, kept if the batch cannot be synced
    long id;                 // its delivery in the journal
    bool keep_open = false;  // a step failed that the next run makes from the journal
  };
  // Source FILES.DIL records of moved uploads, blanked once their batch is on the disk.
  struct pending_blank {
    std::string index;
    std::int64_t at;
    std::string name;  // the record's fname as it was
    long id = 0;       // the delivery it belongs to
  };
  std::vector<pending_blank> pending_blanks_;
  std::vector<std::string> indexes_written_;  // destination indexes the batch appended to
  delivery_journal journal_;
  long delivery_id_ = 0;         // the journal's number of the delivery under way
  std::string delivery_upload_;  // its upload: the one file a delivery may replace
  bool copy_taken_ = false;      // copy_it found its target's name taken
  // The journal could not take a record of the delivery under way (or be synced): the delivery
  // does not go on, and the upload stays where it is with its line.
  bool journal_failed_ = false;
  // conndoor could not move the index record of the delivery under way: the delivery stays open
  // in the journal, and the next run makes the move.
  bool index_left_open_ = false;
  int failed_steps_ = 0;  // steps that failed and that the run went on past
  // Uploads whose delivery the journal's replay found finished ("DIR/NAME", host path, upper
  // case): their lines, if the source list still has them, are dropped without a word, also
  // where another file now bears the name (a new upload, a backup of frl's own).
  std::set<std::string> replayed_;
  // Whether the file of that name in dir (configured) had a delivery the replay found finished;
  // true once for each.
  bool replay_finished(std::string_view dir, std::string_view name);
  // The pass: the line is one of those (file_data then takes the file for gone).
  bool replayed_line_ = false;
  bool replayed_file_ = false;  // file_data: the file is one the replay delivered
  std::string copy_as_;         // copy_it gives its one file this name in copy_to (empty: its own)
  // copy_it at level 0: one file placed through the journal, never over a taken name.
  platform::copy_outcome deliver_copy(const std::string& from, const std::string& to);
  static constexpr std::size_t delivery_batch = 16;
  std::vector<uncommitted_delivery> uncommitted_;
  bool batch_copy_ = false;        // copy_it makes the copy without syncing it: the batch will
  bool batch_line_ = false;        // update_desc writes the line without syncing it: the batch will
  dil_index_cache dil_cache_;      // the source FILES.DIL as conndoor last read and wrote it
  platform::lock_set run_lock_;    // held from start-up to the end of the process
  platform::run_result last_run_;  // the last program started: how it ended, its output's tail
  std::uint64_t programs_started_ = 0;
  std::string last_program_;  // its name as the command line gave it
  command_line cmd_;          // the options beyond -cFILE
  file_report file_report_;   // the file being worked on
  pass_progress progress_;    // the status line of the pass under way
  // The run report (run_report.cc).
  platform::record_file report_;
  std::string report_path_;
  int report_lost_ = 0;       // records the report could not take
  bool file_open_ = false;    // a file's record is begun and not yet written
  bool run_begun_ = false;    // open_report has run: the run gets its end line
  bool run_ended_ = false;    // the run's end line is written
  int bad_files_ = 0;         // uploads sent to the bad files this run
  bool sent_to_bad_ = false;  // copy_file put the current upload into the bad files
  int scanner_finds_ = 0;     // uploads the scanner found something in, this run
  bool scan_found_ = false;   // the scanner found something in the current upload
  int last_members_ = 0;      // regular files check_work found at its level
  std::string delivered_dir_, delivered_name_;  // where copy_file put the current result
  std::chrono::steady_clock::time_point run_started_, pass_started_, file_started_;
  // The upload's budget (upload_budget.cc); no limit until begin_upload_budget sets one.
  std::uint64_t unpack_limit_ = UINT64_MAX;
  std::uint64_t unpacked_bytes_ = 0;
  std::uint64_t unpack_reserve_ = 0;  // room the work drive keeps, whatever the upload may unpack
  std::uint32_t archives_unpacked_ = 0;
  // The room a worker was granted beside the others in flight (UINT64_MAX: the pass's own).
  std::uint64_t budget_grant_ = UINT64_MAX;
  // Re-uploads (dupe_check.cc).
  struct dupe_area {
    std::string host;        // the directory on this host, as the database keys it
    std::string configured;  // as the settings name it, for the log
  };
  std::vector<dupe_area> dupe_areas_;  // the pass's areas
  dupe_index dupes_;
  bool dupes_ready_ = false;   // the pass compares uploads with its areas
  bool dupes_failed_ = false;  // the database could not be opened (said once)
  // Of a source directory that is an area (host form; empty: it is none), the names (upper
  // case) of the files the pass is still to take up.
  std::string dupe_source_;
  std::set<std::string> dupe_pending_;
  void dupe_pending_of_pass();
  bool dupe_pending(const dupe_print& p) const;
  std::string dupe_upload() const;           // the upload's path
  std::optional<dupe_print> dupe_recorded_;  // the result dupe_record_delivery recorded last
  // The level-0 members as dupe_check_members read them: the result's fingerprint hashes again
  // only what the repack put back there.
  std::vector<dupe_member> dupe_level0_;
  std::string dupe_db_path() const;
  void dupe_areas_of_pass();
  std::vector<std::string> dupe_area_dirs() const;
  std::string dupe_shown(const dupe_print& p) const;
  bool dupe_passed_over(std::string_view name) const;
  // The members' fingerprint of an area's archive, unpacked with its configured line.
  std::string area_members(const std::string& path);
  bool open_dupes();
  // The files the areas hold, and how many of them could not be fingerprinted (each logged).
  struct dupe_sync_total {
    int files = 0, unmade = 0;
  };
  dupe_sync_total sync_dupe_areas();
  // The fingerprints of the files `names` of an area, made by workers side by side.
  std::vector<std::optional<dupe_print>> fingerprints_side_by_side(
      const std::string& area, const std::vector<std::string>& names,
      const dupe_index::member_source& members);
  std::optional<dupe_match> find_dupe(bool at_delivery);
  void say_dupe(const dupe_match& m);

 private:
  // Source pass helpers.
  struct pass_tally {  // what one pass did, for its closing console line
    int processed = 0, converted = 0, failed = 0, missing = 0, skipped = 0;
    void count_outcome(int status, int target);
    pass_tally& operator+=(const pass_tally& o) {
      processed += o.processed, converted += o.converted, failed += o.failed;
      missing += o.missing, skipped += o.skipped;
      return *this;
    }
  };
  void bbs_pass();
  void directory_pass();
  void directory_files(pass_tally& tally);  // the files FRL.UTL lists
  void finish_rebuilt_list(bool whole);     // renames the rebuilt source list over FILES.BBS
  // Takes up the file the pass has reached (begin: its console line and record; then
  // file_data), after the upload in flight of its name, and again, after set_up has set the
  // pass's values anew, while the uploads in flight would take the room it was counted on.
  // The status of a run exit it ended in, replayed in the file's turn with several workers (one
  // worker: thrown at once); 0: none.
  int take_up_file(pass_window& window, const std::string& shown,
                   const std::function<void()>& begin, const std::function<void()>& set_up);
  void say_tally(const pass_tally& t);
  std::string room_cause() const;      // why a file held back for room does not fit
  std::string marker_cause() const;    // why a file stamped with the marker time is passed over
  void end_pass_report(pass_tally t);  // adds to the run's counts, writes the pass record
  pass_tally pass_tally_;              // the pass under way
  pass_tally run_tally_;               // the passes over
  // FILES.BBS, FILES.BAK, FILES.DIL, DIL.BAK, FRL.UTL, FRL.CFG, FRL.LST, the log file and the
  // configuration file, in any case: names that are never taken as uploads.
  bool own_file_name(std::string_view name) const;
  // Uploads bearing the name of a backup this program writes over them (own_named_uploads.cc).
  // send_own_named_uploads, before the pass writes FILES.BAK: each such upload a line of FILES.BBS
  // names goes to the bad files with its line; the number sent. end_own_named_sends, once the
  // rebuilt list has (or has not) replaced FILES.BBS: ends their deliveries.
  static bool backup_name(std::string_view name);  // FILES.BAK or DIL.BAK, in any case
  int send_own_named_uploads();
  void end_own_named_sends(bool list_replaced);
  struct own_named_send {
    std::string upload;
    long id;  // its delivery in the journal, open until FILES.BBS no longer names it
  };
  std::vector<own_named_send> own_named_sends_;
  std::set<std::string> own_named_handled_;  // their names: the pass drops the lines naming them
  bool holding_own_named_ = false;           // copy_file leaves the upload's delivery open
  std::string rebuilt_bbs_;                  // the rebuilt source list, under its temporary name
  // Unlisted uploads (unlisted_files.cc). list_unlisted notes, as the pass begins, the files of
  // the source directory that none of `named` (the first words of FILES.BAK's lines) names, and
  // returns how many; next_unlisted_line makes the line of the next one still there and still
  // unlisted ("NAME\n"), false when there is none.
  int list_unlisted(const std::vector<std::string>& named);
  bool next_unlisted_line(std::string& into);
  // A made line takes its DIZ's lines (update_desc), laid out as the area's lines are.
  void describe_unlisted_line();
  list_layout unlisted_layout_;  // the layout of FILES.BAK's file lines, for the lines frl makes
  bool listed_meanwhile(std::string_view name);  // the BBS has listed it since the pass began
  std::vector<std::string> unlisted_;
  std::size_t unlisted_at_ = 0;
  std::uint64_t bbs_size_seen_ = 0;             // FILES.BBS's size when its new lines were read
  std::vector<std::string> listed_meanwhile_;   // the names of those lines, upper-cased
  bool bbs_edited_ = false;                     // FILES.BBS changed other than at its end
  std::optional<list_fingerprint> bbs_before_;  // FILES.BBS when the pass began

  // Run driver helpers.
  void form_level_paths();  // work_path, hold_path from config.work_dir
  // The level directories below `base`; false when a path does not fit.
  static bool level_paths(std::string_view base, std::array<path_text, levels>& work,
                          std::array<path_text, levels>& hold);
  std::string worker_directory(int n) const;  // worker n's directory (1, 2, ...)
  int worker_count() const;                   // the workers the settings ask for
  // One per core is fewer where each scan loads the scanner's database and the memory does not
  // hold that many (scanner_memory.cc); said in the log.
  void hold_workers_to_memory();
  // The levels of workers 1 .. workers_; how many workers got theirs (in order).
  int make_worker_directories();
  void remove_worker_directories();
  static void remove_directory_tree(const std::string& dir);
  void remove_level_directories();                // emptied, then removed
  void probe_dil(const char* dir);                // dil_mode: does dir hold FILES.DIL?
  void check_drive_mapped(std::string_view dir);  // stops the run for an unmapped drive letter
  void refuse_unsafe_settings();                  // stops the run (status 1) when unsafe
  // "frl FILE" (a configuration file named without -c, when none is), "frl -c FILE" and an
  // option without its value: says what to type instead and stops the run (status 1).
  void refuse_command_line_mistakes(bool config_named);
  void show_at(int x, int y, std::string_view text);  // a message placed on the screen
};

}  // namespace frl

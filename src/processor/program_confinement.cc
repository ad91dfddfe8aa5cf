// What a program that frl starts may reach, and how long and how much it may run.
//
// Archivers and the scanner are large programs fed with a caller's bytes. Each runs confined by
// the sandbox: it may read the work directory, the one upload it works on, the logo file, its own
// program file, the system's program and library directories and the sysop's extra read paths;
// it may write only beneath the one level or hold directory its step fills, the run's private
// temporary directory and the sysop's extra write paths. It has no network, no terminal and no
// standard input, and the time, CPU, file size and process limits of the settings hold it.
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "processor/processor.h"

namespace frl {

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

// The host form of a configured path (of a directory: one a file of another case never stands
// for); empty when its drive maps nowhere.
std::string host_of(std::string_view configured, bool directory = false) {
  platform::host_path hp =
      directory ? platform::resolve_directory(configured) : platform::resolve(configured);
  return hp.ok() ? hp.path : std::string();
}

void add_host(std::vector<std::string>& to, std::string_view configured, bool directory = false) {
  std::string h = host_of(configured, directory);
  if (!h.empty()) to.push_back(std::move(h));
}

}  // namespace

// A name of its own beside the level directories: names match case-blind, so a short common one
// (TMP) could stand for a directory of the host's that was never frl's to empty.
// A worker has one of its own, in its directory: the directory is emptied after every program.
std::string processor::private_tmp_path() const {
  return (worker_dir_.empty() ? field_text(config.work_dir) : worker_dir_) + "\\FRLTEMP";
}

std::string processor::scan_socket_path() const {
  const std::string socket = field_text(ext.scan_socket);
  return socket.empty() ? std::string() : host_of(socket);
}

platform::run_result processor::start_program(const std::vector<std::string>& argv,
                                              const std::string& cwd, const program_reach& reach) {
  platform::run_options o;
  o.cwd = cwd;
  o.confine = svc_.sandbox;
  // Archivers' and scanners' banners would bury the console's messages and its status line:
  // their output is kept as the tail (for the cause of a failure) and shown only when asked for.
  o.pass_output = cmd_.verbose;
  o.limits.wall = std::chrono::seconds(ext.time_limit);
  o.limits.cpu_seconds = ext.cpu_limit;
  o.limits.file_bytes = static_cast<std::uint64_t>(ext.file_limit) * mib;
  o.limits.processes = ext.process_limit;
  if (reach.unpack) hold_unpack_to_budget(o);

  platform::confinement& c = o.policy;
  c.read = platform::system_read_paths();
  if (auto program = platform::find_program(argv.empty() ? std::string() : argv[0]))
    c.read.push_back(*program);
  add_host(c.read, field_text(config.work_dir), true);
  if (config.logo_mode == 1) add_host(c.read, field_text(config.logo_dir));
  for (const std::string& r : reach.read) add_host(c.read, r);
  for (const std::string& l : reach.list) add_host(c.list, l, true);
  c.sockets = reach.sockets;
  o.env = reach.env;
  for (const std::string& p : split_paths(ext.read_paths)) add_host(c.read, p);

  // The temporary directory lives for one program: made before it starts (a scanner that cannot
  // make its temporary files may report a clean scan), gone with whatever it left there.
  platform::make_directory(private_tmp_path());
  const std::string tmp = host_of(private_tmp_path(), true);
  for (const std::string& w : reach.write) add_host(c.write, w, true);
  if (!tmp.empty()) {
    c.write.push_back(tmp);
    for (const char* name : {"TMPDIR=", "TMP=", "TEMP="}) o.env.push_back(name + tmp);
  }
  for (const std::string& p : split_paths(ext.write_paths)) add_host(c.write, p);

  last_program_ = argv.empty() ? std::string() : argv[0];
  if (o.pass_output) make_way_for_output();
  last_run_ = platform::run_confined(argv, o);
  ++programs_started_;
  if (o.pass_output) output_ended(last_run_.tail.empty() || last_run_.tail.ends_with('\n'));
  platform::empty_directory(private_tmp_path());
  platform::remove_directory(private_tmp_path());

  const std::string name = argv.empty() ? std::string() : argv[0];
  const std::string says = "** Ferrolith says - " + old_name[0].str() + " - " + name;
  if (last_run_.end == platform::run_end::timed_out)
    log_text(says + " ran longer than " + counted(ext.time_limit, "second") +
             " and was stopped **\n");
  return last_run_;
}

void processor::say_confinement() {
  // No sandbox at all is the caller's choice (the in-process tests); one that cannot confine is
  // this kernel's lack, which the sysop must hear of.
  if (!svc_.sandbox || svc_.sandbox->support().landlock_abi > 0) return;
  const std::string text =
      "** Ferrolith says This kernel offers no Landlock: archivers and the scanner run "
      "unconfined **\n";
  log_text(text);
  // Standard error, unless it stands in for the log already; a dry run, which logs nothing,
  // unpacks the uploads as unconfined as a run would, and says so too.
  if (!log_unavailable_ || log_off_) {
    svc_.err << text;
    svc_.err.flush();
  }
}

}  // namespace frl

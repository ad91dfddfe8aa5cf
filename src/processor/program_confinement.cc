// What a program that frl starts may reach, who it runs as, and how long and how much it may run.
//
// Archivers and the scanner are large programs fed with a caller's bytes. Each runs confined by
// the sandbox: it may read the work directory, the one upload it works on, the logo file, its own
// program file, the system's program and library directories and the sysop's extra read paths;
// it may write only beneath the one level or hold directory its step fills, its worker's private
// temporary directory and the sysop's extra write paths. It has no network, no terminal, no
// standard input, no signal beyond its own job, no capabilities and a short environment of named
// variables; the time, CPU, file size, process and output limits of the settings hold it. With
// frl running as root it runs as the run_as user: the directories its step fills (and what it
// reads of the work directory) are that user's for the step, and everything in them is frl's
// user's again as soon as it ends, before anything is delivered. An input outside the work
// directory that the user cannot read (an upload of mode 0600) is given to it as a copy in its
// temporary directory.
//
// What is the same for every program of a worker is made once: its temporary directory, its pids
// cgroup and its network namespace are kept and emptied between programs, and each program name
// is looked up along PATH once.
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "processor/processor.h"

namespace frl {

namespace {

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t kib = 1024;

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

bool beneath(const std::string& path, const std::string& dir) {
  return !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// The directory part of a host path.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
}

// Whether an argument word hands the program this path: the word is the path, or ends in it
// after an option's letters (-o/srv/...).
bool word_names(const std::string& word, const std::string& path) {
  return word.size() >= path.size() &&
         word.compare(word.size() - path.size(), path.size(), path) == 0;
}

// An input of the program outside the work directory that its user must be able to read, and
// the directory it lies in (which arj lists).
struct outside_input {
  std::string path;
  std::string dir;
};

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

std::string processor::program_path(const std::string& name) {
  if (name.empty()) return {};
  // A name with a directory in it is taken as it stands (against the current directory).
  if (name.find('/') != std::string::npos) return platform::find_program(name).value_or("");
  if (auto it = programs_found_.find(name); it != programs_found_.end()) return it->second;
  std::string found = platform::find_program(name).value_or("");
  if (!found.empty()) programs_found_.emplace(name, found);
  return found;
}

void processor::find_configured_programs() {
  program_path("SCAN");
  for (int t = 0; t < archive_types; ++t)
    for (int s = 0; s < 3; ++s) {
      const std::string line = field_text(config.p[t][s]);
      const std::string first = line.substr(0, line.find(' '));
      if (!first.empty() && first[0] != '/' && first.find('%') == std::string::npos)
        program_path(first.substr(0, 19));
    }
}

void processor::make_place(program_place& place) {
  if (place.made) return;
  place.made = true;
  place.cgroup = platform::pids_cgroup::make(ext.process_limit);
  if (svc_.sandbox) place.net = svc_.sandbox->make_network();
}

platform::run_result processor::start_program(const std::vector<std::string>& words,
                                              const std::string& cwd, const program_reach& reach) {
  std::vector<std::string> argv = words;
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
  o.output_limit = static_cast<std::uint64_t>(ext.output_limit) * kib;
  if (reach.unpack) hold_unpack_to_budget(o);
  const std::string name = argv.empty() ? std::string() : argv[0];
  o.program = program_path(name);

  program_place& place = place_ ? *place_ : own_place_;
  make_place(place);
  o.cgroup = place.cgroup.get();

  platform::confinement& c = o.policy;
  c.net = place.net.get();
  if (!o.program.empty()) c.read.push_back(o.program);
  const std::string work = host_of(field_text(config.work_dir), true);
  if (!work.empty()) c.read.push_back(work);
  if (config.logo_mode == 1) add_host(c.read, field_text(config.logo_dir));
  for (const std::string& r : reach.read) add_host(c.read, r);
  for (const std::string& l : reach.list) add_host(c.list, l, true);
  c.sockets = reach.sockets;
  o.env = reach.env;
  for (const std::string& p : split_paths(ext.read_paths)) add_host(c.read, p);

  // The temporary directory is the worker's, kept from one program to the next and emptied after
  // each (a scanner that cannot make its temporary files may report a clean scan).
  platform::make_directory(private_tmp_path());
  const std::string tmp = host_of(private_tmp_path(), true);
  std::vector<std::string> step_writes;
  for (const std::string& w : reach.write) add_host(step_writes, w, true);
  c.write = step_writes;
  if (!tmp.empty()) {
    c.write.push_back(tmp);
    for (const char* var : {"TMPDIR=", "TMP=", "TEMP=", "HOME="}) o.env.push_back(var + tmp);
  }
  for (const std::string& p : split_paths(ext.write_paths)) add_host(c.write, p);

  // The environment: what every program gets, the scanner's database, and the sysop's names.
  o.pass_env = platform::base_environment();
  o.pass_env.emplace_back("FRL_SCAN_DB");
  for (const std::string& n : split_paths(ext.pass_env)) o.pass_env.push_back(n);

  // As the run_as user: the step's directories and what it reads of the work directory are lent
  // to it; what it is handed from outside must be readable to it.
  std::vector<std::string> lent;
  std::vector<outside_input> outside;
  if (program_user_ && svc_.users) {
    o.user = program_user_->ids;
    auto lend = [&](const std::string& host) {
      if (host.empty()) return;
      svc_.users->hand_over(host, program_user_->ids);
      lent.push_back(host);
    };
    for (const std::string& w : step_writes) lend(w);
    lend(tmp);
    for (const std::string& r : reach.read) {
      const std::string h = host_of(r);
      if (beneath(h, work)) {
        lend(h);
      } else if (!h.empty()) {
        for (const std::string& word : argv)
          if (word_names(word, h)) {
            outside.push_back({h, parent_of(h)});
            break;
          }
      }
    }
  }

  last_program_ = name;
  if (o.pass_output) make_way_for_output();
  for (;;) {
    o.needs.clear();
    for (const outside_input& in : outside) {
      o.needs.push_back({in.path, false});
      o.needs.push_back({in.dir, true});
    }
    last_run_ = platform::run_confined(argv, o);
    const int missed = last_run_.unreachable;
    if (last_run_.end != platform::run_end::not_started || missed < 0 ||
        static_cast<std::size_t>(missed) >= 2 * outside.size())
      break;
    // The user cannot read it, or cannot list its directory (arj looks there): it gets a copy
    // in its temporary directory, which it may read and list.
    const outside_input in = outside[static_cast<std::size_t>(missed) / 2];
    outside.erase(outside.begin() + missed / 2);
    const std::string staged_dir = tmp + "/FRLIN";
    const std::string staged = staged_dir + "/" + in.path.substr(in.path.rfind('/') + 1);
    platform::make_directory(staged_dir);
    if (tmp.empty() ||
        platform::copy_into_place(in.path, staged, false) != platform::copy_outcome::copied)
      continue;  // without a copy it runs as it is, and fails its own way
    svc_.users->hand_over(staged_dir, program_user_->ids);
    for (std::string& word : argv)
      if (word_names(word, in.path))
        word.replace(word.size() - in.path.size(), in.path.size(), staged);
    for (std::string& l : c.list)
      if (l == in.dir) l = staged_dir;
  }
  ++programs_started_;
  if (o.pass_output) output_ended(last_run_.tail.empty() || last_run_.tail.ends_with('\n'));
  // What it left is frl's user's again, before anything of it is looked at or delivered.
  if (!lent.empty()) {
    const platform::program_user self = svc_.users->own();
    for (const std::string& h : lent) svc_.users->hand_over(h, self);
  }
  platform::empty_directory(private_tmp_path());
  platform::set_directory_mode(private_tmp_path(), 0700);

  const std::string subject = reach.subject.empty() ? old_name[0].str() : reach.subject;
  const std::string says = "** Ferrolith says - " + subject + " - " + name;
  if (last_run_.end == platform::run_end::timed_out)
    log_text(says + " ran longer than " + counted(ext.time_limit, "second") +
             " and was stopped **\n");
  if (last_run_.end == platform::run_end::output_bound)
    log_text(says + " wrote more than " + std::to_string(ext.output_limit) +
             " KiB of output and was stopped **\n");
  return last_run_;
}

void processor::find_program_user() {
  program_user_.reset();
  if (!svc_.users || !svc_.users->can_switch()) return;
  const std::string name = field_text(ext.run_as);
  if (name.empty()) return;
  if (std::optional<platform::program_user> u = svc_.users->find(name)) {
    if (u->uid != svc_.users->own().uid) program_user_ = named_user{name, *u};
    return;
  }
  // The default names a user most hosts have (said once the log is open); a name the sysop
  // chose must be there.
  if (name == "nobody") return;
  say(" FRL run_as names the user " + name + ", which this host does not have....\n");
  stop_with_cause(
      "set run_as to a user the host has (frlcfg set FRL.CFG run_as=NAME), or empty to run the "
      "programs as frl's own user");
  pause_seconds(3);
  close_it();
  fatal(1);
}

void processor::settle_program_user() {
  auto tell = [&](const std::string& text, const std::string& cause) {
    log_text(text);
    log_text("    Cause: " + cause + "\n");
    if (!log_unavailable_ || log_off_) {
      svc_.err << text << "    Cause: " << cause << "\n";
      svc_.err.flush();
    }
  };
  const std::string as_root = ": archivers and the scanner run as root, without capabilities **\n";
  // What a run killed in the middle of a step left lent is frl's user's again.
  if (svc_.users && svc_.users->can_switch()) {
    for (int l = 0; l < levels; ++l)
      for (const path_text* dir : {&work_path[l], &hold_path[l]})
        svc_.users->hand_over(host_of(dir->view()), svc_.users->own());
    svc_.users->hand_over(host_of(private_tmp_path()), svc_.users->own());
  }
  if (!program_user_) {
    if (svc_.users && svc_.users->can_switch() && field_text(ext.run_as) == "nobody")
      tell("** Ferrolith says This host has no user nobody (run_as)" + as_root,
           "set run_as to a user of its own for them: frlcfg set FRL.CFG run_as=NAME");
    return;
  }
  const std::string name = program_user_->name;
  // Every program works in the work directory, so the user must reach it, and its file system
  // must keep owners (the level directories are lent to the user step by step).
  const std::string work = host_of(field_text(config.work_dir));
  if (auto why = svc_.users->unreachable(program_user_->ids, {work})) {
    program_user_.reset();
    tell("** Ferrolith says The user " + name + " cannot reach the work directory " +
             field_text(config.work_dir) + as_root,
         shown_path(field_text(config.work_dir)) + ": " + platform::error_text(why->second) +
             "; let " + name + " search every directory above it, or set run_as to another user");
    return;
  }
  const std::string level0 = host_of(work_path[0].view());
  const int lent = svc_.users->hand_over(level0, program_user_->ids);
  const int back = svc_.users->hand_over(level0, svc_.users->own());
  if (lent != 0 || back != 0) {
    program_user_.reset();
    tell("** Ferrolith says The work directory " + field_text(config.work_dir) +
             " cannot be lent to the user " + name + as_root,
         shown_path(work_path[0].view()) + ": " + platform::error_text(lent ? lent : back) +
             " (a file system without owners, such as FAT, cannot be lent)");
  }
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

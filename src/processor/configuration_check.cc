// frl --check: the configuration checked as a run would use it, without touching an upload. Every
// directory the run works in (there, a directory, readable and writable where the run writes),
// the programs of the command lines the run uses (found along PATH and answering when started as
// a run starts them), the scanner (what it says of itself, and a scan of an empty directory), the
// log and the run report, the room on the drives and what the kernel offers to confine the
// programs. One line a check: "ok", or what is wrong and what to do. Status 0 only when all pass.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/pids_cgroup.h"
#include "platform/process.h"
#include "platform/system.h"
#include "processor/processor.h"

namespace frl {

namespace {

// The host form of a configured path, for the commands a sysop types; the path itself when its
// drive maps nowhere.
std::string host_form(std::string_view configured) {
  platform::host_path hp = platform::resolve(configured);
  return hp.ok() ? hp.path : std::string(configured);
}

// The first word of a command line: the program it starts.
std::string program_of(std::string_view line) {
  const std::size_t from = line.find_first_not_of(' ');
  if (from == std::string_view::npos) return {};
  const std::size_t to = line.find(' ', from);
  return std::string(line.substr(from, to == std::string_view::npos ? line.npos : to - from));
}

// The last lines a program wrote, as one line.
std::string last_words(const std::string& tail, std::size_t lines) {
  std::vector<std::string> all;
  std::size_t at = 0;
  while (at < tail.size()) {
    std::size_t nl = tail.find('\n', at);
    if (nl == std::string::npos) nl = tail.size();
    std::string line = tail.substr(at, nl - at);
    at = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) all.push_back(line);
  }
  std::string r;
  for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
    r += (r.empty() ? "" : " / ") + all[i];
  return r;
}

}  // namespace

int processor::check_configuration() {
  int failed = 0, passed = 0;
  auto ok = [&](const std::string& what) {
    ++passed;
    say("ok    " + what + "\n");
  };
  auto fail = [&](const std::string& what, const std::string& to_do) {
    ++failed;
    say("FAIL  " + what + ": " + to_do + "\n");
  };
  const std::string user = platform::user_name();

  // The settings themselves: what a run refuses before it makes anything.
  for (const std::string& why : unsafe_settings(config)) {
    // The directories are looked at one by one below, with what to do about each.
    if (why.find("directory that exists") != std::string::npos ||
        why.find("a directory is needed") != std::string::npos)
      continue;
    fail("setting " + why, "correct it with frlcfg set or frlsetup");
  }

  // A directory the run works in: the drive mapped, there, a directory, and writable (the run
  // writes in every one of them).
  auto directory = [&](const std::string& what, std::string_view dir) {
    const std::string shown = what + " " + std::string(dir);
    if (dir.empty()) return fail(shown, "it is empty: name a directory with frlcfg set");
    if (!platform::drive_mapped(dir)) {
      const char d = platform::drive_letter(dir);
      return fail(shown, std::string("drive ") + d + ": is not mapped: set " +
                             platform::drive_variable(d) + " to the directory that stands for it");
    }
    const std::string host = host_form(dir);
    if (!platform::name_exists(dir)) return fail(shown, "it is not there: mkdir -p " + host);
    if (!platform::directory_reached(dir)) return fail(shown, "it is no directory: name one");
    // A name that is not there is judged by its directory: nothing is made.
    const std::string why = platform::open_refusal(std::string(dir) + "\\FRL.CHK", "w");
    if (!why.empty())
      return fail(shown, why + ": give it to " + user + " (chown " + user + " " + host + ")");
    ok(shown + (host != dir ? " (" + host + ")" : "") + ": a directory " + user + " may write in");
  };
  directory("work directory", field_text(config.work_dir));
  if (!field_text(config.work_dir).empty() && platform::same_file(field_text(config.work_dir), "/"))
    fail("work directory " + field_text(config.work_dir),
         "it is the root of the host: name a directory of its own");
  directory("bad files directory", field_text(config.bad_dir));
  auto area = [&](const std::string& dir) {
    directory("source directory", dir);
    if (config.bbs_mode == 1 && platform::directory_reached(dir)) {
      const std::string list = dir + "\\FILES.BBS";
      if (platform::file_exists(list))
        ok("its list " + host_form(list));
      else
        fail("its list " + host_form(list),
             "missing, so a run stops with status 1; the BBS makes it, or: touch " +
                 host_form(list));
    }
  };
  std::vector<std::string> areas;
  if (config.list_mode == 1) {
    if (!list.open("FRL.LST", "r")) {
      fail("list file FRL.LST in " + platform::current_directory(),
           platform::open_refusal("FRL.LST", "r") +
               ": list mode reads the source directories "
               "from it; run frl where it is");
    } else {
      ok("list file FRL.LST");
      std::string line;
      while (list.read_line(line) == platform::line_read::line)
        if (std::optional<std::string> dir = listed_directory(line)) areas.push_back(*dir);
      list.close();
    }
  } else {
    areas.push_back(field_text(config.source_dir));
    if (config.move_mode == 1) directory("destination", field_text(config.destin_dir));
  }
  for (const std::string& a : areas) area(a);
  if (config.logo_mode == 1) {
    const std::string logo = field_text(config.logo_dir);
    const std::string why = platform::open_refusal(logo, "r");
    if (why.empty() && platform::file_exists(logo))
      ok("logo file " + logo);
    else
      fail("logo file " + logo,
           (why.empty() ? "it is no file" : why) + ": write the logo there, or set logo_mode=0");
  }

  // The log and the report are appended to.
  const std::string log_file = field_text(config.log_dir);
  if (const std::string why = platform::open_refusal(log_file, "a"); why.empty())
    ok("log file " + log_file);
  else
    fail("log file " + log_file, why + ": a run writes its messages on standard error instead");
  const std::string report =
      !cmd_.report_file.empty() ? cmd_.report_file : field_text(ext.report_file);
  if (!report.empty()) {
    if (const std::string why = platform::open_refusal(report, "a"); why.empty())
      ok("run report " + report);
    else
      fail("run report " + report, why);
  }

  // Room, as a run measures it.
  const std::string work_dir = field_text(config.work_dir);
  const std::string dest_dir = config.move_mode == 0 ? work_dir : field_text(config.destin_dir);
  for (const auto& [what, dir] :
       {std::pair{"work drive", work_dir}, {"destination drive", dest_dir}}) {
    if (!platform::directory_reached(dir)) continue;
    const auto reply = svc_.free_space.query(dir);
    const std::uint64_t free = reply ? reply->bytes() : 0;
    if (free >= 200000)
      ok(std::string(what) + ": " + std::to_string(free) + " bytes free");
    else
      fail(std::string(what), std::to_string(free) + " bytes free, a run needs 200000: free some");
  }

  // The programs are started as a run starts them, confined, in a scratch directory of their own
  // (no upload near them), and must end on their own.
  // As root, they run as the run_as user, as a run's do.
  if (svc_.users && svc_.users->can_switch()) {
    const std::string name = field_text(ext.run_as);
    const std::optional<platform::program_user> u =
        name.empty() ? std::nullopt : svc_.users->find(name);
    if (name.empty()) {
      ok("programs run as root, without capabilities (run_as is empty)");
    } else if (!u && name == "nobody") {
      ok("programs run as root, without capabilities: this host has no user nobody (run_as)");
    } else if (!u) {
      fail("run_as " + name,
           "this host has no such user, so a run stops with status 1: set "
           "run_as to a user it has, or empty");
    } else if (auto why = platform::directory_reached(work_dir)
                              ? svc_.users->unreachable(*u, {host_form(work_dir)})
                              : std::nullopt) {
      fail("run_as " + name, "it cannot reach the work directory (" +
                                 platform::error_text(why->second) + "): let " + name +
                                 " search every directory above it, or set run_as to another "
                                 "user; a run starts its programs as root without capabilities");
    } else {
      ok("programs run as " + name + " (run_as), without capabilities");
      if (u->uid != svc_.users->own().uid) program_user_ = named_user{name, *u};
    }
  }
  std::optional<std::string> scratch = platform::make_private_directory("frl-check-");
  if (!scratch || scratch->size() >= sizeof config.work_dir) {
    fail("a scratch directory under TMPDIR", "none could be made, so no program was tried");
  } else {
    // The run_as user enters it (a run's user enters the work directory), and lists nothing.
    if (program_user_) platform::set_directory_mode(*scratch, 0711);
    set_field_text(config.work_dir, *scratch);
    ext.time_limit = std::min<std::uint32_t>(ext.time_limit == 0 ? 10 : ext.time_limit, 10);
    // The programs of the command lines a run uses: every type's uncompress line, the target's
    // compress line when converting, the add-logo lines when logos are added.
    struct use {
      std::string program;
      std::vector<std::string> lines;
    };
    std::vector<use> uses;
    static constexpr const char* line_names[3] = {"compress", "uncompress", "add-logo"};
    for (int t = 0; t < archive_types; ++t) {
      const std::string id = field_text(config.id[t]);
      if (id.empty() || id[0] == '-') continue;
      for (int k = 0; k < 3; ++k) {
        const std::string line = field_text(config.p[t][k]);
        if (k == 0 && t != config.convert_mode) continue;
        if (k == 2 && (config.logo_mode != 1 || line.starts_with("/"))) continue;
        const std::string program = program_of(line);
        if (program.empty()) continue;
        auto u = std::find_if(uses.begin(), uses.end(),
                              [&](const use& x) { return x.program == program; });
        if (u == uses.end()) u = uses.insert(uses.end(), {program, {}});
        u->lines.push_back(id + " " + line_names[k]);
      }
    }
    const std::string path = platform::get_env("PATH").value_or("");
    for (const use& u : uses) {
      std::string what = "archiver " + u.program + " (";
      for (std::size_t i = 0; i < u.lines.size(); ++i) what += (i ? ", " : "") + u.lines[i];
      what += ")";
      const std::optional<std::string> found = platform::find_program(u.program);
      if (!found) {
        fail(what, "not found on PATH (" + path +
                       "): install it (docs/archivers.md names the package) or correct the line");
        continue;
      }
      const platform::run_result r = start_program({u.program}, *scratch, {});
      if (r.end == platform::run_end::exited)
        ok(what + ": " + *found);
      else
        fail(what, program_cause(u.program) + ": try it by hand, or correct the line");
    }
    if (config.scan_mode != 1) {
      ok("scanner: not used (scan_mode=0); uploads are not scanned");
    } else if (const std::optional<std::string> scan = platform::find_program("SCAN"); !scan) {
      fail("scanner SCAN", "not found on PATH (" + path +
                               "): install ferrolith's SCAN adapter "
                               "(/usr/bin/SCAN) or a scanner of your own by that name");
    } else {
      // What the scanner says of itself (the SCAN adapter names the scanner it would use), then
      // a scan of an empty directory, both with the reach a run's scan has.
      const std::string empty = *scratch + "/EMPTY";
      platform::make_directory(empty);
      scan_socket_host_ = scan_socket_path();
      program_reach reach;
      reach.read.push_back(empty);
      if (auto db = platform::get_env("FRL_SCAN_DB"); db && !db->empty()) reach.read.push_back(*db);
      if (!scan_socket_host_.empty()) reach.sockets.push_back(scan_socket_host_);
      reach.env.push_back("FRL_SCAN_SOCKET=" + scan_socket_host_);
      const platform::run_result about = start_program({"SCAN", "--help"}, *scratch, reach);
      const platform::run_result r = start_program({"SCAN", "/NOMEM", empty}, *scratch, reach);
      const std::string said = last_words(r.tail, 1);
      if (r.end == platform::run_end::exited && r.status == 0) {
        ok("scanner SCAN (" + *scan + ") scanned an empty directory");
      } else if (said.find("freshclam") != std::string::npos) {
        fail("scanner SCAN (" + *scan + ")", said);  // the adapter says what to do
      } else if (said.find("database") != std::string::npos) {
        fail("scanner SCAN (" + *scan + ")",
             said +
                 ": as root, run freshclam (or systemctl enable --now clamav-freshclam), "
                 "or set FRL_SCAN_DB to a database of your own");
      } else {
        fail("scanner SCAN (" + *scan + ")",
             (said.empty() ? program_cause("SCAN") : said) + ": run SCAN /NOMEM DIR by hand");
      }
      // Below the check, which scanner it runs: the line of its help that says so ("Mode
      // now: ..."), or the first lines of a scanner of the sysop's own.
      if (about.end == platform::run_end::exited) {
        std::string said_of_itself;
        for (std::size_t at = 0; at < about.tail.size();) {
          std::size_t nl = about.tail.find('\n', at);
          if (nl == std::string::npos) nl = about.tail.size();
          const std::string line = about.tail.substr(at, nl - at);
          at = nl + 1;
          if (line.starts_with("Mode now: ")) said_of_itself = line;
        }
        if (said_of_itself.empty()) {
          std::size_t end = about.tail.find('\n');
          if (end != std::string::npos) end = about.tail.find('\n', end + 1);
          said_of_itself = last_words(about.tail.substr(0, end), 2);
        }
        if (!said_of_itself.empty()) say("      SCAN --help says: " + said_of_itself + "\n");
      }
    }
    remove_directory_tree(*scratch);
  }

  // What the kernel offers to hold the programs.
  const platform::sandbox_support s =
      svc_.sandbox ? svc_.sandbox->support() : platform::sandbox_support{};
  if (s.landlock_abi > 0)
    ok("confinement: " + s.describe());
  else
    fail("confinement",
         "this kernel offers no Landlock, so archivers and the scanner run "
         "unconfined: boot a kernel with Landlock (5.13 or later) enabled");
  if (platform::pids_cgroup::make(ext.process_limit))
    ok("pids cgroup: each started program's processes are capped (process_limit " +
       std::to_string(ext.process_limit) + ")");
  else
    fail("pids cgroup",
         "none can be made here, so process_limit holds by RLIMIT_NPROC, which "
         "does not bind root: delegate the pids controller (systemd: "
         "Delegate=pids) or run as root on cgroup v1");

  say(failed == 0 ? "All " + std::to_string(passed) + " checks passed.\n"
                  : std::to_string(failed) + " of " + std::to_string(failed + passed) +
                        " checks failed: correct them and run frl --check again.\n");
  return failed == 0 ? 0 : 1;
}

}  // namespace frl

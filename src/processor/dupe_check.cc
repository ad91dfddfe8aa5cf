// Re-uploads: an upload whose bytes, or whose level-0 members, are those of a file already in the
// areas it is compared with goes to the bad files with its line.
//
// The upload is looked up three times: its bytes before it is unpacked (cheap), its members once
// it is unpacked at level 0, and both again just before its result is delivered. The first two
// only read the database (they may run in a worker process); the last is made by the pass, in
// list order, which renews what it finds stale and records every delivered result: so of two
// identical uploads of one pass, the second meets the first's result.
#include <cctype>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/path_identity.h"
#include "platform/worker_process.h"
#include "processor/archive_signature.h"
#include "processor/content_typing.h"
#include "processor/list_line.h"
#include "processor/processor.h"
#include "shared/sha256.h"

namespace frl {

namespace {

const char* const says = "** Ferrolith says - ";

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : upper(name.substr(dot + 1));
}

}  // namespace

std::string processor::dupe_db_path() const {
  std::string configured = field_text(ext.dupe_db, sizeof ext.dupe_db);
  return configured.empty() ? field_text(config.work_dir) + "\\FRLDUPES.DB" : configured;
}

void processor::reset_dupe_state() {
  dupe_bytes.clear();
  dupe_members.clear();
  dupe_level0_.clear();
  dupe_result_members.clear();
}

std::string processor::dupe_upload() const {
  // Not source_path: putting a nested level back points it at a hold directory.
  return upload_path();
}

void processor::dupe_pending_of_pass() {
  // Of a source directory that is also an area, the files the pass is still to take up are
  // uploads, not files of the area: they count once the pass is past them.
  dupe_pending_.clear();
  dupe_source_.clear();
  platform::host_path hp = platform::resolve_directory(field_text(config.source_dir));
  if (!hp.ok()) return;
  while (hp.path.size() > 1 && hp.path.back() == '/') hp.path.pop_back();
  bool is_area = false;
  for (const dupe_area& a : dupe_areas_) is_area = is_area || a.host == hp.path;
  if (!is_area) return;
  dupe_source_ = hp.path;
  // Taking up unlisted files too, every file of the directory is an upload until worked.
  if (config.bbs_mode == 1 && ext.unlisted != 1) {
    platform::text_file f;
    if (!f.open(field_text(config.source_dir) + "\\FILES.BBS", "r")) return;
    f.set_ctrl_z(platform::ctrl_z::dropped);
    for (std::string line; f.read_line(line) != platform::line_read::end;)
      if (may_name_a_file(line)) dupe_pending_.insert(upper(name_field(line)));
  } else {
    for (const platform::dir_entry& e : platform::list_directory(hp.path))
      dupe_pending_.insert(upper(e.name));
  }
}

void processor::dupe_file_over(std::string_view outcome) {
  // One left for a later run is an upload still; one converted is removed once the pass ends,
  // its result (recorded on delivery) being the area's file.
  if (outcome != "left" && outcome != "converted") dupe_pending_.erase(upper(file_report_.file));
}

bool processor::dupe_pending(const dupe_print& p) const {
  return p.dir == dupe_source_ && dupe_pending_.contains(upper(p.name));
}

void processor::dupe_areas_of_pass() {
  dupe_areas_.clear();
  std::vector<std::string> configured = split_paths(ext.dupe_areas);
  if (configured.empty()) configured.push_back(destin_path.str());
  for (const std::string& area : configured) {
    platform::host_path hp = platform::resolve_directory(area);
    if (!hp.ok() || !platform::directory_exists(hp.path)) {
      log_text("** Ferrolith says Duplicate area " + written_path(area) +
               " is no directory, not compared with **\n");
      continue;
    }
    while (hp.path.size() > 1 && hp.path.back() == '/') hp.path.pop_back();
    dupe_areas_.push_back({hp.path, area});
  }
}

std::vector<std::string> processor::dupe_area_dirs() const {
  std::vector<std::string> dirs;
  for (const dupe_area& a : dupe_areas_) dirs.push_back(a.host);
  return dirs;
}

std::string processor::dupe_shown(const dupe_print& p) const {
  for (const dupe_area& a : dupe_areas_)
    if (a.host == p.dir) {
      std::string s = written_path(a.configured);
      if (!s.ends_with('\\') && !s.ends_with('/'))
        s += s.find('/') != std::string::npos ? '/' : '\\';
      return s + p.name;
    }
  return p.path();
}

bool processor::dupe_passed_over(std::string_view name) const {
  if (own_file_name(name) || platform::is_temp_name(name)) return true;
  // The database itself, and its -wal and -shm files, when it lies in an area.
  const std::string db = upper(platform::last_component(dupe_db_path()));
  return upper(name).starts_with(db);
}

std::string processor::area_members(const std::string& path) {
  // The configured type its name says, or the one its content shows when that differs.
  int type = no_type;
  const std::string ext_name = extension_of(platform::last_component(path));
  for (int i = 0; i < archive_types && type == no_type; ++i)
    if (!ext_name.empty() && upper(field_text(config.id[i])) == ext_name) type = i;
  if (ext.type_by_content == 1) {
    const std::string_view shown = archive_format(file_head(path).value_or(""));
    const std::string_view named =
        type == no_type ? std::string_view() : format_of_extension(field_text(config.id[type]));
    if (shown != named)
      if (const int t = type_of_format(shown, configured_ids()); t >= 0) type = t;
  }
  if (type == no_type) return {};

  // Unpacked, confined like every program the run starts, into a directory of its own beside
  // the level directories (a worker's own in its directory); the run's per-file values it
  // borrows are given back.
  const std::string scratch =
      worker_dir_.empty() ? field_text(config.work_dir) + "\\FRLDUPE" : worker_dir_ + "\\UNPACK";
  platform::make_directory(scratch);
  platform::empty_directory(scratch);
  const int kept_mode = x_mode, kept_readback = readback;
  const path_text kept_file = compress_file, kept_path = compress_path;
  const platform::run_result kept_run = last_run_;
  const std::string kept_program = last_program_;
  // What the steps below would note as a cause is the area file's, not an upload's: a cause
  // standing in the record keeps them from noting it (or logging it as the upload's).
  const std::string kept_cause = file_report_.cause;
  file_report_.cause = "-";
  std::string members(members_unmade);
  std::string why;  // why no members' fingerprint could be made
  x_mode = 1;
  if (!compress_file.assign(path) || !compress_path.assign(scratch)) {
    why = "its path or the scratch directory's is longer than a command's paths may be (" +
          std::to_string(path_cap) + " characters)";
  } else if (std::optional<external_command> c = expand_line(type, scratch); !c) {
    why = "the uncompress line of " + field_text(config.id[type]) +
          " forms no command for it (a word grows too long, or names a drive that maps nowhere)";
  } else {
    program_reach reach;
    reach.read.push_back(path);
    reach.write.push_back(scratch);
    reach.subject = written_path(path);  // an area's file, not the upload under way
    if (start_program(c->argv, c->cwd, reach).status != 0) {
      why = program_cause(c->argv.empty() ? std::string() : c->argv[0]);
    } else {
      platform::remove_special_entries(scratch);
      if (std::optional<std::string> m = members_print_of(scratch))
        members = *m;
      else
        why = "a file it unpacked to could not be read";
    }
  }
  file_report_.cause = kept_cause;
  if (!why.empty())
    log_text("** Ferrolith says Duplicate database: the members of " + written_path(path) +
             " could not be fingerprinted; tried again at the next pass **\n    Cause: " + why +
             "\n");
  x_mode = kept_mode;
  readback = kept_readback;  // the expansion sets it; it is the upload's
  compress_file = kept_file;
  compress_path = kept_path;
  last_run_ = kept_run;
  last_program_ = kept_program;
  platform::empty_directory(scratch);
  platform::remove_directory(scratch);
  check_stop();
  return members;
}

bool processor::open_dupes() {
  if (dupes_.opened_here()) return true;
  if (dupes_.is_open()) dupes_.abandon();  // a worker's copy of the pass's connection
  if (dupes_.open(dupe_db_path())) return true;
  if (!dupes_failed_) {
    dupes_failed_ = true;
    log_text("** Ferrolith says Duplicate database " + written_path(dupe_db_path()) +
             " could not be opened, uploads not compared **\n");
    note_cause(shown_path(dupe_db_path()) + ": " + dupes_.error());
  }
  return false;
}

std::vector<std::optional<dupe_print>> processor::fingerprints_side_by_side(
    const std::string& area, const std::vector<std::string>& names,
    const dupe_index::member_source& members) {
  // Each archive is unpacked by a program of its own: side by side, one worker per core takes
  // a share of them (a worker for at least eight), each in a directory of its own.
  std::vector<std::optional<dupe_print>> prints(names.size());
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(worker_count()), (names.size() + 7) / 8);
  struct share {
    std::size_t from, to;
    std::optional<platform::worker_process> worker;
    std::string dir;
  };
  std::vector<share> shares;
  for (std::size_t i = 0; i < n; ++i)
    shares.push_back({i * names.size() / n, (i + 1) * names.size() / n, std::nullopt,
                      field_text(config.work_dir) + "\\FRLDUPE" + std::to_string(i + 1)});
  if (n > 1) {
    for (share& s : shares) {
      s.worker = platform::worker_process::start([&, this] {
        worker_dir_ = s.dir;
        platform::make_directory(worker_dir_);
        std::vector<std::optional<dupe_print>> out;
        try {
          for (std::size_t k = s.from; k < s.to; ++k)
            out.push_back(fingerprint(area, names[k], members));
        } catch (const run_exit&) {
          return std::string();  // a stop request: nothing whole to send
        }
        return encode_prints(out);
      });
    }
  }
  for (share& s : shares) {
    std::optional<std::vector<std::optional<dupe_print>>> got;
    if (s.worker) {
      if (std::optional<std::string> bytes = s.worker->wait([] { return true; }))
        got = decode_prints(*bytes);
      platform::empty_directory(s.dir);
      platform::remove_directory(s.dir);
    }
    check_stop();
    // A share no worker could take, or whose result came back short, is made here.
    if (!got || got->size() != s.to - s.from) {
      got.emplace();
      for (std::size_t k = s.from; k < s.to; ++k)
        got->push_back(fingerprint(area, names[k], members));
    }
    std::move(got->begin(), got->end(), prints.begin() + static_cast<std::ptrdiff_t>(s.from));
  }
  return prints;
}

processor::dupe_sync_total processor::sync_dupe_areas() {
  dupe_sync_total total;
  auto skip = [this](std::string_view name) { return dupe_passed_over(name); };
  for (const dupe_area& a : dupe_areas_) {
    // The uploads still to be taken up get their bytes' fingerprint alone: they are not unpacked
    // twice, and their members are recorded once they are delivered. (In place, the files the
    // pass skips, processed by an earlier run, keep the fingerprints they have.)
    auto members = [this, &a](const std::string& path) {
      if (a.host == dupe_source_ && dupe_pending_.contains(upper(platform::last_component(path))))
        return std::string();
      return area_members(path);
    };
    auto many = [this, &members](const std::string& area, const std::vector<std::string>& names) {
      return fingerprints_side_by_side(area, names, members);
    };
    std::optional<dupe_index::sync_counts> n = dupes_.sync_area(a.host, members, skip, many);
    if (!n) {
      log_text("** Ferrolith says Duplicate database " + written_path(dupe_db_path()) +
               " could not be updated for " + written_path(a.configured) + ": " + dupes_.error() +
               " **\n");
      continue;
    }
    total.files += n->kept + n->added + n->renewed;
    total.unmade += n->unmade;
    for (const std::string& name : n->unread) {
      const std::string path = a.host + "/" + name;
      const std::string why = platform::open_refusal(path, "r");
      log_text("** Ferrolith says Duplicate database: " + path +
               " could not be fingerprinted; tried again at the next pass **\n    Cause: " +
               (why.empty() ? std::string("it changed while it was read, or a read failed") : why) +
               "\n");
    }
  }
  return total;
}

void processor::dupes_begin_pass() {
  dupes_ready_ = false;
  if (ext.dupe_check != 1) return;
  dupe_areas_of_pass();
  if (dupe_areas_.empty() || !open_dupes()) return;
  dupe_pending_of_pass();
  sync_dupe_areas();
  dupes_ready_ = true;
}

std::optional<dupe_match> processor::find_dupe(bool at_delivery) {
  if (!dupes_ready_ || (dupe_bytes.empty() && dupe_members.empty())) return std::nullopt;
  if (!dupes_.opened_here()) {
    // A worker process: a connection of its own, for lookups only.
    if (dupes_.is_open()) dupes_.abandon();
    if (!dupes_.open_read_only(dupe_db_path())) return std::nullopt;
  }
  auto members = [this](const std::string& path) { return area_members(path); };
  auto pending = [this](const dupe_print& p) { return dupe_pending(p); };
  return dupes_.find(dupe_bytes, dupe_members, dupe_area_dirs(),
                     platform::identity_of(dupe_upload()), pending, at_delivery, members);
}

void processor::say_dupe(const dupe_match& m) {
  readback = 1;
  const std::string other = dupe_shown(m.file);
  log_text(says + old_name[0].str() + " - Duplicate of " + other + ", sent to the bad files **\n");
  note_cause(m.by_bytes ? "its bytes are those of " + other
                        : "its members (names, sizes and contents) are those of " + other);
}

void processor::dupe_check_upload() {
  if (!dupes_ready_ || readback != 0) return;
  dupe_bytes = file_report_.sha256_before;
  if (dupe_bytes.empty()) dupe_bytes = sha256_of_file(dupe_upload()).value_or("");
  if (std::optional<dupe_match> m = find_dupe(false)) say_dupe(*m);
}

void processor::dupe_check_members() {
  if (!dupes_ready_ || readback != 0 || level != 0) return;
  dupe_members = members_print_of(work_path[0], nullptr, &dupe_level0_).value_or("");
  if (dupe_members.empty()) return;
  if (std::optional<dupe_match> m = find_dupe(false)) say_dupe(*m);
}

void processor::dupe_note_result() {
  if (!dupes_ready_ || readback != 0 || level != 0) return;
  // Repacked, the result holds the nested archives in their converted form; without nested
  // archives its members are the upload's.
  dupe_result_members = convert_file != no_type && archives_unpacked_ > 1
                            ? members_print_of(work_path[0], &dupe_level0_).value_or("")
                            : dupe_members;
}

bool processor::dupe_check_delivery() {
  if (!dupes_ready_ || readback != 0) return false;
  // A file of no archive type left in place is not delivered anywhere: nothing to compare.
  if (dupe_bytes.empty() && config.move_mode != 1) return false;
  if (dupe_bytes.empty()) dupe_bytes = sha256_of_file(dupe_upload()).value_or("");
  if (std::optional<dupe_match> m = find_dupe(true)) {
    say_dupe(*m);
    return false;
  }
  return true;
}

void processor::dupe_record_delivery() {
  dupe_recorded_.reset();
  if (!dupes_ready_ || readback != 0 || delivered_dir_.empty() || !dupes_.opened_here()) return;
  platform::host_path hp = platform::resolve(delivered_dir_ + "\\" + delivered_name_);
  if (!hp.ok()) return;
  const std::string_view name = platform::last_component(hp.path);
  const std::string dir = hp.path.substr(0, hp.path.size() - name.size() - 1);
  bool in_area = false;
  for (const dupe_area& a : dupe_areas_) in_area = in_area || a.host == dir;
  if (!in_area) return;
  std::optional<platform::file_identity> id = platform::identity_of(hp.path);
  if (!id) return;
  dupe_print p;
  p.dir = dir;
  p.name = std::string(name);
  p.id = *id;
  const bool repacked = found == 1 && convert_file != no_type;
  p.bytes = repacked ? sha256_of_file(hp.path).value_or("") : dupe_bytes;
  p.members = repacked ? dupe_result_members : dupe_members;
  if (!p.bytes.empty() && dupes_.record_in_batch(p)) dupe_recorded_ = p;
}

void processor::dupe_after_stamp() {
  // The date stamp changed the result's modification time: the record follows, so the file is
  // not taken for a changed one (and unpacked again) later.
  if (!dupe_recorded_) return;
  dupe_print p = *dupe_recorded_;
  dupe_recorded_.reset();
  std::optional<platform::file_identity> id = platform::identity_of(p.path());
  if (!id || !dupes_.opened_here()) return;
  p.id = *id;
  dupes_.record_in_batch(p);
}

int processor::rebuild_dupes() {
  // Every area of every pass the configuration makes: the listed directories in list mode.
  std::vector<dupe_area> areas;
  if (config.list_mode == 1 && split_paths(ext.dupe_areas).empty()) {
    if (!list.open("FRL.LST", "r")) {
      say(" FRL.LST List file not found....\n");
      stop_with_cause(shown_path("FRL.LST") + ": " + platform::open_refusal("FRL.LST", "r"));
      return 1;
    }
    while (next_listed_directory()) {
      destin_path.assign(source_path);
      dupe_areas_of_pass();
      areas.insert(areas.end(), dupe_areas_.begin(), dupe_areas_.end());
    }
    list.close();
  } else {
    if (config.move_mode == 0) destin_path.assign(source_path);
    dupe_areas_of_pass();
    areas = dupe_areas_;
  }
  dupe_areas_ = areas;
  if (!open_dupes()) {
    say("** Ferrolith says Duplicate database " + written_path(dupe_db_path()) +
        " could not be opened **\n");
    say_cause();
    return 2;
  }
  if (!dupes_.clear()) {
    log_text("** Ferrolith says Duplicate database " + written_path(dupe_db_path()) +
             " could not be emptied: " + dupes_.error() + " **\n");
    return 2;
  }
  const dupe_sync_total n = sync_dupe_areas();
  const std::string text =
      "** Ferrolith says Duplicate database " + written_path(dupe_db_path()) +
      " rebuilt: " + counted(static_cast<std::uint64_t>(n.files), "file") + " in " +
      counted(dupe_areas_.size(), "area") +
      (n.unmade == 0 ? std::string()
                     : "; " + counted(static_cast<std::uint64_t>(n.unmade), "file") +
                           " could not be fingerprinted (see the log), tried again at the next "
                           "pass") +
      " **\n";
  log_text(text);
  say(text);
  return 0;
}

}  // namespace frl

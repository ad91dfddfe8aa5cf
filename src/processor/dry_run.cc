// frl --dry-run: the whole run, every upload examined, unpacked and scanned as a run would, but
// nothing changed outside a private scratch directory. The level directories, the lists the
// pass writes and a copy of the re-upload database are made there; every delivery is planned
// instead of made (plan_copy decides what copy_file would do, and does none of it), and each
// file's plan is said in list order. No log is written and no journal replayed.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/system.h"
#include "processor/free_dos_name.h"
#include "processor/processor.h"
#include "shared/sha256.h"

namespace frl {

namespace {

const char* const says = "** Ferrolith says - ";

std::string in_dir(std::string_view dir, std::string_view name) {
  return std::string(dir) + "\\" + std::string(name);
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// "N levels unpacked".
std::string levels_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " level unpacked" : " levels unpacked");
}

}  // namespace

void processor::begin_dry_run() {
  std::optional<std::string> dir = platform::make_private_directory("frl-dry-");
  if (!dir || dir->size() >= sizeof config.work_dir) {
    if (dir) platform::remove_directory(*dir);
    say(" FRL No scratch directory for the dry run could be made, nothing done....\n");
    stop_with_cause(
        dir ? "its path " + *dir + " is too long: set TMPDIR to a shorter one"
            : "TMPDIR (or /tmp): " +
                  platform::open_refusal(platform::get_env("TMPDIR").value_or("/tmp"), "w"));
    fatal(2);
  }
  scratch_dir_ = *dir;
  real_work_dir_ = field_text(config.work_dir);
  // The re-upload database is a cache: its copy tells the plan what the real one would, and the
  // plan may bring the copy in step with the areas.
  const std::string db = dupe_db_path();
  const std::string copy = scratch_dir_ + "/" + std::string(platform::last_component(db));
  for (const char* suffix : {"", "-wal"})
    if (platform::file_exists(db + suffix))
      platform::copy_into_place(db + suffix, copy + suffix, false);
  set_field_text(ext.dupe_db, copy);
  set_field_text(config.work_dir, scratch_dir_);
  say("Dry run: nothing is changed; archives are unpacked and scanned in " + scratch_dir_ + "\n");
  // What a killed run left half-delivered is finished or undone by the next real run first.
  std::string journal;
  if (platform::read_whole_file(delivery_journal::path_in(real_work_dir_), journal) &&
      !journal.empty())
    say("Dry run: an interrupted run left deliveries in " +
        delivery_journal::path_in(real_work_dir_) +
        "; the next run finishes or undoes them first, which this plan does not show\n");
}

void processor::end_dry_run() {
  if (scratch_dir_.empty()) return;
  remove_directory_tree(scratch_dir_);
  scratch_dir_.clear();
}

void processor::plan_copy() {
  // The decisions of copy_file at level 0, in its order; nothing is copied, written or removed.
  file_done = 1;
  copyback = 0;
  if (readback == 0 && fil_k == 0 && !old_name[0].empty()) {
    readback = 1;
    log_text(says + old_name[0].str() + " - Empty file, sent to the bad files **\n");
  }
  dupe_check_delivery();
  // An upload of this pass planned for an area earlier is there for the ones after it.
  if (readback == 0 && dupes_ready_) {
    for (const planned_result& p : planned_) {
      if (dupe_pending(p.print)) continue;  // a result named as an upload still to come
      const bool by_bytes = !dupe_bytes.empty() && p.print.bytes == dupe_bytes;
      if (by_bytes || (!dupe_members.empty() && p.print.members == dupe_members)) {
        say_dupe({p.print, by_bytes});
        break;
      }
    }
  }
  const std::string source_dir = field_text(config.source_dir);
  const std::string upload = in_dir(source_dir, old_name[0].view());
  const bool moving = config.move_mode == 1;
  std::string from, name, to_dir;
  if (readback == 0 && found == 1) {
    // A repacked upload waits in the hold directory; one its content renamed is the upload.
    from = renamed_by_content() ? upload : in_dir(hold_path[0].view(), new_name[0].view());
    name = new_name[0].str();
    to_dir = moving ? destin_path.str() : source_dir;
  } else if (readback == 0 && found == 2 && moving) {
    from = upload;
    name = old_name[0].str();
    to_dir = destin_path.str();
  }
  if (!to_dir.empty()) {
    const std::string target = in_dir(to_dir, name);
    const bool self = platform::same_file(upload, target);
    const std::string refusal = self ? std::string() : platform::open_refusal(target, "w");
    if (!self && platform::name_exists(target)) {
      readback = 1;
      log_text(says + old_name[0].str() + " - " + name + " is taken in " + to_dir +
               ", sent to the bad files **\n");
    } else if (!refusal.empty()) {
      readback = 1;
      log_text(says + old_name[0].str() + " - Copy to " + to_dir + " failed **\n");
      note_cause(shown_path(target) + ": " + refusal);
    } else {
      delivered_dir_ = to_dir;
      delivered_name_ = name;
    }
  }
  if (readback == 0 && delivered_dir_.empty()) {
    delivered_dir_ = source_dir;  // a file of no archive type, kept in place
    delivered_name_ = old_name[0].str();
    from = upload;
  }
  if (readback == 0) {
    file_report_.size_after = platform::file_size(from).value_or(0);
    if (report_.is_open()) file_report_.sha256_after = sha256_of_file(from).value_or("");
    // Recorded for the uploads after it, as a delivery into an area is.
    platform::host_path hp = platform::resolve(in_dir(delivered_dir_, delivered_name_));
    const std::string_view leaf = platform::last_component(hp.path);
    const std::string dir = hp.ok() ? hp.path.substr(0, hp.path.size() - leaf.size() - 1) : "";
    const bool in_area = std::any_of(dupe_areas_.begin(), dupe_areas_.end(),
                                     [&](const dupe_area& a) { return a.host == dir; });
    if (dupes_ready_ && in_area) {
      const bool repacked = found == 1 && convert_file != no_type;
      dupe_print p;
      p.dir = dir;
      p.name = std::string(leaf);
      p.bytes = repacked ? sha256_of_file(from).value_or("") : dupe_bytes;
      p.members = repacked ? dupe_result_members : dupe_members;
      planned_.push_back({p});
    }
  }
  if (readback != 0 && !old_name[0].empty()) {
    // Under the next free name there when its own is taken, as copy_file sends it.
    const std::string bad_dir = field_text(config.bad_dir);
    const std::optional<std::string> bad_name =
        free_dos_name(old_name[0].view(), [&](std::string_view n) {
          return own_file_name(n) || platform::name_exists(in_dir(bad_dir, n));
        });
    const std::string refusal =
        bad_name ? platform::open_refusal(in_dir(bad_dir, *bad_name), "w") : std::string();
    if (!bad_name) {
      log_text(says + old_name[0].str() + " - " + old_name[0].str() + " is taken in " + bad_dir +
               ", left in place **\n");
    } else if (!refusal.empty()) {
      log_text(says + old_name[0].str() + " - Copy to " + bad_dir + " failed, left in place **\n");
      note_cause(shown_path(in_dir(bad_dir, *bad_name)) + ": " + refusal);
    } else {
      sent_to_bad_ = true;
      file_report_.bad_name = *bad_name;
      if (*bad_name != old_name[0].view())
        log_text(says + old_name[0].str() + " - " + old_name[0].str() +
                 (platform::name_exists(in_dir(bad_dir, old_name[0].view()))
                      ? " is taken in " + bad_dir + ", sent there as "
                      : " is a name of Ferrolith's own, sent to " + bad_dir + " as ") +
                 *bad_name + " **\n");
    }
  }
  // An empty file counts as failed for the lists, as copy_file counts it.
  if (config.bbs_mode == 1 && fil_k == 0 && !old_name[0].empty()) readback = 1;
}

void processor::say_plan(std::string_view outcome) {
  const std::string name =
      upper(file_report_.file.empty() ? old_name[0].view() : file_report_.file);
  // What the file is: its type by its name and, where they differ, by its content, and how
  // deep it was unpacked.
  std::string what;
  const std::string extension = [&] {
    const std::string n = upper(name);
    const std::size_t dot = n.rfind('.');
    return dot == std::string::npos ? std::string() : n.substr(dot + 1);
  }();
  for (int t = 0; t < archive_types && what.empty(); ++t)
    if (!extension.empty() && upper(field_text(config.id[t])) == extension) what = extension;
  if (!file_report_.typed_as.empty() && file_report_.typed_as != what)
    what = (what.empty() ? "no archive type" : what) + " by name, " + file_report_.typed_as +
           " by content";
  if (what.empty() && outcome != "missing") what = "no archive type";
  if (!file_report_.members.empty()) what += ", " + levels_text(file_report_.members.size());

  // The last thing logged about it is why it went where it goes; its causes follow.
  std::string why;
  std::vector<std::string> causes;
  for (const std::string& line : file_lines_) {
    if (line.starts_with("    ")) {
      causes.push_back(line);
      continue;
    }
    // The free name it goes to the bad files under is said by the plan itself.
    if (line.find(", sent there as ") != std::string::npos ||
        line.find(" is a name of Ferrolith's own, sent to ") != std::string::npos)
      continue;
    std::string text = line;
    if (text.starts_with(says)) text.erase(0, std::string_view(says).size());
    if (text.starts_with("** Ferrolith says ")) text.erase(0, 18);
    if (text.ends_with("\n")) text.pop_back();
    if (text.ends_with(" **")) text.resize(text.size() - 3);
    if (upper(text).starts_with(upper(name))) {
      text.erase(0, name.size());
      if (text.starts_with(" - ")) text.erase(0, 3);
    }
    while (!text.empty() && text[0] == ' ') text.erase(0, 1);
    // The plan says where the file goes; the message's own "sent to the bad files" would repeat it.
    for (std::string_view where : {", sent to the bad files", ", left in place"})
      if (text.ends_with(where)) text.resize(text.size() - where.size());
    why = text;
  }

  std::string plan;
  const bool renamed = !delivered_name_.empty() && upper(delivered_name_) != upper(name);
  if (outcome == "delivered" || outcome == "converted") {
    const bool in_place = delivered_dir_ == field_text(config.source_dir);
    plan = outcome == "converted" ? "converted to " + delivered_name_ + ", "
           : renamed              ? "renamed " + delivered_name_ + ", "
                                  : std::string();
    plan += in_place ? "kept in place" : "delivered to " + delivered_dir_;
  } else if (outcome == "bad") {
    plan = "to the bad files " + field_text(config.bad_dir);
    if (!file_report_.bad_name.empty() && upper(file_report_.bad_name) != name)
      plan += " as " + file_report_.bad_name;
  } else if (outcome == "missing") {
    plan = "missing, its line is dropped";
  } else if (outcome == "skipped") {
    plan = "left in place";
    if (why.empty() && config.skip_mode != 0 && shows_marker_time())
      why = "it shows the marker time of a processed archive (skip mode)";
    if (why.empty() && config.bbs_mode != 1) why = "no archive of a configured type";
  } else {
    plan = "left in place";
  }
  std::string line = "Plan for " + name + ": ";
  if (!what.empty()) line += what + "; ";
  line += plan;
  const bool went_well = outcome == "delivered" || outcome == "converted";
  if (!why.empty() && !went_well) line += ": " + why;
  say(line + "\n");
  if (!went_well)
    for (const std::string& c : causes) say(c);
}

}  // namespace frl

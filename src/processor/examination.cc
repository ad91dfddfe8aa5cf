// The examination of an upload (name, type, converted name, stamp, size, room) and the virus scan.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/open_files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "processor/list_line.h"
#include "processor/processor.h"
#include "shared/dos_time.h"

namespace frl {

namespace {

constexpr std::uint64_t dest_margin = 50000;  // room the destination keeps beyond the file

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = upper(c);
  return u;
}

// A name from a description list that can name no file of the source directory: a path (it
// holds "\", "/" or ":"), the directory itself or its parent, a wildcard, any other character no
// DOS name can hold. Such a name must never be looked up, copied or deleted. (The pass keeps such
// lines as lines that name no file; this guards every other way a line reaches here.)
bool refused_name(std::string_view name) {
  return name.empty() || cannot_be_a_dos_name(name);
}

// The first character of a name that no DOS name can hold, as a log line may show it.
std::string foreign_character(std::string_view name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return "a control character";
    if (std::string_view("=|+,;<>[]\"*?").find(c) != std::string_view::npos)
      return "\"" + std::string(1, c) + "\"";
  }
  return "a character";
}

// What a scanner's output says it found: its "PATH: SIGNATURE FOUND" lines, each member named
// below the scanned directory.
std::string scan_finds(std::string_view output, std::string_view scanned) {
  std::string finds;
  std::size_t n = 0, at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t colon = line.rfind(": ");
    if (!line.ends_with(" FOUND") || colon == std::string_view::npos) continue;
    std::string_view member = line.substr(0, colon);
    if (!scanned.empty() && member.starts_with(scanned)) {
      member.remove_prefix(scanned.size());
      while (member.starts_with('/')) member.remove_prefix(1);
    }
    const std::string_view signature = line.substr(colon + 2, line.size() - colon - 2 - 6);
    if (++n <= 3)
      finds += (n > 1 ? "; " : "") + std::string(signature) + " in " + std::string(member);
  }
  if (n == 0) return "SCAN reported a find (exit status 1) without naming it";
  if (n > 3) finds += " (and " + std::to_string(n - 3) + " more)";
  return "SCAN found " + finds;
}

}  // namespace

void processor::check() {
  temp_type = no_type;
  std::string_view name = eline.view();
  for (int i = 0; i < archive_types; ++i) {
    std::string id = field_text(config.id[i]);
    if (id.empty()) continue;
    if (name.find("." + id) != std::string_view::npos) {
      temp_type = i;
      break;
    }
  }
  if (level == 0) original_type = temp_type;
}

void processor::convert() {
  std::string_view name = eline.view();
  std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string ext =
      dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  file_n.assign(upper(base));  // cut at 10 and 4 characters
  file_x.assign(upper(ext));
  // The converted name is made from the whole base and extension: names longer than DOS names
  // reach here from directories and archives, and one cut to fit file_n would stand for another
  // file (two members differing after their tenth character would become one).
  std::string result = base + ".";
  if (convert_file == no_type || convert_file < 0 || convert_file >= archive_types)
    result += ext;
  else
    result += field_text(config.id[convert_file]);
  eline.assign(upper(result));
}

void processor::file_data() {
  // Room: the destination (the work drive when files stay in place) and the work drive.
  {
    // A dry run's levels are in its scratch directory; the room is the work drive's all the same.
    std::string work_dir = real_work_dir_.empty() ? field_text(config.work_dir) : real_work_dir_;
    std::string dest_dir = config.move_mode == 0 ? work_dir : destin_path.str();
    auto dest = svc_.free_space.query(dest_dir);
    dest_free = dest ? dest->bytes() : 0;
    auto work = svc_.free_space.query(work_dir);
    if (work) dfree = *work;
    work_free = work ? work->bytes() : 0;
  }

  fil_k = 0;
  found = 0;
  upload_name.clear();
  arriving = 0;
  left_alone = 0;
  replayed_file_ = false;
  diz_description.clear();
  content_refusal.clear();

  // The name as the line or FRL.UTL spells it: the file of that very spelling is the upload.
  std::string spelled(old_name[0].view());
  if (config.bbs_mode == 1) {
    std::string_view field = name_field(desc);
    const std::size_t n = field.size();
    spelled.assign(field);
    // The line carries the name in capitals from here on.
    for (std::size_t i = 0; i < n; ++i)
      if (desc[i] >= 'a' && desc[i] <= 'z') desc[i] = upper(desc[i]);
    const std::string name = upper(desc.substr(0, n));
    const std::string listed = source_path.str() + "\\" + name;
    if (refused_name(name) && !holds_a_path(name) && name != "." && name != ".." &&
        platform::name_exists(listed)) {
      // A file the uploader named so (a BBS under Linux takes any name): no DOS program could
      // take it up, and its name is never handed to one. It stays, and so do its lines.
      old_name[0].clear();
      new_name[0].clear();
      temp_type = work_type = original_type = no_type;
      left_alone = 1;
      log_text("** Ferrolith says - " + name +
               " - Name holds a character no DOS name can hold, left in place **\n");
      keep_cause("its name holds " + foreign_character(name) +
                 ", which no DOS name can hold: no DOS program could take it up");
      return;
    }
    if (refused_name(name)) {
      // Handled as the line of a missing file.
      old_name[0].clear();
      new_name[0].clear();
      temp_type = work_type = original_type = no_type;
      chat("FILE NOT FOUND\n");
      log_text("** Ferrolith says - " + name + " - Not Found **\n");
      log_text("** Ferrolith says - " + name +
               " - Refused: names no file of the source directory **\n");
      keep_cause("the name " + name +
                 " is a path, or holds a character no DOS name can hold: it is never looked up");
      return;
    }
    if (name.size() > dos_name_cap) {
      // No DOS program could take it up, and a name slot would cut it to another file's name.
      old_name[0].clear();
      new_name[0].clear();
      temp_type = work_type = original_type = no_type;
      if (platform::name_exists(listed)) {
        left_alone = 1;
        log_text("** Ferrolith says - " + name +
                 " - Name longer than a DOS name, left in place **\n");
        keep_cause(
            "its name is longer than a DOS name (8 characters, a dot and 3): no DOS "
            "program could take it up");
      } else {
        chat("FILE NOT FOUND\n");
        log_text("** Ferrolith says - " + name + " - Not Found **\n");
        keep_cause(shown_path(listed) + " is not there");
      }
      return;
    }
    old_name[0].assign(name);
    if (platform::is_symlink(source_path.str() + "\\" + spelled)) {
      // What a link points at is no upload: it is never copied, moved or deleted.
      new_name[0].assign(name);
      temp_type = work_type = original_type = no_type;
      left_alone = 1;
      log_text("** Ferrolith says - " + name + " - Symbolic link, left in place **\n");
      keep_cause("it is a symbolic link: what it points at is no upload, and is never touched");
      return;
    }
    // Listed again while its earlier delivery waits for its batch: the batch is made final
    // first, so the upload is gone, as it would be had it left at once.
    const std::string upload = upper(field_text(config.source_dir) + "\\" + old_name[0].str());
    if (std::any_of(uncommitted_.begin(), uncommitted_.end(),
                    [&](const uncommitted_delivery& d) { return upper(d.upload) == upload; }))
      commit_deliveries();
  }

  // Naming and typing.
  eline.assign(old_name[0].view());
  convert();
  const bool name_fits = new_name[0].assign(eline.view());
  const std::string converted(eline.view());
  eline.assign(old_name[0].view());
  check();
  if (temp_type < no_type) {
    work_type = temp_type;
    if (!name_fits) {
      // Converted, the name would not fit its slot, and a cut one would name another file.
      log_text("** Ferrolith says - " + old_name[0].str() +
               " - Converted name too long, passed over **\n");
      keep_cause("converted, its name would be " + converted + ", longer than the " +
                 std::to_string(name_cap) + " characters a name slot holds");
      return;
    }
  } else {
    old_name[0].assign(upper(old_name[0].view()));
    new_name[0].assign(old_name[0].view());
    work_type = no_type;
  }

  std::string path = source_path.str() + "\\" + old_name[0].str();
  // The search takes the name as a pattern; a "?" or "*" in a name from the disk is an ordinary
  // character, so only the entries of that very name count. Of those, the one of the listed
  // spelling is the upload; another spelling only when none has it.
  bool present = false;
  std::uint64_t size = 0;
  std::uint32_t found_stamp = 0;
  for (bool more = !old_name[0].empty() && ffblk.find_first(path); more; more = ffblk.find_next()) {
    if (ffblk.ff_name() != old_name[0].view()) continue;
    if (present && ffblk.ff_host_name() != spelled) continue;
    present = true;
    upload_name.assign(ffblk.ff_host_name());
    size = ffblk.ff_fsize();
    found_stamp = ffblk.ff_stamp();
    if (upload_name.view() == spelled) break;
  }
  done = present ? 0 : 1;
  if (replayed_line_ && config.bbs_mode == 1) {
    // Its line outlived the upload, which the journal's replay delivered: no word again.
    replayed_file_ = true;
    done = 1;
    return;
  }
  if (!present) {
    chat("FILE NOT FOUND\n");
    misc2.format("%s%s%s", "** Ferrolith says - ", old_name[0].c_str(), " - Not Found **\n");
    log_text(misc2);
    keep_cause(shown_path(path) + " is not there");
    return;
  }

  path = upload_path();
  // The stamp through a status call, so that a read-only upload gives its own.
  auto stamp = platform::read_stamp(path);
  ftime = stamp ? *stamp : found_stamp;
  dos_ftime t = dos_ftime::unpack(ftime);
  o_year = static_cast<std::uint16_t>(t.ft_year);
  o_month = static_cast<std::uint16_t>(t.ft_month);
  o_day = static_cast<std::uint16_t>(t.ft_day);
  o_hour = static_cast<std::uint16_t>(t.ft_hour);
  o_min = static_cast<std::uint16_t>(t.ft_min);
  o_sec = static_cast<std::uint16_t>(t.ft_tsec);

  found = work_type >= no_type ? 2 : 1;
  fil_k = size;
  // An upload still being written (a caller's transfer, a copy by hand) is not complete yet: what
  // arrived so far would be processed, and the rest written after the file had gone.
  std::optional<std::int64_t> age;
  if (ext.settle_time != 0) age = platform::seconds_since_modified(path);
  if (platform::held_for_writing(path)) {
    arriving = 1;
    log_text("** Ferrolith says - " + old_name[0].str() +
             " - Still being written, left for a later run **\n");
    keep_cause("another process holds it open for writing: its transfer is not over");
    return;
  }
  if (age && *age < static_cast<std::int64_t>(ext.settle_time)) {
    arriving = 1;
    log_text("** Ferrolith says - " + old_name[0].str() + " - Modified " +
             counted(static_cast<std::uint64_t>(*age), "second") +
             " ago, within the settle time; left for a later run **\n");
    keep_cause("it was modified " + counted(static_cast<std::uint64_t>(*age), "second") +
               " ago, within the settle_time of " + counted(ext.settle_time, "second") +
               ": it may still be arriving");
    return;
  }
  if (fil_k + dest_margin >= dest_free || 3 * fil_k >= work_free) full = 1;
  // Typed by its bytes only once it will be dealt with now: a file held back is looked at again.
  if (found == 1 && full == 0) type_upload_by_content();
  // A file of no archive type is scanned here; an archive level by level as it is unpacked.
  // Only a file that is there and will be dealt with now is worth a scan.
  if (found == 2 && full == 0 && config.scan_mode == 1) scan();
}

std::string processor::room_cause() const {
  const std::string dest = config.move_mode == 0 ? field_text(config.work_dir) : destin_path.str();
  if (fil_k + dest_margin >= dest_free)
    return "it needs its " + counted(fil_k, "byte") + " and " + std::to_string(dest_margin) +
           " more on the destination " + shown_path(dest) + ", which has " +
           counted(dest_free, "byte") + " free";
  return "it needs three times its " + counted(fil_k, "byte") + " on the work drive " +
         shown_path(field_text(config.work_dir)) + ", which has " + counted(work_free, "byte") +
         " free";
}

std::string_view processor::upload_file_name() const {
  return upload_name.empty() ? old_name[0].view() : upload_name.view();
}

std::string processor::upload_path() const {
  return field_text(config.source_dir) + "\\" + std::string(upload_file_name());
}

void processor::scan() {
  if (config.scan_mode != 1 || readback != 0) return;
  chat("\n         ***** SCANNING *****\n\n");
  step_clock timed(*this, "scan");
  const bool alone = work_type >= no_type || scan_as_file_;
  std::string dir = work_path[alone ? 0 : level].str();
  if (alone) {
    // A file of no archive type (or an upload scanned as one file before it is unpacked) is
    // scanned alone, as a copy in the level-0 work directory (empty between files): scanned with
    // the source directory, any find there would fail it too.
    const std::string from = upload_path();
    if (platform::copy_into_place(from, dir + "\\" + old_name[0].str(), false) !=
        platform::copy_outcome::copied) {
      platform::empty_directory(dir);
      log_text("** Ferrolith says - " + old_name[0].str() +
               " - Could not be copied for the virus scan, left where it is **\n");
      const std::string to = dir + "\\" + old_name[0].str();
      if (std::string why = platform::open_refusal(from, "r"); !why.empty())
        note_cause("the upload " + old_name[0].str() + " cannot be read (" + written_path(from) +
                   "): " + why);
      else if (std::string why_not = platform::open_refusal(to, "w"); !why_not.empty())
        note_cause("no copy can be made at " + written_path(to) + ": " + why_not);
      else
        note_cause("copying " + written_path(from) + " to " + written_path(to) +
                   " failed (is the work drive full?)");
      readback = 1;
      return;
    }
  }
  platform::host_path host = platform::resolve_directory(dir);
  program_reach reach;
  reach.read.push_back(dir);  // the scanner reads what it scans and writes nothing of the area
  // The signature database the SCAN adapter is pointed at, when it is not ClamAV's own.
  if (auto db = platform::get_env("FRL_SCAN_DB"); db && !db->empty()) reach.read.push_back(*db);
  // The scanning daemon's socket, the one socket the scan may reach; the adapter is told which
  // (empty: none), so that it never tries one the confinement refuses.
  if (!scan_socket_host_.empty()) reach.sockets.push_back(scan_socket_host_);
  reach.env.push_back("FRL_SCAN_SOCKET=" + scan_socket_host_);
  readback = host.ok() ? start_program({"SCAN", "/NOMEM", host.path}, {}, reach).status : -1;
  if (alone) platform::empty_directory(dir);
  check_stop();  // a scan ended by a stop request is no find
  if (readback == 1) {
    misc2.format("%s%s%s%s", "** Ferrolith says - ", old_name[0].c_str(),
                 level != 0 ? " (deep error, program lost) " : "",
                 " Triggered VIRUS Detector WARNING!!!!! **\n");
    log_text(misc2);
    scan_found_ = true;
    // The find is the cause; the scanner's output says no more, so only the report keeps it.
    note_cause(scan_finds(last_run_.tail, host.path));
    note_program("SCAN");
  } else if (readback != 0) {
    // Any other answer means the scanner could not scan (no database yet, a missing SCAN): no
    // find, and the next upload would fare no better. The run ends as for a program that cannot
    // be started; the upload and its line stay for a later run.
    const std::string how =
        readback < 0 ? "could not be started" : "failed with status " + std::to_string(readback);
    // A scanner that is not there is a program not found, as an archiver is. (No VIRUS line:
    // nothing was found.)
    const std::string not_found =
        host.ok() && readback < 0
            ? "** Ferrolith says -  COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \n"
            : "";
    if (!not_found.empty()) log_text(not_found);
    log_text("** Ferrolith says - " + old_name[0].str() + " - Virus scanner SCAN " + how +
             ", nothing scanned; left for a later run **\n");
    if (!not_found.empty()) say(not_found);
    say("\n    Virus scanner SCAN " + how + ": see the log..\n");
    if (host.ok())
      note_program_failure("SCAN");
    else
      note_cause(written_path(dir) + ": " + platform::open_refusal(dir, "r"));
    say_cause();
    fatal(2);
  }
}

}  // namespace frl

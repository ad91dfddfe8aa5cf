// The archive handler: takes one upload through unpacking level by level (down to level 4),
// scanning, repacking from the deepest level upwards, the logo, the move and the date stamp.
// What an upload may unpack is bounded (upload_budget.cc), and every repack is checked against
// the level it was packed from (repack_check.cc).
//
// The upload itself is never deleted here: it stays in the source directory until copy_file has
// delivered its result, so a failure at any level (repacking included) can still send it to the
// bad-files directory.
#include <cctype>
#include <optional>
#include <string>

#include "platform/error_text.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "processor/archive_signature.h"
#include "processor/processor.h"
#include "shared/dos_time.h"

namespace frl {

namespace {

const char* const says = "** Ferrolith says - ";
const char* const deep = " (deep error, program lost) ";

// Names compared as DOS compares them, without regard to case.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

void processor::check_work() {
  found = 0;
  count[level] = 0;
  last_members_ = 0;
  work_type = no_type;
  const std::string dir = work_path[level].str();
  content_type next_content;  // the verdict on the bytes of the archive processed next
  done = ffblk.find_first(dir + "\\*.*") ? 0 : 1;
  while (done == 0) {
    const std::string name = ffblk.ff_name();
    ++last_members_;
    // Made deletable and replaceable; the search finds regular files only, never a link.
    ffblk.clear_current_attributes();
    eline.assign(name);
    ++level;  // typed as a member of the next level, so original_type stays the upload's
    check();
    --level;
    if (temp_type < no_type) {
      // Its bytes may say another type than its name, or none. At the deepest level it stays
      // packed, whatever it is.
      const content_type c =
          level + 1 < levels ? content_of(dir + "\\" + name, temp_type) : content_type{};
      if (c.what == content_type::verdict::refused && readback == 0) {
        // Unpacked, it would have failed one level down.
        readback = 1;
        misc2.format("%s%s%s Triggered Compression error **\n", says, old_name[0].c_str(), deep);
        log_text(misc2);
        log_text(says + old_name[0].str() + " - " + name + " Content is no " +
                 field_text(config.id[temp_type]) + " archive **\n");
        note_cause(name + " " + refusal_words(c, field_text(config.id[temp_type])));
      }
      if (c.what == content_type::verdict::retyped) temp_type = c.type;
      next_content = c;
      ++count[level];
      copy_deep = 1;
      old_name[level + 1].assign(name);
      eline.assign(name);
      convert();
      if (!new_name[level + 1].assign(eline) && readback == 0) {
        // Converted, the member's name would not fit its slot; a cut one would name another
        // file, so the upload is given up.
        readback = 1;
        log_text(says + old_name[0].str() + " - " + name + " Converted name too long **\n");
        note_cause("the nested archive " + name + ", converted, would be named " + eline.str() +
                   ", longer than the " + std::to_string(name_cap) +
                   " characters a name slot holds");
      }
      // Put back under its converted name, a nested archive would replace another member that
      // already bears that name (IN.ZIP becoming IN.ARJ beside a member IN.ARJ): the upload
      // fails rather than lose that member.
      if (readback == 0 && !same_name(name, eline.view()) &&
          platform::name_exists(dir + "\\" + eline.str())) {
        readback = 1;
        log_text(says + old_name[0].str() + " - " + name + " would become " + eline.str() +
                 ", the name of another member **\n");
        note_cause("the nested archive " + name + ", converted, would take the name " +
                   eline.str() + " of another member, which would be lost");
      }
      work_type = temp_type;
      found = 1;
    }
    done = ffblk.find_next() ? 0 : 1;
  }
  // Looked at once, for the archive about to be unpacked: the directory is searched again after
  // each.
  refuse_outside_member();
  if (found == 1 && readback == 0 && next_content.what == content_type::verdict::retyped)
    log_text(says + old_name[0].str() + " - " + old_name[level + 1].str() + " Content is " +
             std::string(next_content.format) + ", handled as " + field_text(config.id[work_type]) +
             " **\n");
}

// Level directories are emptied completely: whatever an archiver left there (hidden files,
// subdirectories, links) would otherwise be packed into the next caller's archive.
void processor::clear_work() {
  if (level >= 0 && level < levels) platform::empty_directory(work_path[level]);
}

void processor::clear_hold() {
  if (level + 1 >= 0 && level + 1 < levels) platform::empty_directory(hold_path[level + 1]);
}

void processor::clear_all() {
  const int kept = level;
  for (level = 0; level < levels; ++level) clear_work();
  for (level = -1; level < levels - 1; ++level) clear_hold();
  level = kept;
}

void processor::unpack() {
  x_mode = 1;
  if (!count_unpack()) return;
  {
    step_clock timed(*this, "unpack");
    run_external();
  }
  // Looked at before a nested archive is removed below.
  const std::string unfit = readback > 0 ? unfit_archive() : std::string();
  // Links, devices, pipes and sockets are no archive contents the processor hands on: a link
  // would let the date finder, the scan or the next repack reach outside the work directory.
  for (const std::string& name : platform::remove_special_entries(work_path[level]))
    log_text(says + old_name[0].str() + " - " + name + " removed, not a regular file **\n");
  if (level == 0) date_finder();
  if (level == 0 && readback == 0) read_diz();

  // A nested archive goes once unpacked; its repacked form takes its place later. The upload
  // stays where it is (see above).
  if (level > 0) platform::remove_file(work_path[level - 1].str() + "\\" + old_name[level].str());

  if (readback != 0) {
    misc2.format("%s%s%s Triggered Compression error **\n", says, old_name[0].c_str(),
                 level != 0 ? deep : "");
    log_text(misc2);
    // Not started: the line that ends the run tells. Stopped at the upload's limit:
    // check_unpacked_bytes does.
    if (!unfit.empty())
      note_cause(unfit);
    else if (readback > 0 && last_run_.end != platform::run_end::stopped)
      note_program_failure(last_program_);
  }
  // Also after a failed unpack: one stopped at the upload's limit is logged as such.
  if (readback >= 0) check_unpacked_bytes();
}

std::string processor::unfit_archive() const {
  const std::string archive(compress_file.view());
  const std::string name = level == 0 ? "the upload " + old_name[0].str() : old_name[level].str();
  if (std::string why = platform::open_refusal(archive, "r"); !why.empty())
    return name + " cannot be read (" + written_path(archive) + "): " + why;
  // An archive whose name says one type and whose bytes another (or none): no archiver of
  // that type can unpack it, whatever it printed.
  const std::string type =
      work_type >= 0 && work_type < archive_types ? field_text(config.id[work_type]) : "";
  const std::string_view expected = format_of_extension(type);
  if (const std::optional<std::string> head =
          expected.empty() ? std::nullopt : file_head(archive)) {
    const std::string_view shown = archive_format(*head);
    if (head->empty()) return name + " is empty, not a " + type + " archive";
    if (shown != expected)
      return name + " is named as a " + type + " archive, but its content is " +
             (shown.empty() ? std::string("of no archive format known")
                            : "of the " + std::string(shown) + " format");
  }
  return {};
}

void processor::pack() {
  if (level == 0) dupe_note_result();
  x_mode = 0;
  {
    step_clock timed(*this, "pack");
    run_external();
  }
  if (readback != 0) {
    misc2.format("%s%s%s Triggered Compression error **\n", says, old_name[0].c_str(), deep);
    log_text(misc2);
    // A compress program that could not be started fails the file; the run goes on.
    note_program_failure(last_program_);
  }
  check_repack();
}

void processor::end_run_program_not_found() {
  // The lists are finished by the pass as the run ends, so the streams stay open here.
  const std::string text = std::string(says) + " COMPRESS or UNCOMPRESS PROGRAM NOT FOUND !!!! \n";
  log_text(text);
  note_program_failure(last_program_);
  say(text);
  say_cause();
  fatal(2);
}

void processor::layer_unpack() {
  do {
    unpack();
    scan();
    check_work();
    if (level == 0) dupe_check_members();
    if (file_open_) {
      std::vector<int>& members = file_report_.members;
      if (members.size() <= static_cast<std::size_t>(level)) members.resize(level + 1);
      members[level] += last_members_;
    }
    ++level;
    if (level == levels) {
      // Archives found at the deepest level stay packed among its members.
      found = 0;
      count[levels - 1] = 0;
    }
  } while (found == 1 && readback == 0);
}

bool processor::shows_marker_time() const {
  if (o_hour == config.skip_hour && o_min == config.skip_min && o_sec == config.skip_sec)
    return true;
  // On a day the clock jumps over the marker time (daylight saving time begins), the stamp
  // date_it wrote reads back as the time the jump lands on: that time is the marker that day.
  dos_ftime marker;
  marker.ft_year = o_year, marker.ft_month = o_month, marker.ft_day = o_day;
  marker.ft_hour = config.skip_hour, marker.ft_min = config.skip_min;
  marker.ft_tsec = config.skip_sec;
  std::optional<std::uint32_t> shown = platform::stamp_read_back(marker.pack());
  dos_ftime own = marker;
  own.ft_hour = o_hour, own.ft_min = o_min, own.ft_tsec = o_sec;
  return shown && *shown != marker.pack() && *shown == own.pack();
}

void processor::handler() {
  handler_front();
  handler_back();
}

void processor::handler_front() {
  readback = 0;
  handler_next_ = next_nothing;
  // A found archive stamped with the marker time was processed by an earlier run: skipped.
  if (config.skip_mode == 1 && found == 1 && shows_marker_time()) {
    config.skip_mode = 2;
    found = 2;
  }
  const bool worked = config.skip_mode != 2 && found == 1;
  handler_worked_ = worked;
  if (worked) begin_upload_budget();
  if (worked) refuse_by_content();
  // An upload that could not be copied to be scanned as one file is left where it is.
  const bool left = worked && refuse_outside_data();
  if (worked) dupe_check_upload();  // a re-upload of a file the areas hold goes no further

  while (readback == 0 && config.skip_mode != 2 && (found == 1 || level > 0)) {
    // Descent: from the upload, or into the next archive waiting in the level above.
    const int e = level;
    if (found == 1 && (e <= 1 || count[e - 1] != 0) && (e == 0 || copy_deep == 1)) layer_unpack();
    --level;
    const int p = level;  // the level this cycle closes

    if (readback < 0) end_run_program_not_found();
    if (readback != 0) break;

    pack();
    clear_work();
    if (p > 0) --count[p - 1];
    if (readback != 0) break;

    if (p == 0) {
      // The upload is repacked: what is left is its delivery (handler_back).
      if (config.logo_mode == 1) comment_it();
      handler_next_ = next_deliver;
      return;
    }
    if (count[p - 1] == 0) {
      found = 1;
      copy_file();
      clear_hold();
      if (p == 1) copy_deep = 0;
    } else {
      clear_hold();
      level = p - 1;
      check_work();
      level = p;
    }
    if (readback != 0) break;
  }

  // Unpacking, scanning, repacking or putting a level back failed. (A failed logo or delivery
  // is dealt with by copy_file itself.)
  if (worked && readback != 0 && !left) handler_next_ = next_give_up;
}

void processor::handler_back() {
  if (dry_run_ && handler_next_ != next_nothing) {
    // Planned, not delivered: nothing is placed, stamped or recorded.
    level = 0;
    if (handler_next_ == next_deliver) found = 1;
    copy_file();
    clear_all();
    count.fill(0);
  } else if (handler_next_ == next_deliver) {
    level = 0;
    found = 1;
    copy_file();
    // Only a delivered file is stamped. After a failure nothing of this upload stands there: a
    // file of that name is another upload's, or the failed upload left in place, which the
    // marker time would pass off as processed.
    if (readback == 0) date_it();
    dupe_after_stamp();
    clear_hold();
  } else if (handler_next_ == next_give_up) {
    // A failed file: the upload (still in the source directory) and its line go to the bad
    // files, and every level is reset for the next file.
    level = 0;
    copy_file();
    clear_all();
    count.fill(0);
  }
  handler_next_ = next_nothing;
  // The repacked upload has been delivered or given up: nothing of it may wait in the hold
  // directory for the next file.
  if (handler_worked_) platform::empty_directory(hold_path[0]);
  handler_worked_ = false;
  level = 0;
  if (config.skip_mode == 2) config.skip_mode = 1;
}

}  // namespace frl

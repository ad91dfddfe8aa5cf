// Delivering a finished file (back into its parent level, to the destination, in place, or to the
// bad files) and rewriting its description line.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/path_identity.h"
#include "processor/diz_description.h"
#include "processor/free_dos_name.h"
#include "processor/list_line.h"
#include "processor/processor.h"

namespace frl {

namespace {

// Writes a line of a list (one without a line end gets one), and the continuation lines that go
// with it. No line, no write: a file whose line frl made stays unlisted.
void put_line(platform::text_file& f, std::string_view line, std::string_view more = {}) {
  if (line.empty() && more.empty()) return;
  f.write(line);
  if (!line.ends_with('\n')) f.write("\n");
  f.write(more);
}

// The rewrite of a line looks at its start only, as far as the lists have always been read at
// once: a "+" further on is description text.
constexpr std::size_t rewrite_span = 289;

std::string in_dir(std::string_view dir, std::string_view name) {
  std::string s(dir);
  s += '\\';
  s += name;
  return s;
}

// The line's first word (the file's name) becomes `name`; the description keeps its column
// where the blanks allow, and at least one blank between it and the name.
void rename_line(std::string& line, std::string_view name) {
  const std::size_t old_len = name_field_length(line);
  line.replace(0, old_len, name);
  const std::size_t end = name.size();
  if (end >= line.size() || line[end] == '\n') return;
  if (name.size() < old_len) {
    line.insert(end, old_len - name.size(), ' ');
  } else if (name.size() > old_len) {
    std::size_t blanks = 0;
    while (end + blanks < line.size() && line[end + blanks] == ' ') ++blanks;
    line.erase(end, std::min(name.size() - old_len, blanks > 0 ? blanks - 1 : 0));
  }
}

}  // namespace

int processor::copy_it() {
  copyback = 0;
  command.format("COPY %s\\%s %s", copy_from.c_str(), from_file.c_str(), copy_to.c_str());

  std::vector<std::string> names;
  if (from_file == "*.*") {
    platform::dir_search s;
    for (bool more = s.find_first(in_dir(copy_from, "*.*")); more; more = s.find_next())
      names.push_back(s.ff_name());
  } else if (!from_file.empty()) {
    names.push_back(from_file.str());
  }
  if (names.empty()) copyback = 1;  // nothing to copy is a failed copy, as COPY reports it

  for (const std::string& name : names) {
    const std::string from = in_dir(copy_from, name);
    const std::string to = in_dir(copy_to, copy_as_.empty() || names.size() != 1 ? name : copy_as_);
    // A file delivered to a final directory goes through the journal and never replaces a file
    // that is not its upload. A repacked inner archive put back into its parent's work directory
    // is rebuilt by a rerun, and takes the place of the one unpacked there.
    platform::copy_outcome r =
        level == 0 ? deliver_copy(from, to) : platform::copy_into_place(from, to, false);
    if (r == platform::copy_outcome::failed || r == platform::copy_outcome::taken) {
      copy_taken_ = r == platform::copy_outcome::taken;
      copyback = 1;
      break;
    }
  }
  return copyback;
}

platform::copy_outcome processor::deliver_copy(const std::string& from, const std::string& to) {
  const bool durable = !batch_copy_;
  if (platform::same_file(from, to)) return platform::copy_outcome::same_file;
  // Only the upload itself may be replaced (a ZIP repacked as a ZIP in place); the name is
  // looked up case-blind, so a.zip takes the place of A.ZIP.
  const bool self = !delivery_upload_.empty() && platform::same_file(delivery_upload_, to);
  if (!self && platform::name_exists(to)) return platform::copy_outcome::taken;
  std::optional<platform::staged_copy> staged = platform::stage_copy(from, to, durable);
  if (!staged) return platform::copy_outcome::failed;
  if (!self && !delivery_upload_.empty() && journal_.is_open()) {
    // Noted before the name appears: a run killed from here on leaves the next run able to tell
    // this file from any other and to remove it, or to finish its delivery. The upload is noted
    // as the very file it is, so that only it is ever removed as this delivery's upload.
    delivery_id_ = journal_.place(delivery_upload_, to, staged->device, staged->inode,
                                  platform::identity_of(delivery_upload_));
    if (delivery_id_ == 0) {
      platform::drop_staged(*staged);
      journal_failed_ = true;
      return platform::copy_outcome::failed;
    }
  }
  platform::copy_outcome r = platform::place_staged(*staged, durable, self);
  if (r == platform::copy_outcome::unsynced) {
    // The upload's own name holds the result now: whatever fails from here on, it stays.
    const std::string dir(to.substr(0, to.size() - platform::last_component(to).size() - 1));
    step_failed("** Ferrolith says - " + old_name[0].str() + " - " + written_path(dir) +
                    " could not be synced to the disk; the result stands in its place **\n",
                shown_path(dir) + ": " + platform::last_failure());
    return platform::copy_outcome::copied;
  }
  if (r != platform::copy_outcome::copied && delivery_id_ != 0) {
    journal_.done(delivery_id_);
    delivery_id_ = 0;
  }
  return r;
}

void processor::step_failed(std::string_view message, std::string_view why, bool of_file) {
  ++failed_steps_;
  log_text(message);
  if (of_file && file_open_) {
    // A file's cause is told once: a later step that failed for the same reason adds nothing.
    auto reason = [](std::string_view c) {
      std::size_t colon = c.rfind(": ");
      return colon == std::string_view::npos ? c : c.substr(colon + 2);
    };
    if (!file_report_.cause.empty() && reason(file_report_.cause) == reason(why)) return;
    if (file_report_.cause.empty()) file_report_.cause.assign(why);
  }
  log_text("    Cause: " + std::string(why) + "\n");
}

bool processor::remove_delivered_upload(const std::string& upload, bool of_file) {
  if (platform::remove_file(upload) || !platform::name_exists(upload)) return true;
  step_failed("** Ferrolith says - " + std::string(platform::last_component(upload)) +
                  " - Delivered, but could not be removed from the source directory; the "
                  "next run removes it **\n",
              shown_path(upload) + ": " + platform::last_failure(), of_file);
  return false;
}

std::string processor::copy_cause(const std::string& target) const {
  // The reason the copy itself met, before anything else is tried.
  const std::string met = platform::last_failure();
  const std::string from = in_dir(copy_from, from_file);
  std::string why = platform::open_refusal(from, "r");
  if (!why.empty()) return shown_path(from) + ": " + why;
  why = platform::open_refusal(target, "w");
  if (why.empty())
    why = !met.empty() ? met
                       : std::string("the copy could not be written whole (is the drive full?)");
  return shown_path(target) + ": " + why;
}

void processor::note_copy_cause(const std::string& target) {
  note_cause(copy_cause(target));
}

void processor::copy_file() {
  full = 0;
  // Unconverted, an archive is delivered as it is, as a file of no archive type; one its content
  // renamed goes from the hold directory under its new name, as a conversion does.
  if (level == 0 && config.convert_mode == no_type && found == 1 && !renamed_by_content())
    found = 2;

  // A repacked nested level goes back among the contents of its parent.
  if (level > 0) {
    if (readback == 0 && convert_file != no_type) {
      copy_from.assign(hold_path[level]);
      from_file.assign("*.*");
      copy_to.assign(work_path[level - 1]);
      // A parent repacked without its inner archive would lose it: that fails the file.
      if (copy_it() != 0) readback = 1;
      source_path.assign(hold_path[level]);
    }
    return;
  }

  if (dry_run_) {
    plan_copy();
    return;
  }
  file_done = 1;
  copyback = 0;  // this file's copies only: one left in place is copied nowhere
  step_clock timed(*this, "deliver");
  // An empty upload is no upload: it goes to the bad files with its line, in either mode.
  if (readback == 0 && fil_k == 0 && !old_name[0].empty()) {
    readback = 1;
    log_text("** Ferrolith says - " + old_name[0].str() +
             " - Empty file, sent to the bad files **\n");
    keep_cause("it is empty (0 bytes)");
  }
  // Compared once more, in list order: an identical upload delivered earlier in this pass counts.
  const bool dupe_candidate = dupe_check_delivery();
  // The upload lies in the source directory until its result has been delivered. It leaves only
  // once its result stands in its final place and the line is written to that place's list (and
  // the index record has followed it): a run that dies in between leaves a duplicate at worst,
  // never a file without its line.
  const std::string source_dir = field_text(config.source_dir);
  const std::string upload = upload_path();
  const bool moving = config.move_mode == 1;
  const bool batching = moving && config.bbs_mode == 1;
  std::string placed;  // the upload's result (or copy) in its new place, unless it is the upload
  delivery_upload_ = upload;
  delivery_id_ = 0;
  journal_failed_ = false;
  index_left_open_ = false;
  // The journal could not take the delivery's records: it goes no further, and the upload stays.
  auto say_journal_failed = [&] {
    step_failed("** Ferrolith says - " + old_name[0].str() +
                    " - The journal of deliveries could not be written, left in place **\n",
                shown_path(delivery_journal::path_in(field_text(config.work_dir))) + ": " +
                    journal_.last_error());
  };

  // Delivers from_file from copy_from to copy_to, unless that file took the upload's very name and
  // place. A name taken by another file sends the upload to the bad files.
  auto deliver = [&](std::string_view delivered_name) {
    batch_copy_ = batching;
    copy_taken_ = false;
    int failed = copy_it();
    batch_copy_ = false;
    if (failed != 0) {
      readback = 1;
      if (journal_failed_) return;
      if (copy_taken_)
        misc2.format("** Ferrolith says - %s - %s is taken in %.79s, sent to the bad files **\n",
                     old_name[0].c_str(), std::string(delivered_name).c_str(),
                     written_path(copy_to.view()).c_str());
      else
        misc2.format("** Ferrolith says - %s - Copy to %.79s failed **\n", old_name[0].c_str(),
                     written_path(copy_to.view()).c_str());
      log_text(misc2);
      if (copy_taken_)
        keep_cause(shown_path(in_dir(copy_to, delivered_name)) +
                   " is taken by another file, which stays");
      else
        note_copy_cause(in_dir(copy_to, delivered_name));
      return;
    }
    std::string there = in_dir(copy_to, delivered_name);
    if (!platform::same_file(upload, there)) placed = there;
    delivered_dir_ = copy_to.str();
    delivered_name_ = delivered_name;
  };

  bool remove_upload = false;
  if (found == 1 && config.convert_mode == no_type) stage_renamed_upload();
  if (readback == 0 && found == 1) {
    copy_from.assign(hold_path[0]);
    from_file.assign(new_name[0]);
    copy_to.assign(moving ? destin_path.view() : std::string_view(source_dir));
    deliver(new_name[0]);
  } else if (readback == 0 && found == 2 && moving) {
    // Delivered under its name in capitals, as the line names it.
    copy_from.assign(source_dir);
    from_file.assign(upload_file_name());
    copy_as_ = old_name[0].str();
    copy_to.assign(destin_path);
    deliver(old_name[0]);
    copy_as_.clear();
  }
  remove_upload = remove_upload || !placed.empty();
  if (readback == 0 && delivered_dir_.empty()) {
    delivered_dir_ = source_dir;  // a file of no archive type, kept in place
    delivered_name_ = upload_file_name();
  }

  // A failed upload goes to the bad files, under the next free name there when its own is taken
  // (its line renamed with it); one that cannot be copied there stays where it is.
  bool stays = false;
  const std::string desc_as_listed = desc;  // the bad files' name may replace its name below
  if (readback != 0 && !old_name[0].empty() && !journal_failed_) {
    placed.clear();
    copy_from.assign(source_dir);
    from_file.assign(upload_file_name());
    copy_to.assign(field_text(config.bad_dir));
    if (delivery_id_ != 0) journal_.done(delivery_id_);  // an empty upload: nothing removed yet
    delivery_id_ = 0;
    std::optional<std::string> bad_name;
    bool sent = false;
    // A name found free may be taken before the copy lands (another program writing there): the
    // next free one is tried then.
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
      bad_name = free_dos_name(old_name[0].view(), [&](std::string_view n) {
        return own_file_name(n) || platform::name_exists(in_dir(copy_to, n));
      });
      if (!bad_name) break;
      copy_taken_ = false;
      copy_as_ = *bad_name;
      sent = copy_it() == 0;
      copy_as_.clear();
      if (!sent && (!copy_taken_ || journal_failed_)) break;
    }
    if (sent) {
      sent_to_bad_ = true;
      file_report_.bad_name = *bad_name;
      std::string there = in_dir(copy_to, *bad_name);
      if (!platform::same_file(upload, there)) placed = there;
      remove_upload = !placed.empty();
      if (*bad_name != old_name[0].view()) {
        const std::string why =
            platform::name_exists(in_dir(copy_to, old_name[0]))
                ? " is taken in " + written_path(copy_to.view()) + ", sent there as "
                : " is a name of Ferrolith's own, sent to " + written_path(copy_to.view()) + " as ";
        log_text("** Ferrolith says - " + old_name[0].str() + " - " + old_name[0].str() + why +
                 *bad_name + " **\n");
        rename_line(desc, *bad_name);
      }
    } else if (!journal_failed_) {
      // Meant for the bad files and left where it was: with --strict the status says it.
      stays = true;
      remove_upload = false;
      if (!bad_name) {
        ++failed_steps_;
        log_text("** Ferrolith says - " + old_name[0].str() + " - " + old_name[0].str() +
                 " is taken in " + written_path(copy_to.view()) + ", left in place **\n");
        keep_cause(shown_path(in_dir(copy_to, old_name[0])) +
                   " is taken by another file, and no free name like it is left there");
      } else {
        step_failed("** Ferrolith says - " + old_name[0].str() + " - Copy to " +
                        written_path(copy_to.view()) + " failed, left in place **\n",
                    copy_cause(in_dir(copy_to, *bad_name)));
      }
    }
  }
  if (journal_failed_) {
    say_journal_failed();
    stays = true;
    remove_upload = false;
    readback = readback != 0 ? readback : 1;
  }

  if (found == 0) pause_ms(10);

  // The result placed for an upload that stays where it is goes again; where it cannot, its
  // delivery stays open in the journal, and the next run removes it.
  bool keep_open = false;
  auto take_back_placed = [&] {
    if (placed.empty() || platform::remove_file(placed) || !platform::name_exists(placed)) return;
    keep_open = true;
    step_failed("** Ferrolith says - " + old_name[0].str() + " - " + written_path(placed) +
                    " could not be removed again; the next run removes it **\n",
                shown_path(placed) + ": " + platform::last_failure());
  };

  if (config.bbs_mode == 1) {
    // The lines as the list had them; none for a line frl made.
    const std::string listed = unlisted_file == 1 ? std::string() : desc_as_listed + desc_more;
    platform::text_file& rebuilt = moving ? srcbbs : destbbs;
    if (stays) {
      // In its place, with its lines: the rebuilt source list keeps them.
      put_line(rebuilt, listed);
    } else {
      if (fil_k == 0) readback = 1;  // an empty file counts as failed for the lists
      const bool to_bad = readback != 0;
      batch_line_ = batching && !to_bad && !placed.empty();
      update_desc();
      const bool line_in_batch = batch_line_;
      batch_line_ = false;
      // A line that could not reach its list, or whose record the journal could not take: the
      // copy goes again, and the upload stays where it is with its line. (In place, a line that
      // missed the rebuilt list keeps the old FILES.BBS, which still names the upload.)
      if (!desc_written_ && (moving || to_bad || journal_failed_)) {
        take_back_placed();
        remove_upload = false;
        sent_to_bad_ = false;
        put_line(rebuilt, listed);
        diz_took_below_ = false;  // its old continuation lines stay below it
        if (journal_failed_) {
          say_journal_failed();
        } else {
          step_failed("** Ferrolith says - " + old_name[0].str() +
                          " - Description line could not be written, left in place **\n",
                      line_cause_);
        }
        readback = readback != 0 ? readback : 1;
      } else if (line_in_batch && remove_upload) {
        uncommitted_.push_back({placed, upload, listed, delivery_id_, index_left_open_});
        delivery_id_ = 0;  // the batch ends it
        remove_upload = false;
        if (uncommitted_.size() >= delivery_batch) commit_deliveries();
      }
    }
    // Processing in place, the rebuilt list replaces FILES.BBS only at the end of the pass: until
    // then FILES.BBS names the upload, so it must stay until then.
    if (remove_upload && !moving && !placed.empty() && found == 1 && readback == 0) {
      pending_removals_.push_back({upload, placed, delivery_id_, index_left_open_});
      delivery_id_ = 0;  // the end of the pass ends it
      remove_upload = false;
    }
    // An upload bearing a backup's name: its delivery ends once FILES.BBS no longer names it.
    if (remove_upload && holding_own_named_ && !placed.empty()) {
      own_named_sends_.push_back({upload, delivery_id_});
      delivery_id_ = 0;
      remove_upload = false;
    }
  }
  // The journal reaches the disk before the upload goes: from then on the next run can finish
  // this delivery, whatever stops this one. A journal that cannot be synced stops the delivery:
  // what was placed goes again, and the upload stays.
  if (remove_upload && delivery_id_ != 0 && !journal_.sync()) {
    journal_failed_ = true;
    take_back_placed();
    remove_upload = false;
    sent_to_bad_ = false;
    say_journal_failed();
    readback = readback != 0 ? readback : 1;
  }
  if (remove_upload && !remove_delivered_upload(upload, true)) keep_open = true;
  if (index_left_open_ && delivery_id_ != 0) keep_open = true;
  if (delivery_id_ != 0 && !keep_open) {
    journal_.done(delivery_id_);
    journal_.clear_if_idle();
  }
  delivery_id_ = 0;
  delivery_upload_.clear();
  if (dupe_candidate) dupe_record_delivery();
}

void processor::commit_deliveries() {
  // The batch's fingerprints go into the re-upload database in one transaction.
  if (dupes_.opened_here()) dupes_.flush();
  if (uncommitted_.empty() && pending_blanks_.empty()) return;
  // Results, lines and index records reach the disk first, then the journal that lets the next
  // run finish them; only then are the source records blanked and the uploads removed.
  std::vector<std::string> placed;
  for (const uncommitted_delivery& d : uncommitted_) placed.push_back(d.placed);
  std::string why;  // the first step that could not be synced, and the system's reason
  auto synced = [&](bool ok, const std::string& what, const auto& reason) {
    if (!ok && why.empty()) why = what + ": " + reason();
    return ok;
  };
  auto last_failure = [] { return platform::last_failure(); };
  const std::string journal = delivery_journal::path_in(field_text(config.work_dir));
  bool safe = synced(platform::sync_files(placed), "the delivered files", last_failure);
  safe = safe &&
         synced(!destbbs.is_open() || destbbs.sync(), shown_path(destin_bbs.view()), last_failure);
  safe = safe &&
         synced(platform::sync_files(indexes_written_), "the destination FILES.DIL", last_failure);
  safe = safe &&
         synced(journal_.sync(), shown_path(journal), [this] { return journal_.last_error(); });
  indexes_written_.clear();
  std::vector<long> not_blanked;
  if (safe) {
    not_blanked = apply_blanks();
  } else {
    // The records of uploads that stay are not blanked: the next run finishes their move.
    std::erase_if(pending_blanks_, [&](const pending_blank& b) {
      return std::any_of(uncommitted_.begin(), uncommitted_.end(),
                         [&](const uncommitted_delivery& d) { return d.id == b.id; });
    });
  }
  for (const uncommitted_delivery& d : uncommitted_) {
    if (safe) {
      // A delivery whose record could not be blanked, or whose upload could not be removed,
      // stays open in the journal: the next run finishes it.
      bool finished = remove_delivered_upload(d.upload, false) && !d.keep_open;
      finished =
          finished && std::find(not_blanked.begin(), not_blanked.end(), d.id) == not_blanked.end();
      if (finished) journal_.done(d.id);
    } else {
      // Not known to be on the disk: the upload stays with its line, and the journal keeps the
      // delivery for the next run to finish or undo.
      put_line(srcbbs, d.listed);
      step_failed("** Ferrolith says - " + std::string(platform::last_component(d.upload)) +
                      " - Delivery could not be synced to the disk, left in place **\n",
                  why, false);
    }
  }
  uncommitted_.clear();
  journal_.clear_if_idle();
}

void processor::note_list_cause(const std::string& list) {
  const std::string met = platform::last_failure();
  const std::string why = platform::open_refusal(list, "a");
  line_cause_ = shown_path(list) + ": " +
                (!why.empty()   ? why
                 : !met.empty() ? met
                                : std::string("the line could not be written to the disk (is the "
                                              "drive full?)"));
  note_cause(line_cause_);
}

void processor::update_desc() {
  // The name takes the new extension: everything after its first dot becomes the extension the
  // file now has, so the line names the delivered file also when the two extensions differ in
  // length (ZIP to 7Z). The description keeps its column where the blanks allow, and keeps at
  // least one blank between it and the name. An unconverted upload its content renamed takes
  // the extension of its new name.
  const bool converted = convert_file >= 0 && convert_file < archive_types;
  if (found == 1 && readback == 0 && (converted || renamed_by_content())) {
    std::string& line = desc;
    std::size_t name_end = std::min(line.find_first_of(" \t\n"), line.size());
    std::size_t dot = line.find('.');
    if (dot < name_end) {
      const std::size_t new_dot = new_name[0].view().find('.');
      std::string id = converted ? field_text(config.id[convert_file])
                                 : std::string(new_name[0].view().substr(new_dot + 1));
      std::size_t old_len = name_end - (dot + 1);
      line.replace(dot + 1, old_len, id);
      name_end = dot + 1 + id.size();
      if (name_end < line.size() && line[name_end] != '\n') {
        if (id.size() < old_len) {
          line.insert(name_end, old_len - id.size(), ' ');
        } else if (id.size() > old_len) {
          std::size_t blanks = 0;
          while (name_end + blanks < line.size() && line[name_end + blanks] == ' ') ++blanks;
          line.erase(name_end, std::min(id.size() - old_len, blanks > 0 ? blanks - 1 : 0));
        }
      }
    }
  }

  // The date placeholder: the first "+" and another four places on. The description from the
  // archive's DIZ goes in first, keeping the placeholder where it stands.
  if (unlisted_file == 1) describe_unlisted_line();
  std::size_t plus = date_placeholder(desc, rewrite_span);
  if (unlisted_file == 0) take_diz_description(plus);
  if (plus != std::string_view::npos && readback == 0 && fil_k != 0) {
    fixed_text<5> date;
    // An archive with no usable date inside (month 0) shows the date it arrived with, never the
    // impossible 00/80.
    unsigned m = month != 0 ? month : o_month;
    unsigned y = month != 0 ? year : o_year;
    if (original_type < no_type)
      date.format("%02u/%02u", m % 100u, (y + 80u) % 100u);
    else
      date.assign("     ");
    for (std::size_t i = 0; i < 5; ++i) desc[plus + i] = date[i];
  }

  // A line without a line end gets one, so it cannot run into the next line. A made line with no
  // description ends after its name or date.
  if (desc.ends_with('\n')) desc.pop_back();
  if (unlisted_file == 1) desc.erase(desc.find_last_not_of(' ') + 1);
  desc += '\n';

  // The lines reach the disk before the upload may leave the source directory. The journal
  // notes the file's line first, with the list's size before it, so that the next run can tell
  // whether it got there.
  auto journal_line = [&](const std::string& list, std::int64_t from) {
    // Only a delivered upload's record follows it (conndoor); a failed one's stays.
    if (delivery_id_ == 0 ||
        journal_.line(delivery_id_, list, from, desc, dil_mode == 1 && readback == 0))
      return true;
    journal_failed_ = true;
    return false;
  };
  // An append to a list first ends its last line and drops a Ctrl-Z end mark, so the line stands
  // on a line of its own where every reader sees it. One that fails is taken back to the list's
  // size before it, as the journal has it; one that cannot be taken back stands, and counts as
  // written: never both, or the next run would append it again.
  const std::string lines = desc + desc_more;
  auto take_back = [&](const std::string& list, std::int64_t from) {
    if (platform::take_back_append(list, from, lines) != platform::appended::whole) return false;
    log_text("** Ferrolith says - " + old_name[0].str() + " - " + shown_path(list) +
             " could not be synced to the disk; its line stands there **\n");
    return true;
  };
  if (readback == 0) {
    const bool moving = config.move_mode == 1;
    const std::string list = moving ? destin_bbs.str() : source_bbs.str();
    std::optional<std::int64_t> from = -1;  // in place: the rebuilt list, which replaces FILES.BBS
    if (moving) {
      destbbs.flush();
      from = platform::ready_list_for_append(list);
    }
    desc_written_ = from && journal_line(list, *from) && destbbs.write(lines) &&
                    (batch_line_ ? destbbs.flush() : destbbs.sync());
    if (!desc_written_ && moving && from) {
      destbbs.discard_pending();
      desc_written_ = take_back(list, *from);
    }
    if (!desc_written_ && !journal_failed_) note_list_cause(list);
  } else {
    std::string bad = field_text(config.bad_dir) + "\\FILES.BBS";
    const std::optional<std::int64_t> from = platform::ready_list_for_append(bad);
    bool opened = false;
    // The journal is on the disk before the line is appended: one that cannot be synced stops
    // the delivery while the line can still stay where it was.
    bool noted = from && journal_line(bad, *from);
    if (noted && delivery_id_ != 0 && !journal_.sync()) {
      journal_failed_ = true;
      noted = false;
    }
    bool written =
        noted && (opened = bad_bbs.open(bad, "a")) && bad_bbs.write(lines) && bad_bbs.sync();
    written = bad_bbs.close() && written;
    if (!written && opened) written = take_back(bad, *from);
    desc_written_ = written;
    if (!written && !journal_failed_) {
      // The line must not vanish: the log keeps it.
      log_text("** Ferrolith says Bad files FILES.BBS could not be written: " + desc);
      note_list_cause(bad);
    }
  }

  if (dil_mode == 1 && desc_written_) conndoor();
}

}  // namespace frl

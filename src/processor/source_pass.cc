// One pass over a source directory: driven by its FILES.BBS (BBS mode), or by every file of the
// directory (directory mode).
#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "processor/list_fingerprint.h"
#include "processor/list_line.h"
#include "processor/pass_window.h"
#include "processor/processor.h"

namespace frl {

namespace {

bool blind_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// A line that names a file to take up. A first word that no DOS name can be (a banner such as
// "=====" or "| Utilities |", a path), or that is longer than a DOS name, names no file when no
// such entry is in the source directory: the line is kept like a header. One that names an entry
// there is the line of a file the examination leaves in place: a file's line is never dropped as
// a banner's is when moving. A path is never looked up.
bool file_line(std::string_view line, std::string_view source_dir) {
  if (!may_name_a_file(line)) return false;
  std::string_view word = name_field(line);
  if (holds_a_path(word) || word == "." || word == "..") return false;
  if (!cannot_be_a_dos_name(word) && word.size() <= dos_name_cap) return true;
  return platform::name_exists(std::string(source_dir) + "\\" + std::string(word));
}

// A name fit to show on a console: printable characters only, and not too long.
std::string shown_name(std::string_view line) {
  std::size_t n = line.find_first_of(" \t\n");
  std::string s(line.substr(0, n == std::string_view::npos ? line.size() : n));
  if (s.size() > 40) s = s.substr(0, 40) + "...";
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    c = u < 0x20 || u == 0x7f ? '?' : static_cast<char>(std::toupper(u));
  }
  return s;
}

// One line of a description list, whole however long. A last line without a line end is taken
// as a line (with its line end added), so no description is dropped. A NUL byte is read as a
// blank, so that the lines written out hold none. The list is opened with Ctrl-Z dropped.
bool read_bbs_line(platform::text_file& f, std::string& into) {
  if (f.read_line(into) == platform::line_read::end) return false;
  std::replace(into.begin(), into.end(), '\0', ' ');
  if (!into.ends_with('\n')) into += '\n';
  return true;
}

bool open_list(platform::text_file& f, std::string_view path) {
  if (!f.open(path, "r")) return false;
  f.set_ctrl_z(platform::ctrl_z::dropped);
  return true;
}

// Bytes of a description list as lines ending in "\n", as read_bbs_line reads them: CR LF is a
// line end, a Ctrl-Z is dropped, a NUL is a blank, and a last line without a line end gets one.
std::string dos_text(std::string_view bytes) {
  std::string raw;
  for (char c : bytes)
    if (c != 0x1a) raw += c == '\0' ? ' ' : c;
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] != '\r' || i + 1 >= raw.size() || raw[i + 1] != '\n') text += raw[i];
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// Why a file could not be opened or written: the reason it can be seen not to be now, else the
// system's reason for what failed.
std::string refusal(std::string_view path, std::string_view mode) {
  const std::string failed = platform::last_failure();
  std::string why = platform::open_refusal(path, mode);
  return !why.empty() ? why : failed;
}

// Writes a line of the list, with the continuation lines that go with it.
void put_line(platform::text_file& f, std::string_view line, std::string_view more = {}) {
  f.write(line);
  if (!line.ends_with('\n')) f.write("\n");
  f.write(more);
}

}  // namespace

bool processor::own_file_name(std::string_view name) const {
  for (std::string_view own :
       {"FILES.BBS", "FILES.BAK", "FILES.DIL", "DIL.BAK", "FRL.UTL", "FRL.CFG", "FRL.LST"})
    if (blind_equal(name, own)) return true;
  const std::string log_file = field_text(config.log_dir);
  return blind_equal(name, platform::last_component(log_file)) ||
         blind_equal(name, platform::last_component(config_file.view()));
}

void processor::action() {
  if (move_file == 0) destin_path.assign(source_path);
  pass_news_ = 0;
  dupes_begin_pass();
  // The pass's last fingerprints are written however it ends.
  struct flush_at_end {
    dupe_index& dupes;
    ~flush_at_end() {
      if (dupes.opened_here()) dupes.flush();
    }
  } flush{dupes_};
  pass_started_ = std::chrono::steady_clock::now();
  if (config.bbs_mode == 1)
    bbs_pass();
  else
    directory_pass();
}

void processor::bbs_pass() {
  const std::string source_dir = field_text(config.source_dir);
  bool names_fit = source_bbs.format("%s\\FILES.BBS", source_path.c_str());
  names_fit &=
      destin_bbs.format("%s\\FILES.BBS", move_file == 1 ? destin_path.c_str() : source_dir.c_str());
  // A dry run reads FILES.BBS and writes every list of its own in its scratch directory.
  names_fit &=
      backup_bbs.format("%s\\FILES.BAK", dry_run_ ? scratch_dir_.c_str() : source_dir.c_str());

  // Uploads that bear a backup's name go to the bad files before a backup is written over them.
  const int sent_first = names_fit ? send_own_named_uploads() : 0;

  if (!names_fit || !open_list(srcbbs, source_bbs)) {
    say("\n\n\n\n    Source Directory FILES.BBS not found..\n");
    if (!names_fit)
      stop_with_cause("the path of FILES.BBS in " + written_path(source_path.view()) +
                      " is too long");
    else
      stop_with_cause(shown_path(source_bbs.view()) + ": " + refusal(source_bbs.view(), "r"));
    close_it();
    fatal(1);
  }

  // FILES.BBS's size and digest when the pass began, to tell at the end whether the BBS added to
  // it meanwhile.
  bbs_before_ = fingerprint_of_list(source_bbs);

  // The backup: FILES.BBS as it stands before the pass. The pass works from it alone, so it
  // must be whole before anything else is touched.
  int file_lines = 0;
  std::vector<std::string> named;  // the first words of its lines, when unlisted files are taken
  layout_tally layout;             // and how its file lines are laid out, for the lines made
  {
    bool ok = backbbs.open(backup_bbs, "w");
    std::string line;
    bool below_file = false;  // the line continues the description of a file line
    while (ok && read_bbs_line(srcbbs, line)) {
      ok = backbbs.write(line);
      const bool names_file = file_line(line, source_dir);
      if (names_file) ++file_lines;
      if (ext.unlisted == 1) {
        if (may_name_a_file(line)) named.emplace_back(name_field(line));
        below_file = names_file || (below_file && continues_description(line));
        if (names_file)
          layout.file_line(line);
        else if (below_file)
          layout.continuation_line(line);
      }
    }
    ok = backbbs.close() && ok;
    srcbbs.close();
    if (!ok) {
      log_text("** Ferrolith says FILES.BAK could not be written, FILES.BBS left as it was **\n");
      say("\n    FILES.BAK could not be written..\n");
      std::string why = refusal(backup_bbs.view(), "w");
      stop_with_cause(shown_path(backup_bbs.view()) + ": " +
                      (why.empty() ? "writing it failed (is the drive full?)" : why));
      close_it();
      fatal(2);
    }
  }

  // The files it does not name come after its own lines.
  unlisted_layout_ = layout.layout();
  file_lines += list_unlisted(named);

  const bool moving = move_file == 1;
  // The rebuilt source list is written under a temporary name beside FILES.BBS and renamed over
  // it when the pass ends, so an interrupted run never leaves a truncated list.
  std::optional<std::string> temp =
      platform::make_temp_file(dry_run_ ? std::string_view(scratch_dir_) : source_path.view());
  rebuilt_bbs_ = temp.value_or(std::string());
  // Each list in turn; the first that cannot be opened is named, with the system's reason.
  std::string why;
  auto opens = [&](bool ok, std::string_view path, std::string_view mode) {
    if (!ok && why.empty()) why = shown_path(path) + ": " + refusal(path, mode);
    return ok;
  };
  if (!temp)
    why = "no new list can be made in " + shown_path(source_path.view()) + ": " +
          refusal(source_path.str() + "\\FILES.NEW", "w");
  bool opened = temp && opens(open_list(backbbs, backup_bbs), backup_bbs.view(), "r");
  platform::text_file& rebuilt = moving ? srcbbs : destbbs;
  opened = opened && opens(rebuilt.open(rebuilt_bbs_, "w"), rebuilt_bbs_, "w");
  if (moving) {
    const std::string list = dry_run_ ? scratch_dir_ + "/DESTIN.BBS" : destin_bbs.str();
    opened = opened && opens(destbbs.open(list, "a"), list, "a");
  }
  if (!opened) {
    log_text("** Ferrolith says FILES.BBS could not be rebuilt, left as it was **\n");
    say("\n    FILES.BBS could not be rebuilt..\n");
    stop_with_cause(why);
    close_it();
    platform::remove_file(rebuilt_bbs_);
    fatal(2);
  }

  pass_tally& tally = pass_tally_;
  tally = {};
  tally.failed = sent_first;
  progress_begin(file_lines);
  long lines_done = 0;  // lines of FILES.BAK whose work is over
  int file_no = 0;
  std::string ahead;  // a line read after a file line's continuation lines, not yet handled
  bool have_ahead = false;
  auto next_line = [&](std::string& into) {
    if (!have_ahead) return read_bbs_line(backbbs, into);
    into.swap(ahead);
    have_ahead = false;
    return true;
  };
  try {
    pass_window window(*this);
    for (;;) {
      progress_file_over();
      check_stop();  // between files: a stop request ends the run here
      auto begin_file = [&] {
        convert_file = config.convert_mode;
        move_file = config.move_mode;
        readback = 0;
        source_path.assign(source_dir);
        desc_more.clear();
        desc_below.clear();
        diz_took_below_ = false;
        unlisted_file = 0;
      };
      begin_file();
      // When FILES.BAK's lines end, the unlisted files follow, each with a line made for it.
      if (!next_line(desc)) {
        // Whether the BBS has listed a file meanwhile is asked once the files before it are
        // complete, as when the pass works each file before it takes up the next.
        if (!window.empty()) {
          window.complete_all();
          begin_file();
        }
        if (!next_unlisted_line(desc)) break;
        unlisted_file = 1;
      }
      long lines = unlisted_file == 1 ? 0 : 1;  // the lines of FILES.BAK this one stands for

      if (!file_line(desc, source_dir)) {
        window.take_up();
        std::string_view word = name_field(desc);
        if (may_name_a_file(desc) && holds_a_path(word))
          log_text("** Ferrolith says - " + shown_name(word) +
                   " - Refused: names no file of the source directory **\n");
        window.add(
            [&, line = desc, lines] {
              if (!moving) put_line(destbbs, line);
              lines_done += lines;
            },
            false);
        continue;
      }
      if (own_file_name(name_field(desc))) {
        // A list, index, backup or setting of this program's own is never an upload: its line
        // stays a line that names no file. One naming an upload that bore a backup's name went
        // to the bad files with it, or names a file no longer there: it is dropped.
        window.take_up();
        const bool handled = own_named_handled_.contains(shown_name(desc));
        if (!handled)
          log_text("** Ferrolith says - " + shown_name(desc) +
                   " - Names a file of Ferrolith's own, not taken as an upload **\n");
        window.add(
            [&, line = desc, lines, handled] {
              if (!moving && !handled) put_line(destbbs, line);
              lines_done += lines;
            },
            false);
        continue;
      }
      if (unlisted_file == 0) {
        // The description lines below a file line belong to it. In place they keep their places,
        // written back below it once its work is over (unless its DIZ's lines replace them).
        while (read_bbs_line(backbbs, ahead)) {
          if (!continues_description(ahead)) {
            have_ahead = true;
            break;
          }
          (moving ? desc_more : desc_below) += ahead;
          ++lines;
        }
      }
      const std::string original = desc;
      const std::string more = desc_more, below = desc_below;
      const int unlisted = unlisted_file;
      // The line of an upload whose delivery the journal's replay finished is dropped.
      replayed_line_ = unlisted_file == 0 && replay_finished(source_dir, name_field(desc));
      // A file that stays keeps its lines; one whose line frl made stays unlisted.
      auto keep = [&](platform::text_file& f, std::string_view line, std::string_view more) {
        if (unlisted_file == 0) put_line(f, line, more);
      };

      ++file_no;
      // The values the pass sets for each file, set again once files before it complete.
      auto set_up = [&] {
        convert_file = config.convert_mode;
        move_file = config.move_mode;
        readback = 0;
        source_path.assign(source_dir);
        desc = original;
        desc_more = more;
        desc_below = below;
        diz_took_below_ = false;
        unlisted_file = unlisted;
      };
      const int status = take_up_file(
          window, shown_name(desc),
          [&] {
            file_begins(shown_name(desc), file_no,
                        "Processing " + shown_name(desc) + " (" + std::to_string(file_no) + " of " +
                            std::to_string(file_lines) + ")\n");
            begin_file_report(name_field(desc));
            full = 0;
            file_done = 0;
          },
          set_up);
      const bool to_handler =
          status == 0 && arriving == 0 && left_alone == 0 && full == 0 && found == 1;
      // What the file was found to be decides its completion (the handler changes found).
      const int found_then = found;
      const bool replayed_then = replayed_file_;
      window.add(
          [&, original, lines, found_then, replayed_then, keep] {
            if (arriving == 1 || left_alone == 1) {
              // Still arriving, or not to be touched: the file stays, and so do its lines, as
              // they were.
              keep(rebuilt, original, desc_more);
              ++tally.skipped;
              end_file_report("left");
            } else if (full == 1) {
              // Held back: the file stays, and so do its lines.
              if (moving)
                keep(srcbbs, desc, desc_more);
              else
                keep(destbbs, original, {});
              log_text("** Ferrolith says Destination Drive Full **\n");
              keep_cause(room_cause());
              ++tally.skipped;
              end_file_report("left");
            } else if (found_then == 0 && replayed_then) {
              drop_file_report();  // delivered by the replay, counted and logged there
            } else if (found_then == 0) {
              ++tally.missing;
              end_file_report("missing");
            } else if (found_then == 1) {
              handler_back();
              if (file_done == 0) {
                // Passed over (its marker time): the file stays, and so do its lines.
                keep(rebuilt, original, desc_more);
                keep_cause(marker_cause());
                ++tally.skipped;
                end_file_report("skipped");
              } else {
                tally.count_outcome(readback, convert_file);
                end_file_report(worked_outcome(readback, convert_file));
              }
            } else if (readback == 0 || scan_found_) {
              // Delivered, or, when the scanner found something in it, sent to the bad files
              // with its lines: it must not stay in reach.
              copy_file();
              tally.count_outcome(readback, no_type);
              end_file_report(worked_outcome(readback, no_type));
            } else {
              // It could not be scanned: the file stays where it is, and so do its lines.
              keep(rebuilt, original, desc_more);
              ++tally.failed;
              end_file_report("left");
            }
            if (!moving && !diz_took_below_) destbbs.write(desc_below);
            lines_done += lines;
          },
          to_handler, status);
    }
    window.complete_all();
  } catch (const run_exit&) {
    progress_end();
    // The run is ending: every line not yet dealt with, this file's included, goes unchanged
    // into the rebuilt list, so it still names every file left in the source directory.
    commit_deliveries();
    bool whole = !rebuilt.error() && rebuilt.close();
    srcbbs.close();
    destbbs.close();
    backbbs.close();
    platform::text_file rest;
    platform::text_file backup;
    whole = whole && platform::ready_list_for_append(rebuilt_bbs_) &&
            rest.open(rebuilt_bbs_, "a") && open_list(backup, backup_bbs);
    if (whole) {
      std::string line;
      for (long i = 0; read_bbs_line(backup, line); ++i)
        if (i >= lines_done) rest.write(line);
    }
    whole = whole && !rest.error() && rest.sync();
    whole = rest.close() && whole;
    finish_rebuilt_list(whole);
    throw;
  }

  // The rebuilt list reaches the disk whole before it replaces FILES.BBS; a write that failed (a
  // full disk) keeps the old one. The deliveries it no longer lists are on the disk first.
  progress_end();
  commit_deliveries();
  bool whole = !rebuilt.error() && rebuilt.sync();
  whole = rebuilt.close() && whole;
  srcbbs.close();
  destbbs.close();
  backbbs.close();
  finish_rebuilt_list(whole);
  say_tally(tally);
  end_pass_report(tally);
}

void processor::finish_rebuilt_list(bool whole) {
  if (dry_run_) {
    // The plan's own list, in the scratch directory: FILES.BBS stays as it is.
    platform::remove_file(rebuilt_bbs_);
    return;
  }
  // A rebuilt list that could not be written whole would lose lines: the old one then stays, and
  // so do the uploads it names.
  std::vector<pending_removal> removals;
  removals.swap(pending_removals_);
  // FILES.BBS stays as it was and names the uploads: their results go again, unlisted.
  auto undo_removals = [&] {
    for (const pending_removal& r : removals) {
      // One that cannot be removed stays open in the journal: the next run undoes it.
      if (!platform::remove_file(r.placed) && platform::name_exists(r.placed)) {
        step_failed("** Ferrolith says - " + std::string(platform::last_component(r.upload)) +
                        " - " + written_path(r.placed) +
                        " could not be removed again; the next run removes it **\n",
                    shown_path(r.placed) + ": " + platform::last_failure(), false);
        continue;
      }
      journal_.done(r.id);
    }
    journal_.clear_if_idle();
  };

  // The BBS may have listed new uploads while the pass ran: lines added at the end go to the end
  // of the rebuilt list, for the next run. A list changed in any other way (edited meanwhile) is
  // left as it is, for the same reason.
  std::optional<list_change> change;
  if (whole && bbs_before_) change = compare_list(source_bbs, *bbs_before_);
  if (change && change->what == list_change::kind::grown) {
    platform::text_file rebuilt;
    whole = platform::ready_list_for_append(rebuilt_bbs_) && rebuilt.open(rebuilt_bbs_, "a") &&
            rebuilt.write(dos_text(change->added)) && rebuilt.sync();
    whole = rebuilt.close() && whole;
    if (whole)
      log_text("** Ferrolith says FILES.BBS grew during the pass; its new lines are kept **\n");
  } else if (change && change->what == list_change::kind::changed) {
    platform::remove_file(rebuilt_bbs_);
    log_text("** Ferrolith says FILES.BBS changed during the pass; left as it is **\n");
    undo_removals();
    end_own_named_sends(false);
    return;
  }
  // The uploads it no longer names go only once it stands in their place, and once the journal
  // that lets the next run finish their removal is on the disk. The BBS's own user must still be
  // able to add to the list: it keeps its owner and mode.
  bool owner_kept = true;
  std::string why;  // why it could not replace FILES.BBS, when a call failed
  if (whole && !journal_.sync())
    why = shown_path(delivery_journal::path_in(field_text(config.work_dir))) + ": " +
          journal_.last_error();
  else if (whole && !platform::replace_keeping_owner(rebuilt_bbs_, source_bbs, &owner_kept))
    why = shown_path(source_bbs.view()) + ": " + platform::last_failure();
  if (whole && why.empty()) {
    if (!owner_kept)
      log_text("** Ferrolith says - " + written_path(source_bbs.view()) +
               " replaced; this user may not give it its old owner **\n");
    for (const pending_removal& r : removals)
      if (remove_delivered_upload(r.upload, false) && !r.keep_open) journal_.done(r.id);
    journal_.clear_if_idle();
    end_own_named_sends(true);
    return;
  }
  platform::remove_file(rebuilt_bbs_);
  const std::string message =
      "** Ferrolith says FILES.BBS could not be rewritten; FILES.BAK holds the list **\n";
  if (why.empty())
    log_text(message);  // the rebuilt list was not written whole: that failure was said
  else
    step_failed(message, why, false);
  undo_removals();
  end_own_named_sends(false);
}

void processor::directory_pass() {
  // A dry run lists the directory in its scratch directory, not in the current one.
  const std::string utl = dry_run_ ? scratch_dir_ + "/FRL.UTL" : std::string("FRL.UTL");
  if (!srcbbs.open(utl, "wb")) {
    log_text("** Ferrolith says FRL.UTL could not be created **\n");
    return;
  }
  int names = 0;  // the uploads FRL.UTL names, for the status line
  {
    std::string pattern = source_path.str() + "\\*.*";
    for (bool more = ffblk.find_first(pattern); more; more = ffblk.find_next()) {
      srcbbs.write(ffblk.ff_name() + "\n");
      if (!own_file_name(ffblk.ff_name())) ++names;
    }
    for (const std::string& name : ffblk.passed_over())
      log_text("** Ferrolith says - " + name +
               (name.find('\\') != std::string::npos ? " - Name holds a backslash, passed over **\n"
                                                     : " - Name too long, passed over **\n"));
  }
  srcbbs.close();
  srcbbs.open(utl, "rb");

  pass_tally& tally = pass_tally_;
  tally = {};
  progress_begin(names);
  try {
    directory_files(tally);
  } catch (const run_exit&) {
    progress_end();
    srcbbs.close();
    platform::remove_file(utl);
    throw;
  }
  progress_end();
  srcbbs.close();
  platform::remove_file(utl);
  say_tally(tally);
  end_pass_report(tally);
}

void processor::directory_files(pass_tally& tally) {
  const std::string source_dir = field_text(config.source_dir);
  int file_no = 0;
  pass_window window(*this);
  for (;;) {
    progress_file_over();
    check_stop();
    level = 0;
    readback = 0;
    source_path.assign(source_dir);
    char buf[path_cap] = {};
    platform::line_read r = srcbbs.read_line(buf, sizeof buf);
    if (r == platform::line_read::end) break;
    std::string name(buf);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (r == platform::line_read::piece || !old_name[0].assign(name) || name.empty()) continue;
    if (own_file_name(name)) {
      window.take_up();
      window.add([&] { ++tally.skipped; }, false);  // this program's own file, never an upload
      continue;
    }

    // The values the pass sets for each file, set again once files before it complete.
    auto set_up = [&] {
      level = 0;
      readback = 0;
      source_path.assign(source_dir);
      old_name[0].assign(name);
    };
    ++file_no;
    const int status = take_up_file(
        window, shown_name(name),
        [&] {
          file_begins(shown_name(name), file_no, "Processing " + shown_name(name) + "\n");
          begin_file_report(name);
          file_done = 0;
        },
        set_up);
    const int found_then = found;  // the handler changes found
    window.add(
        [&, found_then] {
          if (arriving == 1) {
            ++tally.skipped;  // still arriving: left for a later run
            end_file_report("left");
          } else if (found_then == 0) {
            ++tally.missing;
            end_file_report("missing");
          } else if (found_then == 1) {
            handler_back();
            if (file_done == 0) {
              keep_cause(marker_cause());
              ++tally.skipped;
              end_file_report("skipped");
            } else {
              tally.count_outcome(readback, convert_file);
              end_file_report(worked_outcome(readback, convert_file));
            }
          } else if (scan_found_) {
            copy_file();  // what the scanner found goes to the bad files, archive or not
            tally.count_outcome(readback, no_type);
            end_file_report(worked_outcome(readback, no_type));
          } else {
            ++tally.skipped;  // only archives are processed in this mode
            keep_cause(
                "it is no archive of a configured type, and a directory pass takes "
                "archives only");
            end_file_report("skipped");
          }
        },
        status == 0 && arriving == 0 && found == 1, status);
  }
  window.complete_all();
}

int processor::take_up_file(pass_window& window, const std::string& shown,
                            const std::function<void()>& begin,
                            const std::function<void()>& set_up) {
  // An upload in flight that has this name, or whose result will, completes first: what this
  // file finds depends on it.
  if (window.names(shown)) {
    window.complete_all();
    set_up();
  }
  for (;;) {
    window.take_up();
    int status = 0;
    try {
      begin();
      file_data();
      note_upload();
    } catch (const run_exit& e) {
      if (!window.parallel()) throw;
      status = e.status;  // replayed in its turn
    }
    // Held back (BBS mode) or left, it needs no room; directory mode holds nothing back.
    const bool needs_room = status == 0 && found == 1 && arriving == 0 && left_alone == 0 &&
                            (config.bbs_mode != 1 || full == 0);
    if (!needs_room || window.room_for(fil_k, dest_free, work_free)) return status;
    // The uploads in flight will take room this one was counted on: it is taken up again once
    // they are placed.
    window.complete_all();
    set_up();
  }
}

void processor::pass_tally::count_outcome(int status, int target) {
  if (status != 0) {
    ++failed;
  } else {
    ++processed;
    if (target != no_type) ++converted;
  }
}

std::string processor::marker_cause() const {
  fixed_text<8> at;
  at.format("%02u:%02u:%02u", config.skip_hour % 100u, config.skip_min % 100u,
            (2u * config.skip_sec) % 100u);
  return "it bears the marker time of day " + at.str() +
         ", which a run stamps on what it processed (skip_mode=1)";
}

void processor::say_tally(const pass_tally& t) {
  if (quiet_ && pass_news_ == 0) return;
  say(std::string(dry_run_ ? "Planned pass over " : "Pass over ") + field_text(config.source_dir) +
      ": " + std::to_string(t.processed) + " processed, " + std::to_string(t.converted) +
      " converted, " + std::to_string(t.failed) + " failed, " + std::to_string(t.missing) +
      " missing, " + std::to_string(t.skipped) + " skipped\n");
}

}  // namespace frl

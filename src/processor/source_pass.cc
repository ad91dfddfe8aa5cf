// One pass over a source directory: driven by its FILES.BBS (BBS mode), or by every file of the
// directory (directory mode).
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "platform/file_system.h"
#include "processor/processor.h"

namespace frl {

namespace {

// Reads of a description list take at most this many characters; a longer line comes in pieces.
constexpr std::size_t bbs_read = 290;  // 289 characters and the terminator

// The rebuilt source list is written under this name beside FILES.BBS and renamed over it when
// the pass ends, so an interrupted run never leaves a truncated list. It begins with a dot and
// is longer than a DOS name: no directory search finds it and no list line can name it.
constexpr const char* rebuild_name = "\\.FILES.BBS.FRL-NEW";

bool file_line(std::string_view line) {
  if (line.empty()) return false;
  char c = line[0];
  return c != '>' && c != '*' && c != ' ' && c != '\t' && c != '\n';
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

// One read of a description list: a whole line, or a piece of a long one. A last line without a
// line end is taken as a line (with its line end added), so no description is dropped. A NUL
// byte, which no line buffer can hold, is read as a blank: cut there, the line would lose its
// line end and run into the next one, whose file would then never be seen.
bool read_bbs_line(platform::text_file& f, line_text& into) {
  char buf[bbs_read];
  std::fill(std::begin(buf), std::end(buf), '\x01');  // so the terminator is the last NUL
  platform::line_read r = f.read_line(buf, sizeof buf);
  if (r == platform::line_read::end) return false;
  std::size_t n = sizeof buf - 1;
  while (n > 0 && buf[n] != '\0') --n;
  std::replace(buf, buf + n, '\0', ' ');
  into.assign(std::string_view(buf, n));
  if (r == platform::line_read::unended || (r == platform::line_read::piece && f.take_line_end()))
    into.append("\n");
  return true;
}

// A whole file's bytes; false when it cannot be read.
bool read_whole(std::string_view path, std::string& out) {
  out.clear();
  platform::binary_file f;
  if (!f.open(path, "r")) return false;
  char buf[65536];
  std::size_t n;
  while ((n = f.read(buf, sizeof buf)) > 0) out.append(buf, n);
  return !f.error();
}

// Bytes of a DOS text file as lines ending in "\n": CR LF is a line end, a Ctrl-Z ends the text,
// and a last line without a line end gets one.
std::string dos_text(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0x1a; ++i)
    if (bytes[i] != '\r' || i + 1 >= bytes.size() || bytes[i + 1] != '\n') text += bytes[i];
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// Writes a line of the list; a piece of an overlong line gets a line end of its own, so that it
// cannot run into the line written after it.
void put_line(platform::text_file& f, std::string_view line) {
  f.write(line);
  if (!line.ends_with('\n')) f.write("\n");
}

}  // namespace

void processor::action() {
  if (move_file == 0) destin_path.assign(source_path);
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
  names_fit &= backup_bbs.format("%s\\FILES.BAK", source_dir.c_str());

  if (!names_fit || !srcbbs.open(source_bbs, "r")) {
    say("\n\n\n\n    Source Directory FILES.BBS not found..\n");
    close_it();
    fatal(1);
  }

  // FILES.BBS as it was when the pass began, byte for byte, to tell at the end whether the BBS
  // added to it meanwhile.
  if (!read_whole(source_bbs, bbs_before_)) bbs_before_.clear();

  // The backup: FILES.BBS as it stands before the pass. The pass works from it alone, so it
  // must be whole before anything else is touched.
  int file_lines = 0;
  {
    bool ok = backbbs.open(backup_bbs, "w");
    line_text line;
    while (ok && read_bbs_line(srcbbs, line)) {
      ok = backbbs.write(line);
      if (file_line(line)) ++file_lines;
    }
    ok = backbbs.close() && ok;
    srcbbs.close();
    if (!ok) {
      log_text("** Ferrolith says FILES.BAK could not be written, FILES.BBS left as it was **\n");
      say("\n    FILES.BAK could not be written..\n");
      close_it();
      fatal(2);
    }
  }

  const bool moving = move_file == 1;
  rebuilt_bbs_ = source_path.str() + rebuild_name;
  bool opened = backbbs.open(backup_bbs, "r");
  platform::text_file& rebuilt = moving ? srcbbs : destbbs;
  opened = opened && rebuilt.open(rebuilt_bbs_, "w");
  if (moving) opened = opened && destbbs.open(destin_bbs, "a");
  if (!opened) {
    log_text("** Ferrolith says FILES.BBS could not be rebuilt, left as it was **\n");
    say("\n    FILES.BBS could not be rebuilt..\n");
    close_it();
    platform::remove_file(rebuilt_bbs_);
    fatal(2);
  }

  pass_tally tally;
  long lines_done = 0;  // lines of FILES.BAK whose work is over
  int file_no = 0;
  try {
    for (;; ++lines_done) {
      check_stop();  // between files: a stop request ends the run here
      convert_file = config.convert_mode;
      move_file = config.move_mode;
      readback = 0;
      source_path.assign(source_dir);
      if (!read_bbs_line(backbbs, desc)) break;
      const line_text original = desc;

      if (!file_line(desc)) {
        if (!moving) put_line(destbbs, desc);
        continue;
      }

      ++file_no;
      say("Processing " + shown_name(desc) + " (" + std::to_string(file_no) + " of " +
          std::to_string(file_lines) + ")\n");
      full = 0;
      file_done = 0;
      file_data();
      if (arriving == 1) {
        // Still arriving: the file stays, and so does its line, as it was.
        put_line(rebuilt, original);
        ++tally.skipped;
      } else if (full == 1) {
        // Held back: the file stays, and so does its line.
        if (moving)
          put_line(srcbbs, desc);
        else
          put_line(destbbs, original);
        log_text("** Ferrolith says Destination Drive Full **\n");
        ++tally.skipped;
      } else if (found == 0) {
        ++tally.missing;
      } else if (found == 1) {
        handler();
        if (file_done == 0) {
          // Passed over (its marker time): the file stays, and so does its line.
          put_line(rebuilt, original);
          ++tally.skipped;
        } else {
          tally.count_outcome(readback, convert_file);
        }
      } else if (readback == 0) {
        copy_file();
        tally.count_outcome(readback, no_type);
      } else {
        // The scan of the directory failed: the file stays where it is, and so does its line.
        put_line(rebuilt, original);
        ++tally.failed;
      }
    }
  } catch (const run_exit&) {
    // The run is ending: every line not yet dealt with, this file's included, goes unchanged
    // into the rebuilt list, so it still names every file left in the source directory.
    commit_deliveries();
    bool whole = !rebuilt.error() && rebuilt.close();
    srcbbs.close();
    destbbs.close();
    backbbs.close();
    platform::text_file rest;
    platform::text_file backup;
    whole = whole && rest.open(rebuilt_bbs_, "a") && backup.open(backup_bbs, "r");
    if (whole) {
      line_text line;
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
  commit_deliveries();
  bool whole = !rebuilt.error() && rebuilt.sync();
  whole = rebuilt.close() && whole;
  srcbbs.close();
  destbbs.close();
  backbbs.close();
  finish_rebuilt_list(whole);
  say_tally(tally);
}

void processor::finish_rebuilt_list(bool whole) {
  // A rebuilt list that could not be written whole would lose lines: the old one then stays, and
  // so do the uploads it names.
  std::vector<std::string> removals;
  removals.swap(pending_removals_);

  // The BBS may have listed new uploads while the pass ran: lines added at the end go to the end
  // of the rebuilt list, for the next run. A list changed in any other way (edited meanwhile) is
  // left as it is, for the same reason.
  std::string now;
  if (whole && read_whole(source_bbs, now) && now != bbs_before_) {
    if (now.size() > bbs_before_.size() && now.starts_with(bbs_before_)) {
      platform::text_file rebuilt;
      whole = rebuilt.open(rebuilt_bbs_, "a") &&
              rebuilt.write(dos_text(std::string_view(now).substr(bbs_before_.size()))) &&
              rebuilt.sync();
      whole = rebuilt.close() && whole;
      if (whole)
        log_text("** Ferrolith says FILES.BBS grew during the pass; its new lines are kept **\n");
    } else {
      platform::remove_file(rebuilt_bbs_);
      log_text("** Ferrolith says FILES.BBS changed during the pass; left as it is **\n");
      return;
    }
  }
  // The BBS's own user must still be able to add to the list: it keeps its owner and mode.
  bool owner_kept = true;
  if (whole && platform::replace_keeping_owner(rebuilt_bbs_, source_bbs, &owner_kept)) {
    if (!owner_kept)
      log_text("** Ferrolith says - " + source_bbs.str() +
               " replaced; this user may not give it its old owner **\n");
    for (const std::string& upload : removals) platform::remove_file(upload);
    return;
  }
  platform::remove_file(rebuilt_bbs_);
  log_text("** Ferrolith says FILES.BBS could not be rewritten; FILES.BAK holds the list **\n");
}

void processor::directory_pass() {
  if (!srcbbs.open("FRL.UTL", "wb")) {
    log_text("** Ferrolith says FRL.UTL could not be created **\n");
    return;
  }
  {
    std::string pattern = source_path.str() + "\\*.*";
    for (bool more = ffblk.find_first(pattern); more; more = ffblk.find_next())
      srcbbs.write(ffblk.ff_name() + "\n");
    for (const std::string& name : ffblk.passed_over())
      log_text("** Ferrolith says - " + name +
               (name.find('\\') != std::string::npos ? " - Name holds a backslash, passed over **\n"
                                                     : " - Name too long, passed over **\n"));
  }
  srcbbs.close();
  srcbbs.open("FRL.UTL", "rb");

  pass_tally tally;
  try {
    directory_files(tally);
  } catch (const run_exit&) {
    srcbbs.close();
    platform::remove_file("FRL.UTL");
    throw;
  }
  srcbbs.close();
  platform::remove_file("FRL.UTL");
  say_tally(tally);
}

void processor::directory_files(pass_tally& tally) {
  const std::string source_dir = field_text(config.source_dir);
  for (;;) {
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

    say("Processing " + shown_name(name) + "\n");
    file_done = 0;
    file_data();
    if (arriving == 1) {
      ++tally.skipped;  // still arriving: left for a later run
    } else if (found == 0) {
      ++tally.missing;
    } else if (found == 1) {
      handler();
      if (file_done == 0)
        ++tally.skipped;
      else
        tally.count_outcome(readback, convert_file);
    } else {
      ++tally.skipped;  // only archives are processed in this mode
    }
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

void processor::say_tally(const pass_tally& t) {
  say("Pass over " + field_text(config.source_dir) + ": " + std::to_string(t.processed) +
      " processed, " + std::to_string(t.converted) + " converted, " + std::to_string(t.failed) +
      " failed, " + std::to_string(t.missing) + " missing, " + std::to_string(t.skipped) +
      " skipped\n");
}

}  // namespace frl

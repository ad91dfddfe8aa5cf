// FILES.BBS lines from arbitrary bytes, through the processor's own routines.
//
// Mode "pass": a whole in-process pass over a FILES.BBS of arbitrary bytes (in place or moving),
// in a source directory that holds a file, an empty file, a link to a file outside it and a file
// whose name no DOS name can be, with no archive types configured so that nothing is started.
// Checked against a plain reading of the list: whole lines of any length (Ctrl-Z bytes dropped),
// classified by their first character and first word (a path, or a word no DOS name can be or
// too long a name with no such entry, names no file), lines naming no file kept in place (in
// place) or dropped (moving), lines naming a backup's name with no upload of that name dropped as
// a missing file's, names taken up to the first blank, tab or line end and upper-cased, the date
// placeholder blanked near the start of the line, continuation lines going with their file line
// when moving, a link and the file of no DOS name left with their lines, an empty file sent to the
// bad files with its line; nothing outside the source, destination and bad-files directories
// touched.
//
// Mode "rewrite": update_desc on an arbitrary line with an arbitrary outcome (extension, date,
// status), checked against the rewrite rules.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz_rig.h"

namespace {

namespace fs = std::filesystem;
using frl::fuzzing::get;
using frl::fuzzing::input;
using frl::fuzzing::put;

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The lines of a description list as the pass reads them: DOS text (CR LF or LF, a lone CR is a
// character) with every Ctrl-Z dropped, whole lines of any length, a last line without a line end
// given one, and NUL bytes read as blanks.
std::vector<std::string> reads(const std::string& bytes) {
  std::string raw;
  for (char c : bytes)
    if (c != 0x1a) raw += c == '\0' ? ' ' : c;
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] != '\r' || i + 1 >= raw.size() || raw[i + 1] != '\n') text += raw[i];
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  if (!out.empty() && out.back().back() != '\n') out.back() += '\n';
  return out;
}

std::string first_word(const std::string& l) {
  return l.substr(0, std::min(l.find_first_of(" \t\n"), l.size()));
}

bool no_dos_name(const std::string& w) {
  if (w == "." || w == "..") return true;
  for (char c : w)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
        std::string("=|+,;<>[]\"/\\:*?").find(c) != std::string::npos)
      return true;
  return false;
}

std::string upper_word(std::string w) {
  for (char& c : w) c = upper(c);
  return w;
}

// frl's own files (and the log, C:\frl.log by default) are never uploads: their lines are kept as
// lines that name no file.
bool own_name(const std::string& w) {
  for (const char* own : {"FILES.BBS", "FILES.DIL", "FRL.UTL", "FRL.CFG", "FRL.LST", "FRL.LOG"})
    if (upper_word(w) == own) return true;
  return false;
}

// A line naming a backup's name (FILES.BAK, DIL.BAK) names an upload of that name, which would go
// to the bad files before the backup is written; here there is none, so the line is dropped as a
// missing file's.
bool names_a_backup(const std::string& l) {
  if (l.empty() || std::string(">* \t\n").find(l[0]) != std::string::npos) return false;
  const std::string w = upper_word(first_word(l));
  return w == "FILES.BAK" || w == "DIL.BAK";
}

// The source directory's file whose name no DOS name can be.
const char* const foreign_name = "C+D.TXT";

// A line that names a file: not a header, continuation or empty line, a first word that is not
// one of frl's own files and either can be a DOS name of at most 12 characters (a longer one
// names no entry here: the rebuilt list's temporary name, the only such entry during the pass,
// holds the process id) or names the entry of no DOS name (in any case).
bool file_line(const std::string& l) {
  if (l.empty() || std::string(">* \t\n").find(l[0]) != std::string::npos) return false;
  std::string w = first_word(l);
  if (upper_word(w) == foreign_name) return true;
  if (no_dos_name(w) || own_name(w)) return false;
  return w.size() <= 12;
}

bool continuation(const std::string& l) {
  return !l.empty() && (l[0] == ' ' || l[0] == '\t');
}

int pass_mode(input& in) {
  bool moving = in.byte() & 1;
  std::string list = in.rest();
  const fs::path& root = frl::fuzzing::scratch();
  fs::path area = root / "area", outside = root / "OUTSIDE.TXT";
  fs::remove_all(area);
  for (const char* d : {"NEW", "DEST", "BAD", "WORK"}) fs::create_directories(area / d);
  put(outside, "");
  put(area / "NEW" / "A.TXT", "a");
  put(area / "NEW" / "EMPTY.TXT", "");
  fs::create_symlink(outside, area / "NEW" / "LINK.TXT");
  put(area / "NEW" / foreign_name, "c+d");
  put(area / "NEW" / "FILES.BBS", list);

  frl::fuzzing::rig r;
  frl::processor& p = r.p;
  p.config.bbs_mode = 1;
  p.config.move_mode = moving ? 1 : 0;
  p.config.convert_mode = frl::no_type;
  p.config.scan_mode = 0;
  p.config.skip_mode = 0;
  for (auto& id : p.config.id) id[0] = '\0';
  frl::set_field_text(p.config.source_dir, (area / "NEW").string());
  frl::set_field_text(p.config.destin_dir, (area / "DEST").string());
  frl::set_field_text(p.config.bad_dir, (area / "BAD").string());
  frl::set_field_text(p.config.work_dir, (area / "WORK").string());
  p.move_file = p.config.move_mode;
  p.convert_file = p.config.convert_mode;
  p.source_path.assign((area / "NEW").string());
  p.destin_path.assign((area / "DEST").string());
  try {
    p.action();
  } catch (const frl::run_exit&) {
    FUZZ_CHECK(false);
  }

  // The model.
  std::map<std::string, std::string> present = {{"A.TXT", "a"}, {"EMPTY.TXT", ""}};
  std::string rebuilt, destin, bad;
  const std::vector<std::string> lines = reads(list);
  bool empty_listed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (names_a_backup(line)) continue;
    if (!file_line(line)) {
      if (!moving) rebuilt += line;
      continue;
    }
    const std::string original = line;
    std::string more;  // moving, the continuation lines below go with the file line
    while (moving && i + 1 < lines.size() && continuation(lines[i + 1])) more += lines[++i];
    std::size_t n = first_word(line).size();
    for (std::size_t k = 0; k < n; ++k) line[k] = upper(line[k]);
    std::string name = line.substr(0, n);
    if (name == "LINK.TXT" || name == foreign_name) {
      rebuilt += original + more;  // left where it is, with its lines
      continue;
    }
    if (!present.count(name)) continue;  // no such file: a missing file's lines go nowhere
    bool empty = present[name].empty();
    if (!empty) {
      std::size_t end = std::min<std::size_t>(line.find('\n'), 289);
      std::size_t plus = line.substr(0, end).find('+');
      if (plus != std::string::npos && plus + 4 < end && line[plus + 4] == '+')
        line.replace(plus, 5, "     ");
    }
    if (empty)
      bad += line + more;
    else if (moving)
      destin += line + more;
    else
      rebuilt += line;
    // Moving, a delivered file leaves the source; an empty one goes to the bad files.
    if (empty) empty_listed = true;
    if (moving || empty) present.erase(name);
  }

  FUZZ_CHECK(get(outside).empty() && fs::exists(outside));
  FUZZ_CHECK(fs::is_symlink(area / "NEW" / "LINK.TXT"));
  FUZZ_CHECK(get(area / "NEW" / foreign_name) == "c+d");
  FUZZ_CHECK(get(area / "NEW" / "FILES.BAK") == crlf([&] {
               std::string all;
               for (const std::string& l : lines) all += l;
               return all;
             }()));
  FUZZ_CHECK(get(area / "NEW" / "FILES.BBS") == crlf(rebuilt));
  FUZZ_CHECK(get(area / "DEST" / "FILES.BBS") == crlf(destin));
  FUZZ_CHECK(get(area / "BAD" / "FILES.BBS") == crlf(bad));
  FUZZ_CHECK(fs::exists(area / "NEW" / "A.TXT") == present.count("A.TXT") > 0);
  FUZZ_CHECK(fs::exists(area / "NEW" / "EMPTY.TXT") == present.count("EMPTY.TXT") > 0);
  FUZZ_CHECK(fs::exists(area / "BAD" / "EMPTY.TXT") == empty_listed);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(area / "NEW")) names.push_back(e.path().filename());
  // FILES.BBS, FILES.BAK, LINK.TXT, C+D.TXT and those
  FUZZ_CHECK(names.size() == 4 + present.size());
  return 0;
}

int rewrite_mode(input& in) {
  frl::fuzzing::rig r;
  frl::processor& p = r.p;
  p.found = in.byte() % 2 + 1;
  p.readback = in.byte() % 4 == 0 ? 1 : 0;
  p.fil_k = in.byte() % 8 == 0 ? 0 : 1;
  p.convert_file = in.byte() % 11;
  p.original_type = in.byte() % 11;
  p.month = in.u16();
  p.year = in.u16();
  p.o_month = in.byte() % 13;
  p.o_year = in.byte();
  std::string id = in.bytes(in.byte() % 4);
  id = id.substr(0, id.find('\0'));
  if (p.convert_file < frl::archive_types) frl::set_field_text(p.config.id[p.convert_file], id);
  // A line as the pass reads it, of any length, ending in its line end if it has one.
  std::string line = in.bytes(in.byte() % 2 == 0 ? 290 : 1200);
  line = line.substr(0, line.find('\0'));
  if (std::size_t nl = line.find('\n'); nl != std::string::npos) line.resize(nl + 1);
  p.desc.assign(line);
  p.config.bbs_mode = 1;
  p.dil_mode = 0;
  const fs::path& root = frl::fuzzing::scratch();
  fs::create_directories(root / "bad");
  fs::remove(root / "bad" / "FILES.BBS");
  frl::set_field_text(p.config.bad_dir, (root / "bad").string());
  p.destbbs.open((root / "DEST.BBS").string(), "w");

  p.update_desc();
  p.destbbs.close();

  // The name takes the new extension whole; the description keeps its column where the blanks
  // allow and at least one blank before it.
  if (p.found == 1 && p.readback == 0 && p.convert_file < frl::archive_types) {
    std::size_t name_end = std::min(line.find_first_of(" \t\n"), line.size());
    std::size_t dot = line.find('.');
    if (dot < name_end) {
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
  // Only the start of the line can hold the placeholder.
  std::size_t end = std::min({line.find('\n'), line.size(), std::size_t{289}});
  std::size_t plus = line.substr(0, end).find('+');
  if (plus != std::string::npos && plus + 4 < end && line[plus + 4] == '+' && p.readback == 0 &&
      p.fil_k != 0) {
    char date[8];
    // An archive with no usable date inside (month 0) shows the date it arrived with.
    unsigned m = p.month != 0 ? p.month : p.o_month, y = p.month != 0 ? p.year : p.o_year;
    std::snprintf(date, sizeof date, "%02u/%02u", m % 100u, (y + 80u) % 100u);
    line.replace(plus, 5, p.original_type < frl::no_type ? std::string(date) : "     ");
  }
  if (line.empty() || line.back() != '\n') line += '\n';
  if (p.readback == 0) {
    FUZZ_CHECK(get(root / "DEST.BBS") == crlf(line));
    FUZZ_CHECK(!fs::exists(root / "bad" / "FILES.BBS"));
  } else {
    FUZZ_CHECK(get(root / "DEST.BBS").empty());
    FUZZ_CHECK(get(root / "bad" / "FILES.BBS") == crlf(line));
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  return in.byte() % 2 == 0 ? pass_mode(in) : rewrite_mode(in);
}

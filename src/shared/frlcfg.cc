/*
 * Runs the frlcfg command: run answers --help and --version itself and hands other work to show,
 * set or init, whose result becomes the exit status. These reach the configuration through a flat
 * list of field_ref entries, each pairing a name with a pointer into a config_rec or config_ext
 * and the limits for its value. Values leave through shown_value and enter through set_value, with
 * escape_text and unescape_text converting between stored bytes and shown text. Because the
 * entries point into the caller's structures, those must outlive the list. set and init work on
 * structures in memory and call save_config only after every value has been accepted.
 */
#include "shared/frlcfg.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "shared/archiver_set.h"
#include "shared/config_ext_fields.h"
#include "shared/version.h"

namespace frl::frlcfg {

namespace {

// Goes to the error stream when run does not recognise the command line, and to the output stream
// as the head of --help.
const char* const usage_text =
    "Usage: frlcfg show [FILE]\n"
    "       frlcfg set FILE name=value...\n"
    "       frlcfg init FILE DIR\n"
    "       frlcfg --help | --version\n";

// The ranges quoted here repeat by hand the limits given in fields(config_rec&), so a change there
// needs one here. The last line is the heading for the rows run generates from
// config_ext_fields().
const char* const help_head =
    "Shows and sets the fields of a Ferrolith configuration file (FRL.CFG).\n"
    "\n"
    "  show [FILE]             print every field as \"name = value\" (FILE: FRL.CFG)\n"
    "  set FILE name=value...  change fields; a missing FILE is created with the defaults\n"
    "  init FILE DIR           a new FILE for a file area under the host directory DIR:\n"
    "                          DIR/upload, files, bad and work, the log DIR/frl.log, the\n"
    "                          shipped archivers, BBS and move mode, the SCAN adapter's\n"
    "                          scan, no conversion; the directories are made\n"
    "\n"
    "Fields: convert_mode (0-10, 10 no conversion), move_mode, scan_mode, logo_mode,\n"
    "list_mode, bbs_mode, skip_mode (0-1), date_mode (0-2), type_mode (0), skip_sec (0-29),\n"
    "skip_min (0-59), skip_hour (0-23), source_dir, destin_dir, bad_dir, work_dir, logo_dir,\n"
    "log_dir (59 characters), id[0]..id[9] (3), p[0][0]..p[9][2] (79).\n"
    "\n"
    "Settings after the record (range, unit, default):\n";

// Printed after the generated rows; "the first four" relies on the order of the
// config_ext_fields() table.
const char* const help_tail =
    "A limit of 0 is no limit; the first four bound each program frl starts. An upload\n"
    "may unpack unpack_factor times its size plus unpack_extra MiB, never more than the\n"
    "work drive has free (both 0: only the free space bounds it). A switch is 1 on, 0\n"
    "off. A path list holds up to 255 characters, host or DOS paths separated by \";\";\n"
    "a path as many.\n"
    "\n"
    "Text values are shown and given with \\xHH for a byte that is not printable, for a\n"
    "space at either end and for a backslash followed by x; every other character stands\n"
    "for itself. The value is everything after the first \"=\" (after \" = \" when shown).\n"
    "Nothing is written unless every assignment is valid; the file is replaced whole.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read or written, 2 a bad command line,\n"
    "name or value.\n";

// A fixed ASCII range, so the shown form does not vary with the locale; bytes from 0x7f up count
// as unprintable.
bool printable(unsigned char c) {
  return c >= 0x20 && c < 0x7f;
}

// Gives -1 for anything but a hex digit, which unescape_text uses to tell a real escape from a
// plain backslash. Upper case is accepted too, although escape_text writes lower case only.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Which pointer is set tells shown_value and set_value the kind of field. min keeps its default of
// 0, so negative numbers are refused although the storage is signed.
field_ref number(std::string name, std::int16_t& v, long long max) {
  field_ref f;
  f.name = std::move(name);
  f.s16 = &v;
  f.max = max;
  return f;
}

field_ref unsigned_number(std::string name, std::uint16_t& v, long long max) {
  field_ref f;
  f.name = std::move(name);
  f.u16 = &v;
  f.max = max;
  return f;
}

// N is deduced from the array itself, so the capacity follows the record's declaration. It
// includes the terminator: a 60-byte field takes 59 characters.
template <std::size_t N>
field_ref text(std::string name, char (&v)[N]) {
  field_ref f;
  f.name = std::move(name);
  f.text = v;
  f.capacity = N;
  return f;
}

}  // namespace

// The last argument of each number is the highest value set_value accepts; type_mode's 0 leaves 0
// as its only valid value. The order here is the order in which show prints.
std::vector<field_ref> fields(config_rec& c) {
  std::vector<field_ref> r = {
      number("convert_mode", c.convert_mode, 10),
      number("move_mode", c.move_mode, 1),
      number("scan_mode", c.scan_mode, 1),
      number("date_mode", c.date_mode, 2),
      number("logo_mode", c.logo_mode, 1),
      number("type_mode", c.type_mode, 0),
      number("list_mode", c.list_mode, 1),
      number("bbs_mode", c.bbs_mode, 1),
      number("skip_mode", c.skip_mode, 1),
      unsigned_number("skip_sec", c.skip_sec, 29),
      unsigned_number("skip_min", c.skip_min, 59),
      unsigned_number("skip_hour", c.skip_hour, 23),
      text("source_dir", c.source_dir),
      text("destin_dir", c.destin_dir),
      text("bad_dir", c.bad_dir),
      text("work_dir", c.work_dir),
      text("logo_dir", c.logo_dir),
      text("log_dir", c.log_dir),
  };
  // The brackets are part of the name: set compares whole strings and parses no index, so "id[3]"
  // is found and "id[03]" is an unknown field.
  for (int t = 0; t < archive_types; ++t)
    r.push_back(text("id[" + std::to_string(t) + "]", c.id[t]));
  for (int t = 0; t < archive_types; ++t)
    for (int k = 0; k < 3; ++k)
      r.push_back(text("p[" + std::to_string(t) + "][" + std::to_string(k) + "]", c.p[t][k]));
  return r;
}

std::vector<field_ref> fields(config_rec& c, config_ext& x) {
  std::vector<field_ref> r = fields(c);
  // The table drives this list, so a new extension field shows up in show, set and --help through
  // its table entry alone.
  for (const config_ext_field& e : config_ext_fields()) {
    field_ref f;
    f.name = e.name;
    // An entry with a number member is a 32-bit limit with its own minimum; otherwise its paths
    // member selects a text buffer. Both are member pointers, applied to x to reach the storage.
    if (e.number) {
      f.u32 = &(x.*e.number);
      f.min = e.min;
      f.max = e.max;
    } else {
      f.text = x.*e.paths;
      f.capacity = e.capacity;
    }
    r.push_back(std::move(f));
  }
  return r;
}

// Example: the text " C:\x1 " becomes "\x20C:\x5cx1\x20". Both outer spaces and the backslash
// before x are escaped, the rest is copied.
std::string escape_text(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Only the very first and last characters count: of two leading spaces the first becomes \x20
    // and the second stays, since it no longer stands at the edge.
    bool edge_space = c == ' ' && (i == 0 || i + 1 == text.size());
    // A backslash before any other character stays plain, which keeps DOS paths such as C:\BBS
    // readable. One before x is escaped even if no hex digits follow, so unescape_text cannot
    // mistake it for an escape.
    bool looks_escaped = c == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
    if (printable(c) && !edge_space && !looks_escaped) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      // c is unsigned, so the shift gives 0 to 15; a negative char would index outside digits.
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string unescape_text(std::string_view shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // The bound makes sure both digits exist before they are read. A cut or malformed escape falls
    // through and its backslash is copied as itself.
    if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
      int hi = hex_digit(shown[i + 2]), lo = hex_digit(shown[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi << 4 | lo);
        // Together with the loop's own step this passes all four characters: in "\x41b", i goes
        // from 0 to 3 and then to 4, where "b" is copied.
        i += 3;
        continue;
      }
    }
    out += shown[i];
  }
  return out;
}

std::string shown_value(const field_ref& f) {
  if (f.s16) return std::to_string(*f.s16);
  if (f.u16) return std::to_string(*f.u16);
  if (f.u32) return std::to_string(*f.u32);
  return escape_text(field_text(f.text, f.capacity));
}

// Returns nothing on success and a message on failure, so a true result in a condition means an
// error. The field is written only after all checks have passed.
std::optional<std::string> set_value(const field_ref& f, std::string_view value) {
  if (f.text) {
    std::string t = unescape_text(value);
    // A value of "\x00" unescapes to a NUL, which would end the stored text early and lose
    // whatever follows it.
    if (t.find('\0') != std::string::npos) return f.name + ": a text cannot hold a NUL byte";
    // The length is that of the unescaped text, so "\x20" counts as one character and the quoted
    // value can look longer than the number reported.
    if (!set_field_text(f.text, f.capacity, t))
      return f.name + ": \"" + std::string(value) + "\" is " + std::to_string(t.size()) +
             " characters long; the field holds at most " + std::to_string(f.capacity - 1);
    return std::nullopt;
  }
  // Parsed wider than any field, so that a value such as 70000 meets the range check before it is
  // narrowed to 16 bits instead of wrapping into range.
  long long v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  // from_chars stops at the first character that does not fit, so the end test refuses "12x".
  // Leading blanks, a plus sign and numbers too large for long long are refused here as well.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size())
    return f.name + ": \"" + std::string(value) + "\" is not a number";
  if (v < f.min || v > f.max)
    return f.name + ": " + std::string(value) + " is out of range (" + std::to_string(f.min) +
           " to " + std::to_string(f.max) + ")";
  if (f.s16)
    *f.s16 = static_cast<std::int16_t>(v);
  else if (f.u16)
    *f.u16 = static_cast<std::uint16_t>(v);
  else
    *f.u32 = static_cast<std::uint32_t>(v);
  return std::nullopt;
}

namespace {

// Unlike set and init, treats a missing file as an error instead of starting from the defaults.
int show(const std::string& path, std::ostream& out, std::ostream& err) {
  load_result r = load_config(path);
  if (r.status == load_status::missing) {
    err << "frlcfg: " << path << ": configuration file not found\n";
    return status_file;
  }
  if (r.status == load_status::old_format) {
    err << "frlcfg: " << path << ": old 384-byte format, not used by this version\n";
    return status_file;
  }
  for (const field_ref& f : fields(r.config, r.ext))
    out << f.name << " = " << shown_value(f) << '\n';
  return status_ok;
}

// Applies the assignments in order, so a later one for the same field wins. A bad one does not
// stop the loop: every error is reported in one run, and then nothing is written. With no
// assignments at all the file is still saved, which creates a missing one.
int set(const std::string& path, const std::vector<std::string>& assignments, std::ostream& err) {
  load_result r = load_config(path);
  if (r.status == load_status::old_format) {
    err << "frlcfg: " << path << ": old 384-byte format, left unchanged\n";
    return status_file;
  }
  config_rec c = r.config;
  config_ext x = r.ext;
  if (r.status == load_status::missing) {
    c = config_rec{};
    set_defaults(c);
    // The default convert mode names an archive type that no new record defines; frlsetup's
    // first save stores it as no conversion, and so does this.
    c.convert_mode = no_type;
    x = config_ext{};
  }
  // The entries point into c and x, so each set_value below changes exactly what save_config is
  // given.
  std::vector<field_ref> all = fields(c, x);
  bool bad = false;
  for (const std::string& a : assignments) {
    // Only the first "=" separates: "p[0][0]=a=b" gives the value "a=b".
    std::size_t eq = a.find('=');
    std::string name = a.substr(0, eq);
    if (eq == std::string::npos) {
      err << "frlcfg: \"" << a << "\" is not of the form name=value\n";
      bad = true;
      continue;
    }
    const field_ref* f = nullptr;
    for (const field_ref& g : all)
      if (g.name == name) f = &g;
    if (!f) {
      err << "frlcfg: unknown field \"" << name << "\" (frlcfg --help lists them)\n";
      bad = true;
      continue;
    }
    if (auto msg = set_value(*f, std::string_view(a).substr(eq + 1))) {
      err << "frlcfg: " << *msg << '\n';
      bad = true;
    }
  }
  if (bad) {
    err << "frlcfg: " << path << " left unchanged\n";
    return status_usage;
  }
  // A lost owner or group is only a warning: the settings are written by then, so the status stays
  // 0.
  bool owner_kept = true;
  if (!save_config(path, c, x, r.config_ext_kept, &owner_kept)) {
    err << "frlcfg: " << path << ": cannot be written, left unchanged\n";
    return status_file;
  }
  if (!owner_kept)
    err << "frlcfg: " << path << ": written, but its owner and group could not be kept\n";
  return status_ok;
}

// The file holds nothing a sysop set: the defaults, as frlsetup makes a missing file.
bool holds_only_defaults(const load_result& r) {
  // Compares the encoded forms rather than the structures. The extension is encoded with
  // config_ext_kept, so anything that part adds to the encoding also counts as a setting.
  config_rec d{};
  set_defaults(d);
  return r.status == load_status::ok && encode_config(r.config) == encode_config(d) &&
         encode_config_ext(r.ext, r.config_ext_kept) == encode_config_ext(config_ext{});
}

// Makes a host directory and the ones above it that are missing; false when one cannot be made.
bool make_directories(const std::string& dir, std::vector<std::string>& made) {
  // Tries each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" and "/a/b".
  // Starting at 1 avoids an empty name for the leading slash. After a failure, the directories
  // already made remain and are listed in made.
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (platform::directory_reached(part)) continue;
    if (!platform::make_directory(part)) return false;
    made.push_back(part);
  }
  return true;
}

// Refusals that need no change on disk come first: the name, the existing file, the archiver set,
// the path lengths. Then come the directories, FILES.BBS and, last, the configuration.
int init(const std::string& file, std::string dir, std::ostream& out, std::ostream& err) {
  // The area's directory, as a host path: a relative one is taken from the current directory.
  if (dir.empty() || dir.find_first_of(" \t;") != std::string::npos || dir[0] == '-') {
    err << "frlcfg: \"" << dir << "\" is no directory for a file area: give a host directory "
        << "without blanks or \";\" (frlsetup cuts a path at its first blank)\n";
    return status_usage;
  }
  // Made absolute first, then stripped of trailing slashes, so the names appended below get a
  // single slash: "bbs/" under /home becomes "/home/bbs". A lone "/" is kept.
  if (dir[0] != '/') dir = platform::current_directory() + "/" + dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  load_result existing = load_config(file);
  if (existing.status == load_status::old_format ||
      (existing.status == load_status::ok && !holds_only_defaults(existing))) {
    err << "frlcfg: " << file << " exists and holds settings of its own; nothing was written "
        << "(frlcfg set changes its fields)\n";
    return status_file;
  }
  // load_config can report missing for a name that does exist; without this check such a file
  // would be taken for absent and replaced.
  if (existing.status == load_status::missing && platform::name_exists(file)) {
    err << "frlcfg: " << file << " cannot be read; nothing was written\n";
    return status_file;
  }

  config_rec c{};
  set_defaults(c);
  config_ext x{};
  std::vector<field_ref> all = fields(c, x);
  // Takes one "name=value" and stores it in c or x. True means stored; an unknown name, a missing
  // "=" or a refused value gives false.
  auto assign = [&](std::string_view a) {
    const std::size_t eq = a.find('=');
    for (const field_ref& f : all)
      if (eq != std::string_view::npos && f.name == a.substr(0, eq))
        return !set_value(f, a.substr(eq + 1));
    return false;
  };
  // The archiver set, one assignment a line.
  std::string_view set = archiver_set_text;
  // Both min calls serve a last line without a newline. For "a=1\nb=2" the first pass takes 3
  // characters and removes 4; the second finds no newline, takes 3 and removes 3, which ends the
  // loop.
  while (!set.empty()) {
    const std::size_t nl = std::min(set.find('\n'), set.size());
    const std::string_view line = set.substr(0, nl);
    set.remove_prefix(std::min(nl + 1, set.size()));
    if (!line.empty() && line[0] != '#' && !assign(line)) {
      err << "frlcfg: the archiver set's line \"" << line << "\" is not valid\n";
      return status_usage;
    }
  }
  // The order matters: rows 0 to 3 are the directories made below, and the FILES.BBS path and the
  // closing report pick rows by index. The last two rows name files.
  const struct {
    const char* field;
    std::string path;
  } paths[] = {
      {"source_dir", dir + "/upload"}, {"destin_dir", dir + "/files"},
      {"bad_dir", dir + "/bad"},       {"work_dir", dir + "/work"},
      {"log_dir", dir + "/frl.log"},   {"logo_dir", dir + "/logo.txt"},
  };
  // set_value enforces the length. The longest ending is "/logo.txt" with 9 characters, so a
  // directory of 50 characters just fits the 59.
  for (const auto& p : paths) {
    if (!assign(std::string(p.field) + "=" + p.path)) {
      err << "frlcfg: " << p.path << " is longer than the " << p.field
          << " field holds (59 characters): choose a shorter directory\n";
      return status_usage;
    }
  }
  // Assigned after the archiver set, so these values win over any it gives for the same fields.
  for (const char* a : {"bbs_mode=1", "move_mode=1", "scan_mode=1", "convert_mode=10",
                        "logo_mode=0", "list_mode=0", "skip_mode=0", "date_mode=0"})
    assign(a);

  // The directories first: a configuration is written only for an area that is there.
  std::vector<std::string> made;
  for (int i = 0; i < 4; ++i) {
    if (!make_directories(paths[i].path, made)) {
      err << "frlcfg: " << paths[i].path << " cannot be made; nothing was written\n";
      return status_file;
    }
  }
  // The BBS lists an upload in the source's FILES.BBS: without one the first run has no list.
  const std::string list = paths[0].path + "/FILES.BBS";
  const bool list_made = !platform::file_exists(list);
  if (list_made) {
    platform::text_file f;
    // Append mode creates the file when it is absent and would not empty one that appeared since
    // the check.
    if (!f.open(list, "a") || !f.close()) {
      err << "frlcfg: " << list << " cannot be made; nothing was written\n";
      return status_file;
    }
  }
  bool owner_kept = true;
  if (!save_config(file, c, x, {}, &owner_kept)) {
    err << "frlcfg: " << file << ": cannot be written\n";
    return status_file;
  }
  out << "frlcfg: " << file << " written for the file area under " << dir << ":\n"
      << "  uploads    " << paths[0].path << (list_made ? " (with an empty FILES.BBS)" : "")
      << "\n  delivered  " << paths[1].path << "\n  bad files  " << paths[2].path
      << "\n  work       " << paths[3].path << "\n  log        " << paths[4].path << "\n";
  if (!made.empty()) {
    out << "  made";
    for (const std::string& m : made) out << " " << m;
    out << "\n";
  }
  // An empty id marks a type that is not defined, so the report names only those with an id in the
  // finished record.
  std::string types;
  for (int t = 0; t < archive_types; ++t)
    if (c.id[t][0] != '\0') types += " " + field_text(c.id[t]);
  out << "BBS mode, move mode, every level scanned with the SCAN adapter, no conversion;\n"
      << "archive types" << types << ". Check it with: frl -c" << file << " --check\n";
  return status_ok;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && args[0] == "--help") {
    out << usage_text << '\n' << help_head;
    // Columns as wide as the table's longest name and longest range need.
    auto range = [](const config_ext_field& f) {
      if (!f.number) return std::string(f.one_path ? "(path, empty)" : "(path list, empty)");
      return "(" + std::to_string(f.min) + "-" + std::to_string(f.max) + " " + f.unit + ", " +
             default_text(f) + ")";
    };
    // range_col must be final before help_col is computed from it. A longest name of 10 characters
    // gives 2 + 10 + 1 = 13, which leaves at least one blank before the range.
    std::size_t range_col = 0, help_col = 0;
    for (const config_ext_field& f : config_ext_fields())
      range_col = std::max(range_col, 2 + std::string_view(f.name).size() + 1);
    for (const config_ext_field& f : config_ext_fields())
      help_col = std::max(help_col, range_col + range(f).size() + 1);
    for (const config_ext_field& f : config_ext_fields()) {
      std::string what = std::string("  ") + f.name;
      // resize only pads here, since each column is at least as wide as its longest entry.
      what.resize(range_col, ' ');
      what += range(f);
      what.resize(help_col, ' ');
      out << what << f.help << '\n';
    }
    out << help_tail;
    return status_ok;
  }
  if (!args.empty() && args[0] == "--version") {
    out << "frlcfg " << version_text << '\n';
    return status_ok;
  }
  // A known word with the wrong number of arguments matches none of these tests and ends at the
  // usage text with status 2. The size test for set also keeps begin() + 2 within the list.
  if (!args.empty() && args[0] == "show" && args.size() <= 2)
    return show(args.size() == 2 ? args[1] : default_config_file, out, err);
  if (!args.empty() && args[0] == "set" && args.size() >= 2)
    return set(args[1], std::vector<std::string>(args.begin() + 2, args.end()), err);
  if (!args.empty() && args[0] == "init" && args.size() == 3)
    return init(args[1], args[2], out, err);
  err << usage_text;
  return status_usage;
}

}  // namespace frl::frlcfg

/*
 * Turns the fields of a configuration record and its extension block into a flat list of named
 * references, and runs the show, set, help and version commands on that list. Both fields()
 * overloads build the list, shown_value reads through a reference and set_value checks a text and
 * writes through it, so the commands need no code of their own per field. Text values pass through
 * escape_text on the way out and unescape_text on the way in. A set changes copies in memory and
 * calls save_config once, after every assignment has passed. The references point into the
 * caller's record and block, which must outlive the list.
 */
#include "shared/frlcfg.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "shared/config_ext_fields.h"
#include "shared/version.h"

namespace frl::frlcfg {

namespace {

const char* const usage_text =
    "Usage: frlcfg show [FILE]\n"
    "       frlcfg set FILE name=value...\n"
    "       frlcfg --help | --version\n";

// The ranges of the record's fields are typed out here and must be kept in step with fields(). The
// lines for the extension settings are not: run() prints them from their table between this text
// and help_tail.
const char* const help_head =
    "Shows and sets the fields of a Ferrolith configuration file (FRL.CFG).\n"
    "\n"
    "  show [FILE]             print every field as \"name = value\" (FILE: FRL.CFG)\n"
    "  set FILE name=value...  change fields; a missing FILE is created with the defaults\n"
    "\n"
    "Fields: convert_mode (0-10, 10 no conversion), move_mode, scan_mode, logo_mode,\n"
    "list_mode, bbs_mode, skip_mode (0-1), date_mode (0-2), type_mode (0), skip_sec (0-29),\n"
    "skip_min (0-59), skip_hour (0-23), source_dir, destin_dir, bad_dir, work_dir, logo_dir,\n"
    "log_dir (59 characters), id[0]..id[9] (3), p[0][0]..p[9][2] (79).\n"
    "\n"
    "Settings after the record (range, unit, default):\n";

const char* const help_tail =
    "A limit of 0 is no limit; the first four bound each program frl starts. An upload\n"
    "may unpack unpack_factor times its size plus unpack_extra MiB, never more than the\n"
    "work drive has free (both 0: only the free space bounds it). A switch is 1 on, 0\n"
    "off. A path list holds up to 255 characters, host or DOS paths separated by \";\";\n"
    "a path up to 63 characters.\n"
    "\n"
    "Text values are shown and given with \\xHH for a byte that is not printable, for a\n"
    "space at either end and for a backslash followed by x; every other character stands\n"
    "for itself. The value is everything after the first \"=\" (after \" = \" when shown).\n"
    "Nothing is written unless every assignment is valid; the file is replaced whole.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read or written, 2 a bad command line,\n"
    "name or value.\n";

// Plain ASCII whatever the locale, so a byte from 0x80 up is shown escaped.
bool printable(unsigned char c) {
  return c >= 0x20 && c < 0x7f;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Sets one value pointer and leaves the others alone; shown_value and set_value tell the kind of a
// field by which pointer is set.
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

// N comes from the array itself and counts the terminator, so id[0] with its 4 bytes takes 3
// characters.
template <std::size_t N>
field_ref text(std::string name, char (&v)[N]) {
  field_ref f;
  f.name = std::move(name);
  f.text = v;
  f.capacity = N;
  return f;
}

}  // namespace

// The order here is the order show prints, and the names are the ones set accepts.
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
  for (int t = 0; t < archive_types; ++t)
    r.push_back(text("id[" + std::to_string(t) + "]", c.id[t]));
  for (int t = 0; t < archive_types; ++t)
    for (int k = 0; k < 3; ++k)
      r.push_back(text("p[" + std::to_string(t) + "][" + std::to_string(k) + "]", c.p[t][k]));
  return r;
}

// The record's fields come first, then the table's. The table holds member pointers, which are
// bound here to the given x; an entry without a number pointer is a text.
std::vector<field_ref> fields(config_rec& c, config_ext& x) {
  std::vector<field_ref> r = fields(c);
  for (const config_ext_field& e : config_ext_fields()) {
    field_ref f;
    f.name = e.name;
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

// Makes a text that unescape_text turns back into the same bytes.
std::string escape_text(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A space at either end would be lost to the eye in the output, so it becomes \x20; inner
    // spaces stay.
    bool edge_space = c == ' ' && (i == 0 || i + 1 == text.size());
    // Without this a literal backslash and x would be read back as an escape. The text C:\x41 is
    // shown as C:\x5cx41, which unescapes to C:\x41 and not to C:A.
    bool looks_escaped = c == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
    if (printable(c) && !edge_space && !looks_escaped) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string unescape_text(std::string_view shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // An escape needs both digits inside the text; an incomplete or non-hex one, such as \x4 at
    // the end, is kept as it stands.
    if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
      int hi = hex_digit(shown[i + 2]), lo = hex_digit(shown[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi << 4 | lo);
        // Together with the loop's own step this passes the four characters of the escape.
        i += 3;
        continue;
      }
    }
    out += shown[i];
  }
  return out;
}

// Prints what is stored without a range check, so a value from a file that set would refuse is
// still shown.
std::string shown_value(const field_ref& f) {
  if (f.s16) return std::to_string(*f.s16);
  if (f.u16) return std::to_string(*f.u16);
  if (f.u32) return std::to_string(*f.u32);
  return escape_text(field_text(f.text, f.capacity));
}

// Returns nothing on success, else the message; on failure the field keeps its old value.
std::optional<std::string> set_value(const field_ref& f, std::string_view value) {
  if (f.text) {
    std::string t = unescape_text(value);
    // An escape \x00 can bring one in, and it would end the stored text early.
    if (t.find('\0') != std::string::npos) return f.name + ": a text cannot hold a NUL byte";
    // The length is checked after unescaping, so \x20 counts as one character.
    if (!set_field_text(f.text, f.capacity, t))
      return f.name + ": \"" + std::string(value) + "\" is " + std::to_string(t.size()) +
             " characters long; the field holds at most " + std::to_string(f.capacity - 1);
    return std::nullopt;
  }
  long long v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  // The end check refuses trailing characters, as in 12abc. A number too large for long long also
  // ends up here, through ec.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size())
    return f.name + ": \"" + std::string(value) + "\" is not a number";
  // Must come before the casts below, which would otherwise wrap a large value into a wrong one.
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
  std::vector<field_ref> all = fields(c, x);
  // A bad assignment does not stop the loop, so one run reports every mistake.
  bool bad = false;
  for (const std::string& a : assignments) {
    // The first = splits the argument, so a command line may hold more of them: p[0][0]=a=b stores
    // a=b.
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
  // Earlier valid assignments have already changed c and x, but those are copies and are dropped
  // here.
  if (bad) {
    err << "frlcfg: " << path << " left unchanged\n";
    return status_usage;
  }
  bool owner_kept = true;
  // Passing the kept bytes on preserves extension fields that this version does not know.
  if (!save_config(path, c, x, r.config_ext_kept, &owner_kept)) {
    err << "frlcfg: " << path << ": cannot be written, left unchanged\n";
    return status_file;
  }
  // Only a warning: the settings are saved, so the status is still success.
  if (!owner_kept)
    err << "frlcfg: " << path << ": written, but its owner and group could not be kept\n";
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
    // Two passes, because help_col builds on the final range_col. The padding below never cuts a
    // text, since each width is the longest entry plus one space.
    std::size_t range_col = 0, help_col = 0;
    for (const config_ext_field& f : config_ext_fields())
      range_col = std::max(range_col, 2 + std::string_view(f.name).size() + 1);
    for (const config_ext_field& f : config_ext_fields())
      help_col = std::max(help_col, range_col + range(f).size() + 1);
    for (const config_ext_field& f : config_ext_fields()) {
      std::string what = std::string("  ") + f.name;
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
  if (!args.empty() && args[0] == "show" && args.size() <= 2)
    return show(args.size() == 2 ? args[1] : default_config_file, out, err);
  // With no assignments the file is still loaded and saved, which creates a missing one with the
  // defaults.
  if (!args.empty() && args[0] == "set" && args.size() >= 2)
    return set(args[1], std::vector<std::string>(args.begin() + 2, args.end()), err);
  err << usage_text;
  return status_usage;
}

}  // namespace frl::frlcfg

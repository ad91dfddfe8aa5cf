// frlcfg: shows and sets the fields of a configuration file from scripts.
//
//   frlcfg show [FILE]               every field as "name = value", FILE defaults to FRL.CFG
//   frlcfg set FILE name=value...    changes fields; a missing FILE is created with the defaults
//   frlcfg init FILE DIR             a first configuration for a Linux file area under DIR
//
// Texts are shown so that feeding each shown value back to "set" restores the field exactly
// (escape_text / unescape_text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/config_ext.h"
#include "shared/config_rec.h"

namespace frl::frlcfg {

// Exit statuses.
inline constexpr int status_ok = 0;
inline constexpr int status_file = 1;   // the file cannot be read (missing, old format) or written
inline constexpr int status_usage = 2;  // a bad command line, name or value: nothing was changed

// One field of a record or of the extension block, under the name frlcfg shows it by.
struct field_ref {
  std::string name;
  std::int16_t* s16 = nullptr;   // a mode
  std::uint16_t* u16 = nullptr;  // a part of the marker time
  std::uint32_t* u32 = nullptr;  // a limit of the extension block
  char* text = nullptr;          // a text field of `capacity` bytes (terminator included)
  std::size_t capacity = 0;
  long long min = 0, max = 0;  // accepted range of a number
};

// Every field of c, in file order.
std::vector<field_ref> fields(config_rec& c);
// Every field of c, then every field of the extension block x, in file order.
std::vector<field_ref> fields(config_rec& c, config_ext& x);

// The shown form of a text: printable ASCII as it is; every other byte, a space at either end,
// and a backslash followed by "x" as \xHH (two lower-case hex digits).
std::string escape_text(std::string_view text);
// The reverse: \x followed by two hex digits is that byte; any other backslash is itself.
std::string unescape_text(std::string_view shown);

// The shown value of a field.
std::string shown_value(const field_ref& f);
// Stores a value given on the command line; an error message (field unchanged) when it does not
// fit the field.
std::optional<std::string> set_value(const field_ref& f, std::string_view value);

// The whole program: args without the program's own name.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace frl::frlcfg

// The settings of the extension block as the programs present them: the name frlcfg shows and
// sets, the member it lives in, its range, unit, label on frlsetup's limits screen and one help
// line. frlcfg, frlsetup and the documentation's test all read this one table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shared/config_ext.h"

namespace frl {

struct config_ext_field {
  const char* name;                           // as frlcfg knows it
  std::uint32_t config_ext::*number;          // a number field, or nullptr
  char (config_ext::*paths)[ext_paths_size];  // a path list field, or nullptr
  std::uint32_t min, max;                     // accepted range of a number
  const char* unit;                           // of a number; "" for a path list
  const char* label;                          // on the limits screen
  const char* help;                           // one line, at most 35 characters
  // Of a path field: the characters it takes, terminator included (at most ext_paths_size).
  std::size_t capacity;
  // Of a path field: true when it holds one path, not a list separated by ";". The limits screen
  // shows one path on one line, scrolling; a list over as many lines as its characters need.
  bool one_path;
  // Of a path field: a value for the limits screen to show beside the label.
  const char* example;
};

// Every field, in the block's order.
std::span<const config_ext_field> config_ext_fields();

// The default value as frlcfg shows it ("600", "" for an empty path list).
std::string default_text(const config_ext_field& f);

}  // namespace frl

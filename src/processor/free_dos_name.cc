/*
 * Tries candidate names in a fixed order and returns the first that the caller's taken refuses;
 * nothing is created or reserved here.
 */
#include "processor/free_dos_name.h"

#include <cstdio>

namespace frl {

std::optional<std::string> free_dos_name(std::string_view name,
                                         const std::function<bool(std::string_view)>& taken) {
  if (!taken(name)) return std::string(name);
  const std::size_t dot = name.find('.');
  const std::string base(name.substr(0, dot));
  const std::string ext = dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  const std::string base8 = base.substr(0, 8);
  char number[16];
  for (int n = 1; n <= 999; ++n) {
    // From 100 on the letter is left out, as Z100 would make an extension of four characters.
    if (n < 100 && !ext.empty())
      std::snprintf(number, sizeof number, "%c%02d", ext[0], n);
    else
      std::snprintf(number, sizeof number, "%03d", n);
    const std::string candidate = base8 + "." + number;
    if (!taken(candidate)) return candidate;
  }
  const std::string dotted_ext = ext.empty() ? "" : "." + ext.substr(0, 3);
  // ~9999999 fills all 8 characters, so 8 - tail.size() never drops below zero. ABCDEFGH.ZIP at k
  // = 10 gives ABCDE~10.ZIP.
  for (long k = 1; k <= 9999999; ++k) {
    const std::string tail = "~" + std::to_string(k);
    const std::string candidate = base.substr(0, 8 - tail.size()) + tail + dotted_ext;
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace frl

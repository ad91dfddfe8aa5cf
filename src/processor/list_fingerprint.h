// What a description list was when a pass began, without holding it: its size and the SHA-256 of
// its bytes. At the end of the pass the list as it is then is read once, against it: unchanged,
// grown at its end only (the bytes added are given back), or changed otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frl {

struct list_fingerprint {
  std::uint64_t size = 0;
  std::string digest;
};

// The fingerprint of the file now; nullopt when it cannot be read.
std::optional<list_fingerprint> fingerprint_of_list(std::string_view configured);

struct list_change {
  enum class kind { unchanged, grown, changed } what = kind::changed;
  std::string added;  // grown: the bytes after what the fingerprint covers
};

// The file against a fingerprint taken earlier; nullopt when it cannot be read.
std::optional<list_change> compare_list(std::string_view configured, const list_fingerprint& was);

}  // namespace frl

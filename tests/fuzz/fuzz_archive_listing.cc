// Arbitrary bytes through the in-process archive listing, as each format's reader: the first byte
// picks the format (ZIP, 7Z, LZH, and ARJ and ARC, which are never read here), the rest is the
// archive. Every listing must keep to its limits (entries, name length, time) and name only
// regular members by a non-empty relative name without a leading "./"; a format not read here
// gives no listing.
#include <chrono>
#include <cstdint>
#include <string>

#include "fuzz_rig.h"
#include "platform/archive_listing.h"

// libarchive asks malloc for what a header declares (a 7Z property of 4 GB, say) and gives up
// on the null it gets back; the sanitizer's allocator gives that null too, instead of ending the
// process, as the C library's does.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  frl::fuzzing::input in(data, size);
  static const char* const formats[] = {"ZIP", "7Z", "LZH", "ARJ", "ARC"};
  const std::string format = formats[in.byte() % 5];
  const std::string bytes = in.rest();
  frl::platform::listing_limits limits;
  limits.entries = 64;
  limits.name_bytes = 128;
  limits.read_bytes = 1 << 20;
  limits.time = std::chrono::milliseconds(500);

  const auto started = std::chrono::steady_clock::now();
  auto listed = frl::platform::list_archive_bytes(bytes, format, limits);
  const auto took = std::chrono::steady_clock::now() - started;
  // The time is checked between reads: one header's decoding may run past it, not far.
  FUZZ_CHECK(took < limits.time + std::chrono::seconds(5));
  if (!frl::platform::lists_format(format)) FUZZ_CHECK(!listed);
  if (!listed) return 0;
  FUZZ_CHECK(listed->size() <= limits.entries);
  for (const frl::platform::tree_file& m : *listed) {
    FUZZ_CHECK(!m.name.empty() && m.name.size() <= limits.name_bytes);
    FUZZ_CHECK(!m.name.starts_with("./") && !m.name.ends_with('/'));
  }
  return 0;
}

// The walk of an archive's headers over arbitrary bytes, as a hostile upload brings them: the
// first byte picks the format (ZIP, ARJ, LZH, 7Z, ARC). Whatever the bytes, the verdict stays
// within the file: a whole archive ends inside it with only padding after it, and bytes outside
// an archive are some of the file's own; and the same bytes with padding appended are found whole
// when they were whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_rig.h"
#include "processor/archive_extent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string_view formats[] = {"ZIP", "ARJ", "LZH", "7Z", "ARC"};
  const std::string_view format = formats[data[0] % 5];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  frl::bytes_source src(bytes);
  const frl::archive_extent e = frl::extent_of(format, src);
  using v = frl::archive_extent::verdict;
  if (e.what == v::whole) {
    FUZZ_CHECK(e.end <= bytes.size());
    for (std::size_t i = e.end; i < bytes.size(); ++i)
      FUZZ_CHECK(bytes[i] == '\0' || bytes[i] == '\x1a');
    const std::string padded = bytes + std::string(7, '\x1a');
    frl::bytes_source more(padded);
    const frl::archive_extent p = frl::extent_of(format, more);
    FUZZ_CHECK(p.what == v::whole);
  } else if (e.what == v::outside) {
    FUZZ_CHECK(e.bytes > 0);
    FUZZ_CHECK(e.at < bytes.size());
    FUZZ_CHECK(e.bytes <= bytes.size() - e.at);
    FUZZ_CHECK(!frl::outside_words(e, format).empty());
  }
  return 0;
}

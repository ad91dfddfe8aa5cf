// FRL.CFG from arbitrary bytes: decoding, the saving normalisation and encoding must hold for any
// file, and a decoded record must survive a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shared/config_rec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  frl::config_rec c = frl::decode_config(data, size);
  frl::config_bytes once = frl::encode_config(c);
  frl::config_bytes twice = frl::encode_config(frl::decode_config(once.data(), once.size()));
  if (once != twice) std::abort();
  frl::format_strings(c);
  frl::config_bytes saved = frl::encode_config(c);
  if (frl::encode_config(frl::decode_config(saved.data(), saved.size())) != saved) std::abort();
  return 0;
}

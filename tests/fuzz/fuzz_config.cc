// FRL.CFG from arbitrary bytes: decoding, the saving normalisation and encoding must hold for any
// file, and a decoded record and extension block must survive a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shared/config_ext.h"
#include "shared/config_rec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  frl::config_rec c = frl::decode_config(data, size);
  frl::config_bytes once = frl::encode_config(c);
  frl::config_bytes twice = frl::encode_config(frl::decode_config(once.data(), once.size()));
  if (once != twice) std::abort();
  frl::format_strings(c);
  frl::config_bytes saved = frl::encode_config(c);
  if (frl::encode_config(frl::decode_config(saved.data(), saved.size())) != saved) std::abort();

  // Whatever follows the record (all of the input when it is shorter: a block on its own).
  const std::uint8_t* tail = size > frl::config_size ? data + frl::config_size : data;
  std::size_t tail_size = size > frl::config_size ? size - frl::config_size : size;
  // An exact copy, so that a read past the given bytes leaves the allocation.
  std::vector<unsigned char> in(tail, tail + tail_size);
  std::vector<unsigned char> kept;
  frl::config_ext x = frl::decode_config_ext(in.data(), in.size(), &kept);
  if (kept.size() > tail_size) std::abort();
  std::vector<unsigned char> block = frl::encode_config_ext(x, kept);
  std::vector<unsigned char> kept_again;
  frl::config_ext y = frl::decode_config_ext(block.data(), block.size(), &kept_again);
  if (kept_again != kept || frl::encode_config_ext(y, kept_again) != block) std::abort();
  return 0;
}

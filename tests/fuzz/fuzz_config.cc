// FRL.CFG from arbitrary bytes: decoding, the saving normalisation and encoding must hold for any
// file, and a decoded record and extension block must survive a save and a reload unchanged.
//
// An input that begins with the extension block's signature is a block after a default record
// (so that the block's every field, and bytes of later fields, fit in an input); any other input
// is the whole file. The file is also loaded from the disk as the programs load it, and every
// field is shown and set back as frlcfg does: the value shown restores the field exactly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_rig.h"
#include "shared/config_ext.h"
#include "shared/config_rec.h"
#include "shared/frlcfg.h"

namespace {

std::vector<unsigned char> block_of(const frl::config_ext& x,
                                    const std::vector<unsigned char>& kept) {
  return frl::encode_config_ext(x, kept);
}

// A value frlcfg could have set: a number in its range, a text no longer than the field takes.
// (A file another program wrote may hold more: a one-path field of the block keeps 255
// characters, of which frlcfg takes 63.)
bool settable(const frl::frlcfg::field_ref& f) {
  if (f.text) return frl::field_text(f.text, f.capacity).size() < f.capacity;
  long long v = f.s16 ? *f.s16 : f.u16 ? *f.u16 : static_cast<long long>(*f.u32);
  return v >= f.min && v <= f.max;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace frl;
  std::vector<unsigned char> file;
  file.reserve(config_size + size);  // never a null pointer, also for an empty input
  if (size >= 4 && std::memcmp(data, config_ext_signature, 4) == 0) {
    config_rec d{};
    set_defaults(d);
    config_bytes b = encode_config(d);
    file.assign(b.begin(), b.end());
  }
  file.insert(file.end(), data, data + size);

  config_rec c = decode_config(file.data(), file.size());
  config_bytes once = encode_config(c);
  config_bytes twice = encode_config(decode_config(once.data(), once.size()));
  FUZZ_CHECK(once == twice);
  format_strings(c);
  config_bytes saved = encode_config(c);
  FUZZ_CHECK(encode_config(decode_config(saved.data(), saved.size())) == saved);

  // Whatever follows the record (all of the input when it is shorter: a block on its own).
  const bool whole = file.size() > config_size;
  // An exact copy, so that a read past the given bytes leaves the allocation.
  std::vector<unsigned char> in(whole ? file.begin() + config_size : file.begin(), file.end());
  in.reserve(1);
  std::vector<unsigned char> kept;
  config_ext x = decode_config_ext(in.data(), in.size(), &kept);
  FUZZ_CHECK(kept.size() <= in.size());
  std::vector<unsigned char> block = block_of(x, kept);
  std::vector<unsigned char> kept_again;
  config_ext y = decode_config_ext(block.data(), block.size(), &kept_again);
  FUZZ_CHECK(kept_again == kept && block_of(y, kept_again) == block);
  for (const char* list : {x.read_paths, x.write_paths, x.dupe_areas})
    for (const std::string& entry : split_paths(list)) {
      FUZZ_CHECK(!entry.empty() && entry.find(';') == std::string::npos);
      FUZZ_CHECK(entry.front() != ' ' && entry.front() != '\t');
      FUZZ_CHECK(entry.back() != ' ' && entry.back() != '\t');
    }

  // Read from the disk as frl, frlcfg and frlsetup read it: the same record and block.
  const std::string path = (fuzzing::scratch() / "FRL.CFG").string();
  fuzzing::put(path, std::string(file.begin(), file.end()));
  load_result r = load_config(path);
  if (file.size() == old_config_size) {
    FUZZ_CHECK(r.status == load_status::old_format);
    return 0;
  }
  FUZZ_CHECK(r.status == load_status::ok);
  FUZZ_CHECK(encode_config(r.config) == once);
  const std::vector<unsigned char> loaded_block =
      whole ? block : block_of(config_ext{}, {});  // a record alone: the defaults
  FUZZ_CHECK(block_of(r.ext, r.config_ext_kept) == loaded_block);

  // Every field as frlcfg shows it, set back from what it shows: the same shown value.
  for (const frlcfg::field_ref& f : frlcfg::fields(r.config, r.ext)) {
    const std::string shown = frlcfg::shown_value(f);
    if (!settable(f)) continue;
    if (std::optional<std::string> refused = frlcfg::set_value(f, shown)) {
      std::fprintf(stderr, "%s refused what it shows, \"%s\": %s\n", f.name.c_str(), shown.c_str(),
                   refused->c_str());
      FUZZ_CHECK(!refused);
    }
    FUZZ_CHECK(frlcfg::shown_value(f) == shown);
  }
  return 0;
}

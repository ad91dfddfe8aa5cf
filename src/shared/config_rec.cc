#include "shared/config_rec.h"

namespace frl {
config_bytes encode_config(const config_rec&) { return {}; }
config_rec decode_config(const unsigned char*, std::size_t) { return {}; }
void set_defaults(config_rec&) {}
void strip_eline(char*, std::size_t) {}
void format_strings(config_rec&) {}
std::string field_text(const char*, std::size_t) { return {}; }
bool set_field_text(char*, std::size_t, std::string_view) { return false; }
load_result load_config(std::string_view) { return {}; }
bool save_config(std::string_view, const config_rec&) { return false; }
}  // namespace frl

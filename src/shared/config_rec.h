// The configuration record shared by frl, frlsetup and frlcfg, and its file FRL.CFG.
//
// The file holds the record's 2824 bytes, then the extension block (config_ext.h) with the
// settings the record has no room for. Both are read and written field by field in little-endian
// order, so the in-memory layout of config_rec never leaks into the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/config_ext.h"

namespace frl {

inline constexpr std::size_t config_size = 2824;
// Size of the earlier format, which ended after log_dir; it is refused by every program.
inline constexpr std::size_t old_config_size = 384;
inline constexpr int archive_types = 10;  // entries of the archive-type table
inline constexpr int no_type = 10;        // "not an archive" / "no conversion"
// The configuration file of frl, frlsetup and frlcfg when none is named, in the current directory.
// All three look it up by the one rule of every configured path (an exact-case match wins, else
// the first case-blind match in byte order), so with frl.cfg and FRL.CFG both there they all take
// FRL.CFG; a new one is made as written.
inline constexpr const char* default_config_file = "FRL.CFG";

struct config_rec {
  int16_t convert_mode = 0;
  int16_t move_mode = 0;
  int16_t scan_mode = 0;
  int16_t date_mode = 0;
  int16_t logo_mode = 0;
  int16_t type_mode = 0;
  int16_t list_mode = 0;
  int16_t bbs_mode = 0;
  int16_t skip_mode = 0;
  uint16_t skip_sec = 0;
  uint16_t skip_min = 0;
  uint16_t skip_hour = 0;
  char source_dir[60] = {};
  char destin_dir[60] = {};
  char bad_dir[60] = {};
  char work_dir[60] = {};
  char logo_dir[60] = {};
  char log_dir[60] = {};
  char id[10][4] = {};
  char p[10][3][80] = {};
};

// Field offsets in the file: the 2824-byte record, laid out field after field with no padding.
namespace config_offset {
inline constexpr std::size_t convert_mode = 0, move_mode = 2, scan_mode = 4, date_mode = 6,
                             logo_mode = 8, type_mode = 10, list_mode = 12, bbs_mode = 14,
                             skip_mode = 16, skip_sec = 18, skip_min = 20, skip_hour = 22,
                             source_dir = 24, destin_dir = 84, bad_dir = 144, work_dir = 204,
                             logo_dir = 264, log_dir = 324, id = 384, p = 424;
}

using config_bytes = std::array<unsigned char, config_size>;

// Record <-> file bytes. decode_config takes as many bytes as it is given (a shorter file fills
// the record as far as it reaches; the rest stays zero) and ignores bytes after the first 2824.
config_bytes encode_config(const config_rec& c);
config_rec decode_config(const unsigned char* bytes, std::size_t n);

// Fills a zero record with the defaults.
void set_defaults(config_rec& c);

// Cuts a text at its first space, newline or NUL (the path fields can hold no space).
void strip_eline(char* text, std::size_t capacity);
// The saving normalisation: strip_eline on the six path fields, then one trailing backslash off
// source_dir, destin_dir, bad_dir and work_dir. logo_dir and log_dir name files and keep theirs.
void format_strings(config_rec& c);

// Text of a NUL-terminated field held in an array of the given size (never reads past it).
std::string field_text(const char* field, std::size_t capacity);
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return field_text(field, N);
}
// Stores text into a field, NUL-padded; false (field unchanged) when it does not fit.
bool set_field_text(char* field, std::size_t capacity, std::string_view text);
template <std::size_t N>
bool set_field_text(char (&field)[N], std::string_view text) {
  return set_field_text(field, N, text);
}

// Loading, as both programs do it.
enum class load_status { ok, missing, old_format };
struct load_result {
  load_status status = load_status::missing;
  config_rec config{};
  // The extension block (defaults for what the file lacks), and the bytes of its fields that
  // this version does not know, to be written back unchanged.
  config_ext ext{};
  std::vector<unsigned char> config_ext_kept;
  std::int64_t file_size = 0;
};
// path is a configured path (DOS or native form), resolved by the platform layer.
load_result load_config(std::string_view path);

// Writes the record and the extension block after it (with the kept bytes of later fields),
// replacing whatever the file held. The write goes to a temporary file in the same directory that
// is renamed over the old one, so a failure never leaves a half-written file behind; it takes the
// old file's owner, group and mode (*owner_kept false when the owner or group could not be kept).
// A file with further hard links, or one in a directory where no new file can be made, is written
// in place instead. Returns false on any failure (the file untouched, unless an in-place write
// failed part way). A caller that saves what it loaded passes the loaded block and kept bytes on,
// so that no setting is lost.
bool save_config(std::string_view path, const config_rec& c, const config_ext& ext = {},
                 const std::vector<unsigned char>& kept = {}, bool* owner_kept = nullptr);

}  // namespace frl

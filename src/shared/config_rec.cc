#include "shared/config_rec.h"

#include <cstring>
#include <type_traits>

#include "platform/file.h"
#include "platform/file_system.h"

namespace frl {

namespace {

// Walks the record's fields in file order, so encoding and decoding can never disagree about an
// offset. f(offset, field) is called for each int16/uint16 and each text array.
template <typename Rec, typename Int, typename Text>
void each_field(Rec& c, Int&& on_int, Text&& on_text) {
  on_int(config_offset::convert_mode, c.convert_mode);
  on_int(config_offset::move_mode, c.move_mode);
  on_int(config_offset::scan_mode, c.scan_mode);
  on_int(config_offset::date_mode, c.date_mode);
  on_int(config_offset::logo_mode, c.logo_mode);
  on_int(config_offset::type_mode, c.type_mode);
  on_int(config_offset::list_mode, c.list_mode);
  on_int(config_offset::bbs_mode, c.bbs_mode);
  on_int(config_offset::skip_mode, c.skip_mode);
  on_int(config_offset::skip_sec, c.skip_sec);
  on_int(config_offset::skip_min, c.skip_min);
  on_int(config_offset::skip_hour, c.skip_hour);
  on_text(config_offset::source_dir, c.source_dir, sizeof c.source_dir);
  on_text(config_offset::destin_dir, c.destin_dir, sizeof c.destin_dir);
  on_text(config_offset::bad_dir, c.bad_dir, sizeof c.bad_dir);
  on_text(config_offset::work_dir, c.work_dir, sizeof c.work_dir);
  on_text(config_offset::logo_dir, c.logo_dir, sizeof c.logo_dir);
  on_text(config_offset::log_dir, c.log_dir, sizeof c.log_dir);
  for (int t = 0; t < archive_types; ++t)
    on_text(config_offset::id + t * sizeof c.id[0], c.id[t], sizeof c.id[0]);
  for (int t = 0; t < archive_types; ++t)
    for (int k = 0; k < 3; ++k)
      on_text(config_offset::p + (t * 3 + k) * sizeof c.p[0][0], c.p[t][k], sizeof c.p[0][0]);
}

void copy_text(char* to, const char* from, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && from[n] != '\0') {
    to[n] = from[n];
    ++n;
  }
  while (n < capacity) to[n++] = '\0';
}

bool is_directory_field(const config_rec& c, const char* field) {
  return field == c.source_dir || field == c.destin_dir || field == c.bad_dir ||
         field == c.work_dir;
}

}  // namespace

config_bytes encode_config(const config_rec& c) {
  config_bytes b{};
  each_field(
      c,
      [&](std::size_t off, auto v) {
        auto u = static_cast<std::uint16_t>(v);
        b[off] = static_cast<unsigned char>(u & 0xff);
        b[off + 1] = static_cast<unsigned char>(u >> 8);
      },
      [&](std::size_t off, const char* text, std::size_t n) { std::memcpy(&b[off], text, n); });
  return b;
}

config_rec decode_config(const unsigned char* bytes, std::size_t n) {
  // A shorter file fills the record as far as it reaches; the rest stays zero.
  config_bytes b{};
  std::memcpy(b.data(), bytes, n < config_size ? n : config_size);
  config_rec c{};
  each_field(
      c,
      [&](std::size_t off, auto& v) {
        auto u = static_cast<std::uint16_t>(b[off] | b[off + 1] << 8);
        v = static_cast<std::remove_reference_t<decltype(v)>>(u);
      },
      [&](std::size_t off, char* text, std::size_t len) {
        std::memcpy(text, &b[off], len);
        // Every text ends inside its own array, so no reader can run on into the next field.
        text[len - 1] = '\0';
      });
  return c;
}

void set_defaults(config_rec& c) {
  c.convert_mode = 5;
  c.move_mode = c.scan_mode = c.date_mode = c.logo_mode = c.type_mode = 0;
  c.list_mode = c.bbs_mode = c.skip_mode = 0;
  c.skip_sec = c.skip_min = c.skip_hour = 1;
  for (char* f : {c.source_dir, c.destin_dir, c.bad_dir, c.work_dir, c.logo_dir})
    copy_text(f, "C:\\", 60);
  copy_text(c.log_dir, "C:\\frl.log", sizeof c.log_dir);
}

void strip_eline(char* text, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t i = 0;
  while (i + 1 < capacity && text[i] != '\0' && text[i] != ' ' && text[i] != '\n') ++i;
  text[i] = '\0';
}

void format_strings(config_rec& c) {
  for (char* f : {c.source_dir, c.destin_dir, c.bad_dir, c.work_dir, c.logo_dir, c.log_dir}) {
    // Through a scratch line, as the editor does: the bytes after the cut become zero.
    char eline[60];
    copy_text(eline, f, sizeof eline);
    strip_eline(eline, sizeof eline);
    copy_text(f, eline, sizeof eline);
    if (is_directory_field(c, f)) {
      std::size_t n = std::strlen(f);
      if (n > 0 && f[n - 1] == '\\') f[n - 1] = '\0';
    }
  }
}

std::string field_text(const char* field, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && field[n] != '\0') ++n;
  return std::string(field, n);
}

bool set_field_text(char* field, std::size_t capacity, std::string_view text) {
  // The terminator needs room, and a NUL inside the text could not be read back.
  if (text.size() >= capacity || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(field, text.data(), text.size());
  std::memset(field + text.size(), 0, capacity - text.size());
  return true;
}

load_result load_config(std::string_view path) {
  load_result r;
  platform::binary_file f;
  if (!f.open(path, "rb")) return r;
  r.file_size = f.size();
  if (r.file_size == static_cast<std::int64_t>(old_config_size)) {
    r.status = load_status::old_format;
    return r;
  }
  config_bytes b{};
  std::size_t n = f.read(b.data(), b.size());
  r.config = decode_config(b.data(), n);
  if (n == config_size) {
    std::vector<unsigned char> rest;
    unsigned char buf[4096];
    std::size_t got;
    while ((got = f.read(buf, sizeof buf)) > 0) rest.insert(rest.end(), buf, buf + got);
    r.ext = decode_config_ext(rest.data(), rest.size(), &r.config_ext_kept);
  }
  r.status = load_status::ok;
  return r;
}

namespace {

// Writes the bytes over the file's own, cutting off what it held beyond them: the file stays the
// same file, with its links, owner and mode.
bool save_in_place(std::string_view path, const config_bytes& b,
                   const std::vector<unsigned char>& block) {
  platform::binary_file out;
  if (!out.open(path, "r+b")) return false;
  bool ok = out.write(b.data(), b.size()) == b.size() &&
            out.write(block.data(), block.size()) == block.size() && out.flush() &&
            out.truncate(static_cast<std::int64_t>(b.size() + block.size())) && out.sync();
  return out.close() && ok;
}

}  // namespace

bool save_config(std::string_view path, const config_rec& c, const config_ext& ext,
                 const std::vector<unsigned char>& kept, bool* owner_kept) {
  if (owner_kept) *owner_kept = true;
  config_bytes b = encode_config(c);
  std::vector<unsigned char> block = encode_config_ext(ext, kept);
  // A file with further hard links would be split from them by a new file renamed over it.
  if (platform::has_other_links(path)) return save_in_place(path, b, block);
  std::string temp = std::string(path) + ".new";
  {
    platform::binary_file out;
    if (!out.open(temp, "wb")) {
      // A directory that takes no new file, holding a file that may be written: written in
      // place, as the record always was, rather than losing a session's edits.
      return platform::file_exists(path) && save_in_place(path, b, block);
    }
    bool ok = out.write(b.data(), b.size()) == b.size() &&
              out.write(block.data(), block.size()) == block.size() && out.sync();
    if (!out.close() || !ok) {
      platform::remove_file(temp);
      return false;
    }
  }
  if (!platform::replace_keeping_owner(temp, path, owner_kept)) {
    platform::remove_file(temp);
    return false;
  }
  return true;
}

}  // namespace frl

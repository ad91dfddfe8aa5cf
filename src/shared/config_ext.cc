#include "shared/config_ext.h"

#include <cassert>
#include <cstring>
#include <limits>

namespace frl {

namespace {

// Signature, version and length come before the fields.
constexpr std::size_t head_size = 4 + 2 + 4;

// Walks the fields in file order, so that encoding and decoding agree about every offset.
// on_number(offset, field) for each uint32, on_paths(offset, field) for each path list; offsets
// count from the first field byte.
template <typename Ext, typename Number, typename Paths>
void each_field(Ext& x, Number&& on_number, Paths&& on_paths) {
  std::size_t off = 0;
  for (auto* v : {&x.time_limit, &x.cpu_limit, &x.file_limit, &x.process_limit, &x.unpack_factor,
                  &x.unpack_extra, &x.archive_limit}) {
    on_number(off, *v);
    off += 4;
  }
  on_paths(off, x.read_paths);
  off += ext_paths_size;
  on_paths(off, x.write_paths);
  off += ext_paths_size;
  on_number(off, x.settle_time);
  off += 4;
  on_paths(off, x.report_file);
  off += ext_paths_size;
  for (auto* v :
       {&x.workers, &x.diz_mode, &x.diz_lines, &x.dupe_check, &x.type_by_content, &x.unlisted}) {
    on_number(off, *v);
    off += 4;
  }
  on_paths(off, x.dupe_areas);
  off += ext_paths_size;
  on_paths(off, x.dupe_db);
  off += ext_paths_size;
  on_paths(off, x.scan_socket);
  off += ext_paths_size;
  for (auto* v : {&x.quiet, &x.log_times}) {
    on_number(off, *v);
    off += 4;
  }
  on_paths(off, x.run_as);
  off += ext_paths_size;
  on_paths(off, x.pass_env);
  off += ext_paths_size;
  on_number(off, x.output_limit);
  off += 4;
  assert(off == config_ext_field_bytes);
}

void put_u32(unsigned char* to, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get_u32(const unsigned char* from) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(from[i]) << (8 * i);
  return v;
}

}  // namespace

std::vector<unsigned char> encode_config_ext(const config_ext& x,
                                             const std::vector<unsigned char>& kept) {
  const std::size_t known = config_ext_field_bytes;
  // A length that does not fit its field could not be read back; such bytes are not kept.
  const bool keep = kept.size() <= std::numeric_limits<std::uint32_t>::max() - known;
  const std::size_t length = known + (keep ? kept.size() : 0);
  std::vector<unsigned char> b(head_size + length, 0);
  std::memcpy(b.data(), config_ext_signature, 4);
  b[4] = static_cast<unsigned char>(config_ext_version & 0xff);
  b[5] = static_cast<unsigned char>(config_ext_version >> 8);
  put_u32(&b[6], static_cast<std::uint32_t>(length));
  unsigned char* fields = b.data() + head_size;
  each_field(
      x, [&](std::size_t off, std::uint32_t v) { put_u32(fields + off, v); },
      [&](std::size_t off, const char(&text)[ext_paths_size]) {
        // NUL-padded: whatever followed the terminator in memory is not written.
        for (std::size_t i = 0; i < ext_paths_size && text[i] != '\0'; ++i)
          fields[off + i] = text[i];
        fields[off + ext_paths_size - 1] = 0;
      });
  if (keep && !kept.empty()) std::memcpy(fields + known, kept.data(), kept.size());
  return b;
}

config_ext decode_config_ext(const unsigned char* bytes, std::size_t n,
                             std::vector<unsigned char>* kept) {
  config_ext x{};
  if (kept) kept->clear();
  if (bytes == nullptr || n < head_size || std::memcmp(bytes, config_ext_signature, 4) != 0)
    return x;
  // The version is not consulted: later versions only ever add fields after these, so the
  // length alone says which of them the block holds.
  std::size_t length = get_u32(bytes + 6);
  std::size_t present = n - head_size < length ? n - head_size : length;
  const unsigned char* fields = bytes + head_size;
  each_field(
      x,
      [&](std::size_t off, std::uint32_t& v) {
        if (off + 4 <= present) v = get_u32(fields + off);
      },
      [&](std::size_t off, char(&text)[ext_paths_size]) {
        if (off + ext_paths_size > present) return;
        std::memcpy(text, fields + off, ext_paths_size);
        text[ext_paths_size - 1] = '\0';  // the list ends inside its own field
      });
  const std::size_t known = config_ext_field_bytes;
  if (kept && present > known) kept->assign(fields + known, fields + present);
  return x;
}

std::vector<std::string> split_paths(const char* field, std::size_t capacity) {
  std::vector<std::string> r;
  std::size_t end = 0;
  while (end < capacity && field[end] != '\0') ++end;
  std::size_t at = 0;
  while (at <= end) {
    std::size_t semi = at;
    while (semi < end && field[semi] != ';') ++semi;
    std::size_t b = at, e = semi;
    while (b < e && (field[b] == ' ' || field[b] == '\t')) ++b;
    while (e > b && (field[e - 1] == ' ' || field[e - 1] == '\t')) --e;
    if (e > b) r.emplace_back(field + b, e - b);
    at = semi + 1;
  }
  return r;
}

}  // namespace frl

#include "processor/archive_extent.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace frl {

std::size_t bytes_source::read_at(std::uint64_t at, void* into, std::size_t n) {
  if (at >= bytes_.size()) return 0;
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - at));
  std::memcpy(into, bytes_.data() + at, k);
  return k;
}

namespace {

using u64 = std::uint64_t;

// Bytes of the file, read whole or not at all.
std::optional<std::string> read(byte_source& s, u64 at, std::size_t n) {
  std::string b(n, '\0');
  if (n != 0 && s.read_at(at, b.data(), n) != n) return std::nullopt;
  return b;
}

unsigned b8(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}
unsigned u16(std::string_view s, std::size_t i) {
  return b8(s, i) | b8(s, i + 1) << 8;
}
u64 u32(std::string_view s, std::size_t i) {
  return u16(s, i) | static_cast<u64>(u16(s, i + 2)) << 16;
}
u64 u64le(std::string_view s, std::size_t i) {
  return u32(s, i) | u32(s, i + 4) << 32;
}

bool sig(std::string_view s, std::size_t i, std::string_view magic) {
  return s.size() >= i + magic.size() && s.substr(i, magic.size()) == magic;
}

// a + b, unless that passes `limit` (or overflows).
std::optional<u64> add(u64 a, u64 b, u64 limit) {
  if (a > limit || b > limit - a) return std::nullopt;
  return a + b;
}

archive_extent unchecked() {
  return {};
}

archive_extent outside(archive_extent::place where, u64 at, u64 bytes) {
  archive_extent e;
  e.what = archive_extent::verdict::outside;
  e.where = where;
  e.at = at;
  e.bytes = bytes;
  return e;
}

// The archive ends at `end`: whole, unless what follows is more than padding (then the bytes
// after it are outside it, or, with `data_unchecked`, left unchecked).
archive_extent ending_at(byte_source& s, u64 end, bool data_unchecked = false) {
  const u64 size = s.size();
  char buf[65536];
  for (u64 at = end; at < size;) {
    const std::size_t n =
        s.read_at(at, buf, static_cast<std::size_t>(std::min<u64>(sizeof buf, size - at)));
    if (n == 0) return unchecked();
    for (std::size_t i = 0; i < n; ++i)
      if (buf[i] != '\0' && buf[i] != '\x1a') {
        if (data_unchecked) return unchecked();
        archive_extent e = outside(archive_extent::place::after, end, size - end);
        e.end = end;
        return e;
      }
    at += n;
  }
  archive_extent e;
  e.what = archive_extent::verdict::whole;
  e.end = end;
  return e;
}

// ZIP: the central directory, found from the last end record, names every member; each member is
// its local header, its data and perhaps a data descriptor. Every byte from the first member to
// the end record must be one of those, the directory or the ZIP64 end records.
constexpr u64 eocd_size = 22;
constexpr u64 max_directory = u64{64} << 20;  // larger: left to the scanner

struct zip_member {
  u64 offset, packed;
  bool descriptor;
};

// The archive whose end record is at p and whose comment ends at e; nullopt when the record is
// not one (a signature inside other bytes) or leads nowhere.
std::optional<archive_extent> zip_from(byte_source& s, u64 p, u64 e) {
  const std::optional<std::string> rec = read(s, p, eocd_size);
  if (!rec || u16(*rec, 4) != 0 || u16(*rec, 6) != 0) return std::nullopt;  // one disk only
  u64 entries = u16(*rec, 10);
  u64 dir_size = u32(*rec, 12), dir_offset = u32(*rec, 16);
  u64 dir_end = p;
  if (entries == 0xffff || dir_size == 0xffffffff || dir_offset == 0xffffffff) {
    // ZIP64: a locator just before the record, the ZIP64 end record (without extensible data)
    // just before that.
    if (p < 20 + 56) return std::nullopt;
    const std::optional<std::string> z = read(s, p - 20 - 56, 56 + 20);
    if (!z || !sig(*z, 0, "PK\x06\x06") || u64le(*z, 4) != 44 || !sig(*z, 56, "PK\x06\x07"))
      return std::nullopt;
    entries = u64le(*z, 32);
    dir_size = u64le(*z, 40);
    dir_offset = u64le(*z, 48);
    dir_end = p - 20 - 56;
  }
  const std::optional<u64> recorded_end = add(dir_offset, dir_size, dir_end);
  if (!recorded_end) return std::nullopt;
  // Bytes put in front of the archive shift it: its offsets count from where it begins.
  const u64 shift = dir_end - *recorded_end;
  const u64 dir_start = dir_offset + shift;
  if (dir_size > max_directory) return unchecked();
  const std::optional<std::string> dir = read(s, dir_start, static_cast<std::size_t>(dir_size));
  if (!dir || entries > dir_size / 46 + 1) return std::nullopt;

  std::vector<zip_member> members;
  std::size_t at = 0;
  for (u64 i = 0; i < entries; ++i) {
    if (at + 46 > dir->size() || !sig(*dir, at, "PK\x01\x02")) return std::nullopt;
    const bool descriptor = (u16(*dir, at + 8) & 8) != 0;
    u64 packed = u32(*dir, at + 20), unpacked = u32(*dir, at + 24);
    const std::size_t name = u16(*dir, at + 28), extra = u16(*dir, at + 30),
                      note = u16(*dir, at + 32);
    u64 disk = u16(*dir, at + 34), offset = u32(*dir, at + 42);
    if (at + 46 + name + extra + note > dir->size()) return std::nullopt;
    // The ZIP64 extra field holds, in this order, the values whose 32-bit fields are all ones.
    for (std::size_t x = at + 46 + name, x_end = x + extra; x + 4 <= x_end;) {
      const std::size_t id = u16(*dir, x), len = u16(*dir, x + 2);
      if (x + 4 + len > x_end) break;
      if (id == 1) {
        std::size_t f = x + 4;
        auto take = [&](u64& v, u64 all_ones, std::size_t width) {
          if (v != all_ones || f + width > x + 4 + len) return;
          v = width == 8 ? u64le(*dir, f) : u32(*dir, f);
          f += width;
        };
        take(unpacked, 0xffffffff, 8);
        take(packed, 0xffffffff, 8);
        take(offset, 0xffffffff, 8);
        take(disk, 0xffff, 4);
      }
      x += 4 + len;
    }
    if (disk != 0) return std::nullopt;
    const std::optional<u64> actual = add(offset, shift, dir_start);
    if (!actual) return std::nullopt;
    members.push_back({*actual, packed, descriptor});
    at += 46 + name + extra + note;
  }
  // What is left of the directory may be its digital signature record, and nothing else.
  if (at < dir->size()) {
    const bool signature = at + 6 <= dir->size() && sig(*dir, at, "PK\x05\x05") &&
                           at + 6 + u16(*dir, at + 4) == dir->size();
    if (!signature)
      return outside(archive_extent::place::between, dir_start + at, dir->size() - at);
  }

  std::sort(members.begin(), members.end(),
            [](const zip_member& a, const zip_member& b) { return a.offset < b.offset; });
  const u64 first = members.empty() ? dir_start : members.front().offset;
  u64 cursor = first;
  bool descriptor = false;  // the member before the cursor may be followed by a data descriptor
  auto gap_to = [&](u64 next) -> std::optional<archive_extent> {
    if (next <= cursor) return std::nullopt;
    const u64 gap = next - cursor;
    // A data descriptor: CRC and sizes, with or without its signature, 32- or 64-bit sizes.
    if (descriptor && (gap == 12 || gap == 16 || gap == 20 || gap == 24)) return std::nullopt;
    return outside(archive_extent::place::between, cursor, gap);
  };
  for (const zip_member& m : members) {
    if (std::optional<archive_extent> g = gap_to(m.offset)) return g;
    const std::optional<std::string> local = read(s, m.offset, 30);
    if (!local || !sig(*local, 0, "PK\x03\x04")) return std::nullopt;
    std::optional<u64> end = add(m.offset, 30 + u16(*local, 26) + u16(*local, 28), dir_start);
    if (end) end = add(*end, m.packed, dir_start);
    if (!end) return std::nullopt;
    if (*end >= cursor) {
      cursor = *end;
      descriptor = m.descriptor;
    }
  }
  if (std::optional<archive_extent> g = gap_to(dir_start)) return g;

  archive_extent tail = ending_at(s, e);
  if (tail.what != archive_extent::verdict::whole || first == 0) return tail;
  // Bytes in front of the first member: the marker of an archive written for spanning is its
  // own; a self-extracting archive's program is left to the scanner; anything else is not the
  // archive's.
  const std::optional<std::string> head = read(s, 0, std::min<u64>(first, 4));
  if (head && first == 4 && (*head == "PK\x07\x08" || *head == "PK00")) return tail;
  if (head && head->starts_with("MZ")) return unchecked();
  return outside(archive_extent::place::before, 0, first);
}

archive_extent zip_extent(byte_source& s) {
  const u64 size = s.size();
  if (size < eocd_size) return unchecked();
  // The end record, its comment and padding after them: where ZIP readers look for it.
  const u64 window = std::min<u64>(size, eocd_size + 65535 + 65536);
  const std::optional<std::string> tail = read(s, size - window, static_cast<std::size_t>(window));
  if (!tail) return unchecked();
  // A signature may stand in a comment or in member data; a few are tried from the end, no more,
  // since each may read a directory of its own.
  int tried = 0;
  for (std::size_t p = tail->size() - eocd_size + 1; p-- > 0 && tried < 8;) {
    if (!sig(*tail, p, "PK\x05\x06")) continue;
    const u64 at = size - window + p;
    const u64 e = at + eocd_size + u16(*tail, p + 20);
    if (e > size) continue;
    ++tried;
    if (std::optional<archive_extent> x = zip_from(s, at, e)) return *x;
  }
  return unchecked();
}

// ARJ: the main header, then a header per member followed by its packed data, then the end
// marker (a header of size 0).
archive_extent arj_extent(byte_source& s) {
  const u64 size = s.size();
  u64 pos = 0;
  for (bool main_header = true;; main_header = false) {
    // A member header that cannot be followed: padding may stand where it seemed to begin.
    auto cannot_follow = [&] { return main_header ? unchecked() : ending_at(s, pos, true); };
    const std::optional<std::string> id = read(s, pos, 4);
    if (!id || b8(*id, 0) != 0x60 || b8(*id, 1) != 0xea) {
      // No end marker: the archive ends with its last member, and what follows is not its.
      return main_header ? unchecked() : ending_at(s, pos);
    }
    const std::size_t basic = u16(*id, 2);
    if (basic == 0) return ending_at(s, pos + 4);
    if (basic > 2600) return cannot_follow();
    const std::optional<std::string> h = read(s, pos + 4, basic);
    if (!h || basic < 16) return cannot_follow();
    u64 at = pos + 4 + basic + 4;  // and its CRC
    // Extended headers: a size, that many bytes and their CRC, until a size of 0. (ARJ writes
    // none or one; a header with more than a few is not followed.)
    for (int n = 0;; ++n) {
      const std::optional<std::string> x = read(s, at, 2);
      if (!x || n > 16) return cannot_follow();
      at += 2;
      if (u16(*x, 0) == 0) break;
      at += u16(*x, 0) + 4;
    }
    const std::optional<u64> next = add(at, main_header ? 0 : u32(*h, 12), size);
    if (!next) return cannot_follow();
    pos = *next;
  }
}

// LZH: a header per member followed by its packed data; a 0 byte (or the end of the file) ends
// the archive. The header's level (its 21st byte) says how long it is.
archive_extent lzh_extent(byte_source& s) {
  const u64 size = s.size();
  u64 pos = 0;
  for (bool first = true;; first = false) {
    auto cannot_follow = [&] { return first ? unchecked() : ending_at(s, pos, true); };
    if (pos == size && !first) return ending_at(s, pos);
    const std::optional<std::string> end_mark = read(s, pos, 1);
    if (end_mark && b8(*end_mark, 0) == 0 && !first) return ending_at(s, pos + 1);
    const std::optional<std::string> h = read(s, pos, 22);
    const bool method =
        h && (*h)[2] == '-' && (*h)[6] == '-' &&
        (h->substr(3, 2) == "lh" || h->substr(3, 2) == "lz" || h->substr(3, 2) == "pm");
    if (!method) return first ? unchecked() : ending_at(s, pos);
    u64 header = 0;
    switch (b8(*h, 20)) {
      case 0:
      case 1:
        header = b8(*h, 0) + 2;
        break;  // level 1: the packed size counts its extensions
      case 2:
        header = u16(*h, 0);
        break;
      case 3: {
        const std::optional<std::string> l3 = read(s, pos + 24, 4);
        if (!l3) return cannot_follow();
        header = u32(*l3, 0);
        break;
      }
      default:
        return cannot_follow();
    }
    std::optional<u64> next = add(pos, header, size);
    if (next) next = add(*next, u32(*h, 7), size);
    if (!next || *next <= pos) return cannot_follow();
    pos = *next;
  }
}

// 7Z: the signature header gives the offset and size of the header at the archive's end.
archive_extent sevenz_extent(byte_source& s) {
  const std::optional<std::string> h = read(s, 0, 32);
  if (!h || !sig(*h, 0, "7z\xbc\xaf\x27\x1c")) return unchecked();
  std::optional<u64> end = add(32, u64le(*h, 12), s.size());
  if (end) end = add(*end, u64le(*h, 20), s.size());
  if (!end) return unchecked();
  return ending_at(s, *end);
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xffffffff;
  for (char ch : bytes) {
    c ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xedb88320 : c >> 1;
  }
  return ~c;
}

// Whether the bytes from `from` on hold the start or the end of an archive another reader would
// find: a ZIP's records, a 7Z, RAR or CAB signature, an LZH member header, or an ARJ header whose
// CRC holds. (Random bytes show none of these but by a chance of about one in four thousand
// million for each place.)
bool holds_an_archive(byte_source& s, u64 from) {
  const u64 size = s.size();
  constexpr std::size_t chunk = 65536, overlap = 8;
  for (u64 at = from; at < size; at += chunk) {
    const std::size_t n = static_cast<std::size_t>(std::min<u64>(chunk + overlap, size - at));
    const std::optional<std::string> b = read(s, at, n);
    if (!b) return false;
    for (std::size_t i = 0; i < std::min(n, chunk); ++i) {
      const std::string_view r = std::string_view(*b).substr(i);
      if (r.starts_with("PK\x03\x04") || r.starts_with("PK\x05\x06") ||
          r.starts_with("PK\x01\x02") || r.starts_with("7z\xbc\xaf\x27\x1c") ||
          r.starts_with("Rar!\x1a\x07") || r.starts_with(std::string_view("MSCF\0\0\0\0", 8)))
        return true;
      if (r.size() >= 7 && r[2] == '-' && r[6] == '-' &&
          (r.substr(3, 2) == "lh" || r.substr(3, 2) == "lz" || r.substr(3, 2) == "pm"))
        return true;
      if (r.size() >= 4 && b8(r, 0) == 0x60 && b8(r, 1) == 0xea) {
        const std::size_t basic = u16(r, 2);
        const std::optional<std::string> h =
            basic >= 16 && basic <= 2600 ? read(s, at + i + 4, basic + 4) : std::nullopt;
        if (h && crc32(std::string_view(*h).substr(0, basic)) == u32(*h, basic)) return true;
      }
    }
  }
  return false;
}

// ARC (and PAK): a header per member (0x1A, the method, then its name and sizes) followed by its
// packed data; 0x1A 0x00 ends the archive. The arc program may leave, after the end mark, bytes
// of a compression it discarded: those are no data of the upload, but are left to the scanner,
// unless an archive shows among them.
archive_extent arc_extent(byte_source& s) {
  const u64 size = s.size();
  u64 pos = 0;
  for (bool first = true;; first = false) {
    auto cannot_follow = [&] { return first ? unchecked() : ending_at(s, pos, true); };
    if (pos == size && !first) return ending_at(s, pos);
    const std::optional<std::string> m = read(s, pos, 2);
    if (!m || b8(*m, 0) != 0x1a) return first ? unchecked() : ending_at(s, pos);
    const unsigned method = b8(*m, 1);
    if (method == 0) {
      const archive_extent e = ending_at(s, pos + 2);
      return e.what == archive_extent::verdict::outside && !holds_an_archive(s, pos + 2)
                 ? unchecked()
                 : e;
    }
    if (method > 40) return cannot_follow();
    const u64 header = method == 1 ? 25 : 29;  // method 1 has no unpacked size
    const std::optional<std::string> h = read(s, pos, 19);
    if (!h) return cannot_follow();
    std::optional<u64> next = add(pos, header, size);
    if (next) next = add(*next, u32(*h, 15), size);
    if (!next) return cannot_follow();
    pos = *next;
  }
}

}  // namespace

archive_extent extent_of(std::string_view format, byte_source& src) {
  if (format == "ZIP") return zip_extent(src);
  if (format == "ARJ") return arj_extent(src);
  if (format == "LZH") return lzh_extent(src);
  if (format == "7Z") return sevenz_extent(src);
  if (format == "ARC") return arc_extent(src);
  return unchecked();
}

std::string outside_words(const archive_extent& e, std::string_view format) {
  const std::string n = std::to_string(e.bytes) + (e.bytes == 1 ? " byte " : " bytes ");
  const std::string a = std::string(format) + " archive";
  switch (e.where) {
    case archive_extent::place::before:
      return n + "before the start of its " + a;
    case archive_extent::place::between:
      return n + "between the members of its " + a + " (at byte " + std::to_string(e.at) + ")";
    case archive_extent::place::after:
      break;
  }
  return n + "after the end of its " + a + " (at byte " + std::to_string(e.at) + ")";
}

}  // namespace frl

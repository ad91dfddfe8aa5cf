#include "processor/archive_signature.h"

#include <cctype>
#include <string>

namespace frl {

namespace {

unsigned byte(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100;
}

bool starts(std::string_view s, std::string_view magic) {
  return s.substr(0, magic.size()) == magic;
}

// LHA headers: a method "-lh?-", "-lz?-" or "-pm?-" at offset 2, after the header's size and sum.
bool lzh(std::string_view s) {
  if (s.size() < 7 || s[2] != '-' || s[6] != '-') return false;
  std::string_view m = s.substr(3, 2);
  return m == "lh" || m == "lz" || m == "pm";
}

// ARJ: the header id 0x60 0xEA, then a basic header of at most 2600 bytes.
bool arj(std::string_view s) {
  if (byte(s, 0) != 0x60 || byte(s, 1) != 0xea || s.size() < 4) return false;
  unsigned size = byte(s, 2) | byte(s, 3) << 8;
  return size > 0 && size <= 2600;
}

// ARC (and PAK): a 0x1A marker, a method byte, then a NUL-ended name of at most 12 characters
// that a DOS name could be. The marker alone is too common to trust.
bool arc(std::string_view s) {
  if (byte(s, 0) != 0x1a) return false;
  unsigned method = byte(s, 1);
  if (method == 0 || method > 20) return false;
  for (std::size_t i = 2; i < 15 && i < s.size(); ++i) {
    unsigned c = byte(s, i);
    if (c == 0) return i > 2;
    if (c < 0x21 || c > 0x7e) return false;
  }
  return false;
}

}  // namespace

std::string_view archive_format(std::string_view s) {
  using namespace std::string_view_literals;
  if (starts(s, "PK\x03\x04"sv) || starts(s, "PK\x05\x06"sv) || starts(s, "PK\x07\x08"sv))
    return "ZIP";
  if (starts(s, "7z\xbc\xaf\x27\x1c"sv)) return "7Z";
  if (starts(s, "Rar!\x1a\x07"sv)) return "RAR";
  if (s.size() >= 24 && byte(s, 20) == 0xdc && byte(s, 21) == 0xa7 && byte(s, 22) == 0xc4 &&
      byte(s, 23) == 0xfd)
    return "ZOO";
  if (starts(s, "\x1f\x8b"sv)) return "GZ";
  if (starts(s, "MSCF\0\0\0\0"sv)) return "CAB";
  if (arj(s)) return "ARJ";
  if (lzh(s)) return "LZH";
  if (arc(s)) return "ARC";
  return {};
}

std::string_view format_of_extension(std::string_view extension) {
  std::string e;
  for (char c : extension) e += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr struct {
    std::string_view ext, format;
  } names[] = {
      {"ZIP", "ZIP"}, {"7Z", "7Z"},   {"RAR", "RAR"}, {"ZOO", "ZOO"},
      {"GZ", "GZ"},   {"TGZ", "GZ"},  {"CAB", "CAB"}, {"ARJ", "ARJ"},
      {"LZH", "LZH"}, {"LHA", "LZH"}, {"ARC", "ARC"}, {"PAK", "ARC"},
  };
  for (const auto& n : names)
    if (e == n.ext) return n.format;
  return {};
}

}  // namespace frl

// The ZIP comment writer over arbitrary archive bytes and logos. Every outcome is checked against
// a plain reading of the ZIP end record: either the archive is unchanged (no logo, a logo too long
// for the comment, no end record whose comment reaches the end of the file), or it is the same
// bytes up to the record's comment length, followed by the logo's length and the logo.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_rig.h"

namespace {

using frl::fuzzing::input;

std::string le16(std::size_t n) {
  return {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff)};
}

// The start of the last end record whose comment ends exactly at the end of the file, or npos.
std::size_t end_record(const std::string& a) {
  if (a.size() < 22) return std::string::npos;
  std::size_t lowest = a.size() > 22 + 65535 ? a.size() - 22 - 65535 : 0;
  for (std::size_t p = a.size() - 22 + 1; p-- > lowest;) {
    if (a.compare(p, 4, "PK\x05\x06") != 0) continue;
    std::size_t len = static_cast<unsigned char>(a[p + 20]) |
                      static_cast<std::size_t>(static_cast<unsigned char>(a[p + 21])) << 8;
    if (p + 22 + len == a.size()) return p;
  }
  return std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  std::uint8_t flags = in.byte();
  std::string logo = in.bytes(in.u16());
  if ((flags & 1) && !logo.empty()) {
    // Logos around the 65,535-byte limit of the comment length.
    std::size_t want = 65530 + in.byte() % 12;
    std::string big;
    while (big.size() < want) big += logo;
    logo = big.substr(0, want);
  }
  std::string archive = in.rest();
  if (flags & 2) {
    // An end record with a comment of its own, so that most inputs reach the writing path.
    std::size_t comment = flags >> 3;
    archive += "PK\x05\x06" + std::string(16, '\0') + le16(comment) + std::string(comment, 'c');
  }

  frl::fuzzing::rig r;
  auto dir = frl::fuzzing::scratch();
  auto arc = dir / "TEST.ZIP", logo_file = dir / "LOGO.TXT";
  frl::fuzzing::put(arc, archive);
  std::filesystem::remove(logo_file);
  bool have_logo = !(flags & 4);
  if (have_logo) frl::fuzzing::put(logo_file, logo);
  frl::set_field_text(r.p.config.logo_dir, logo_file.string());
  r.p.compress_file.assign(arc.string());

  r.p.comment_zip();

  std::string result = frl::fuzzing::get(arc);
  std::size_t rec = end_record(archive);
  std::string expected = archive;
  bool logged = false;
  if (have_logo) {
    if (logo.size() > 65535 || rec == std::string::npos)
      logged = true;
    else
      expected = archive.substr(0, rec + 20) + le16(logo.size()) + logo;
  }
  if (result != expected) std::abort();
  if (logged != (r.err.str().find("Logo not added") != std::string::npos)) std::abort();
  if (r.p.readback != 0) std::abort();
  return 0;
}

// The uploader index over arbitrary FILES.DIL bytes: a run of record moves (conndoor) for names
// taken from the input, with the index changed behind the processor's back now and then, and the
// compaction (connback) at the end. Each step is checked against a plain model of the index: the
// first live record of the name moves (or a new one is made), at most one byte of the source
// changes once the batch of deliveries is committed, the destination only grows by whole records
// (a partial last record is first filled out to a record of its own), DIL.BAK is the index as it
// was and the compacted index is its live records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_rig.h"
#include "platform/file_system.h"

namespace {

using frl::fuzzing::get;
using frl::fuzzing::input;
using frl::fuzzing::put;
namespace fs = std::filesystem;

constexpr std::size_t rec = 51;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool live(const std::string& idx, std::size_t at) {
  return idx[at] != '\0' && idx[at] != ' ';
}

// The record's name: up to its NUL, at most 9 bytes.
std::string fname(const std::string& idx, std::size_t at) {
  std::size_t n = 0;
  while (n < 9 && idx[at + n] != '\0') ++n;
  return idx.substr(at, n);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The base name as the naming rule makes it: before the first dot, at most 10, upper case.
std::string base_of(const std::string& name) {
  std::string b = name.substr(0, std::min(name.find('.'), std::size_t{10}));
  for (char& c : b)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return b;
}

// An appended record starts on a record boundary: a partial last record is filled out first.
void append(std::string& idx, const std::string& r) {
  if (idx.size() % rec != 0) idx.append(rec - idx.size() % rec, '\0');
  idx += r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  std::uint8_t flags = in.byte();
  bool move = flags & 1;
  // Processing in place (list mode included) the destination index is the source's own,
  // whatever destination directory the configuration names.
  bool one_index = (flags & 2) || !move;
  std::string source = in.bytes(in.u16() % 4096);

  const fs::path& dir = frl::fuzzing::scratch();
  fs::path src = dir / "src", dst = one_index ? src : dir / "dst";
  fs::remove_all(dir / "src");
  fs::remove_all(dir / "dst");
  fs::create_directories(src);
  fs::create_directories(dst);
  put(src / "FILES.DIL", source);
  std::string destin = one_index ? source : std::string();
  if (!one_index && (flags & 4)) {
    destin = in.bytes(in.byte());  // a destination index that already holds something
    put(dst / "FILES.DIL", destin);
  }

  frl::fuzzing::rig r;
  frl::processor& p = r.p;
  frl::set_field_text(p.config.source_dir, src.string());
  frl::set_field_text(p.config.destin_dir, one_index && (flags & 8) ? "" : dst.string());
  p.config.move_mode = move && !one_index ? 1 : 0;
  p.dil_mode = 1;

  for (int step = 0; step < 16 && !in.empty(); ++step) {
    std::uint8_t op = in.byte();
    if (op % 8 == 7) {
      // Someone else appends to the source index (a BBS recording a new upload meanwhile).
      std::string more = in.bytes(in.byte() % 80 + 1);
      source += more.empty() ? std::string("x") : more;
      put(src / "FILES.DIL", source);
      if (one_index) destin = source;
      continue;
    }
    std::string name = in.bytes(in.byte() % 16);
    if (name.find('\0') != std::string::npos) name.resize(name.find('\0'));
    p.old_name[0].assign(name);
    p.readback = op & 16 ? 1 : 0;
    p.copyback = 0;
    p.fil_k = 1;

    p.conndoor();
    // In move mode the source record is blanked when the batch of deliveries is on the disk.
    p.commit_deliveries();

    std::string base = base_of(p.old_name[0].str());
    bool acts = p.readback == 0 && !base.empty() && base.size() <= 8;
    if (acts) {
      std::size_t match = std::string::npos;
      for (std::size_t at = 0; at + rec <= source.size(); at += rec)
        if (live(source, at) && same_name(fname(source, at), base)) {
          match = at;
          break;
        }
      if (match == std::string::npos) {
        std::string fresh(rec, '\0');
        std::memcpy(fresh.data(), base.data(), base.size());
        fresh[49] = 1;
        if (p.config.move_mode == 1) {
          append(destin, fresh);
        } else {  // in place the upload stays, and its new record goes to the source index
          append(source, fresh);
          if (one_index) destin = source;
        }
      } else if (p.config.move_mode == 1) {
        append(destin, source.substr(match, rec));
        source[match] = '\0';
      }
    }
    FUZZ_CHECK(get(src / "FILES.DIL") == source);
    if (!one_index) FUZZ_CHECK(get(dst / "FILES.DIL") == destin);
  }

  p.connback();
  std::string whole = source.substr(0, source.size() / rec * rec);
  std::string compact;
  for (std::size_t at = 0; at < whole.size(); at += rec)
    if (live(whole, at)) compact += whole.substr(at, rec);
  FUZZ_CHECK(get(src / "DIL.BAK") == whole);
  FUZZ_CHECK(get(src / "FILES.DIL") == (compact.size() == source.size() ? source : compact));
  for (const auto& e : fs::directory_iterator(src))
    FUZZ_CHECK(!frl::platform::is_temp_name(e.path().filename().string()));
  return 0;
}

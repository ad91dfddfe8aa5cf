/*
 * Reads a list in blocks and splits it at a given size: the bytes before it are hashed, those
 * after it are kept. A first fingerprint puts the split beyond any file's end; a later comparison
 * puts it at the old size, so one read yields both the old part's digest and the added text.
 */
#include "processor/list_fingerprint.h"

#include <array>

#include "platform/file.h"
#include "shared/sha256.h"

namespace frl {

namespace {

// Reads the file once: the digest of its first `prefix` bytes, its size, and the bytes after the
// prefix (only those are held).
struct list_read {
  std::string digest;
  std::uint64_t size = 0;
  std::string rest;
};

std::optional<list_read> read_list(std::string_view configured, std::uint64_t prefix) {
  platform::binary_file f;
  if (!f.open(configured, "rb")) return std::nullopt;
  sha256 h;
  list_read r;
  std::array<char, 64 * 1024> buf;
  for (;;) {
    std::size_t n = f.read(buf.data(), buf.size());
    if (n == 0) break;
    std::size_t hashed = 0;
    if (r.size < prefix) {
      // With a prefix of 70000, a full first block of 65536 is hashed whole, then 4464 bytes of
      // the next; what follows goes to rest.
      hashed = static_cast<std::size_t>(std::min<std::uint64_t>(n, prefix - r.size));
      h.update(buf.data(), hashed);
    }
    r.rest.append(buf.data() + hashed, n - hashed);
    r.size += n;
  }
  // A read of 0 bytes may be the end or an error; unchecked, a failed read would pass for a
  // shorter list.
  if (f.error()) return std::nullopt;
  r.digest = h.hex_digest();
  return r;
}

}  // namespace

std::optional<list_fingerprint> fingerprint_of_list(std::string_view configured) {
  std::optional<list_read> r = read_list(configured, UINT64_MAX);
  if (!r) return std::nullopt;
  return list_fingerprint{r->size, r->digest};
}

std::optional<list_change> compare_list(std::string_view configured, const list_fingerprint& was) {
  std::optional<list_read> r = read_list(configured, was.size);
  if (!r) return std::nullopt;
  list_change c;
  // A list that was empty matches here whatever it holds now, so any text in it counts as grown.
  if (r->size < was.size || r->digest != was.digest)
    c.what = list_change::kind::changed;
  else if (r->size == was.size)
    c.what = list_change::kind::unchanged;
  else {
    c.what = list_change::kind::grown;
    c.added = std::move(r->rest);
  }
  return c;
}

}  // namespace frl

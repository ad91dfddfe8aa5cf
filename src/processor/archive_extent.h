// Where an archive lies in its file, as its own headers say: an archiver unpacks only what they
// name, so bytes outside them (a ZIP appended to an ARJ, an archive put in front of a ZIP, bytes
// between a ZIP's members) are neither unpacked nor scanned, yet delivered with the upload, and
// another reader may find an archive there. The headers of the formats the shipped archivers
// handle are walked: ZIP, ARJ, LZH, 7Z and ARC. Nothing is unpacked; only headers are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace frl {

// The bytes of a file, read at any offset.
class byte_source {
 public:
  virtual ~byte_source() = default;
  virtual std::uint64_t size() const = 0;
  // Up to n bytes from offset `at`; fewer at the end of the file (or when a read fails).
  virtual std::size_t read_at(std::uint64_t at, void* into, std::size_t n) = 0;
};

// A byte_source over bytes in memory.
class bytes_source : public byte_source {
 public:
  explicit bytes_source(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t at, void* into, std::size_t n) override;

 private:
  std::string_view bytes_;
};

struct archive_extent {
  enum class verdict {
    whole,      // every byte is the archive's, or padding after it
    outside,    // bytes that are not the archive's: `where`, `at`, `bytes`
    unchecked,  // not walked: a format not known here, headers that cannot be followed, or a
                // program in front of the archive (a self-extracting one)
  };
  enum class place { before, between, after };
  verdict what = verdict::unchecked;
  place where = place::after;
  std::uint64_t at = 0;     // where the first bytes outside the archive begin
  std::uint64_t bytes = 0;  // how many there are (from `at` up to the next byte of the archive)
  std::uint64_t end = 0;    // whole, outside after: where the archive ends
};

// How the file in `src` holds an archive of `format` ("ZIP", "ARJ", "LZH", "7Z", "ARC"; any other
// gives unchecked). Bytes after the end that are all NUL or Ctrl-Z are padding (a transfer
// protocol fills its last block so), not data.
archive_extent extent_of(std::string_view format, byte_source& src);

// Words for an `outside` verdict: "215 bytes after the end of its ARJ archive (at byte 132)".
std::string outside_words(const archive_extent& e, std::string_view format);

}  // namespace frl

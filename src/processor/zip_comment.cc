// The ZIP comment writer: puts the sysop's logo into a ZIP archive as its archive comment, patching
// the end-of-central-directory record in place.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_path.h"
#include "processor/processor.h"

namespace frl {

namespace {

constexpr std::size_t eocd_size = 22;          // the record without its comment
constexpr std::size_t max_comment = 65535;     // what the 16-bit comment length can say
constexpr std::size_t comment_length_at = 20;  // offset of the comment length in the record

// Where the end-of-central-directory record starts in tail (the last bytes of the archive), or
// npos. Only a record whose comment reaches exactly to the end of the file counts, so a signature
// inside a comment or in member data is never taken for it.
std::size_t find_eocd(const std::string& tail) {
  if (tail.size() < eocd_size) return std::string::npos;
  for (std::size_t p = tail.size() - eocd_size + 1; p-- > 0;) {
    if (tail[p] != 'P' || tail[p + 1] != 'K' || tail[p + 2] != 0x05 || tail[p + 3] != 0x06)
      continue;
    std::size_t len = static_cast<unsigned char>(tail[p + comment_length_at]) |
                      static_cast<unsigned char>(tail[p + comment_length_at + 1]) << 8;
    if (p + eocd_size + len == tail.size()) return p;
  }
  return std::string::npos;
}

}  // namespace

void processor::comment_zip() {
  std::string_view archive_name = platform::last_component(compress_file.view());
  auto refuse = [&](std::string_view why) {
    log_text("** Ferrolith says - " + std::string(archive_name) + " Logo not added, " +
             std::string(why) + " **\n");
  };

  // The logo is read whole first: a missing or unreadable logo leaves the archive alone, silently.
  std::string logo_bytes;
  if (!logo.open(field_text(config.logo_dir), "r")) return;
  {
    char buf[8192];
    std::size_t n;
    while (logo_bytes.size() <= max_comment && (n = logo.read(buf, sizeof buf)) > 0)
      logo_bytes.append(buf, n);
    bool unreadable = logo.error();
    logo.close();
    if (unreadable) return;
  }
  if (logo_bytes.size() > max_comment) {
    refuse("logo longer than 65535 bytes");
    return;
  }

  if (!comment.open(compress_file.view(), "r+")) {
    refuse("archive cannot be opened for update");
    return;
  }
  std::int64_t size = comment.size();
  std::int64_t tail_len = size < 0 ? 0 : std::min<std::int64_t>(size, eocd_size + max_comment);
  std::string tail(static_cast<std::size_t>(tail_len), '\0');
  std::int64_t tail_start = size - tail_len;
  if (size < 0 || !comment.seek(tail_start) ||
      comment.read(tail.data(), tail.size()) != tail.size()) {
    comment.close();
    refuse("archive cannot be read");
    return;
  }
  std::size_t at = find_eocd(tail);
  if (at == std::string::npos) {
    comment.close();
    refuse("no ZIP end record found");
    return;
  }
  std::int64_t record = tail_start + static_cast<std::int64_t>(at);

  // New comment length, low byte first, then the logo as the comment; the file ends after it, so
  // a longer old comment leaves nothing behind.
  std::string patch;
  patch.push_back(static_cast<char>(logo_bytes.size() & 0xff));
  patch.push_back(static_cast<char>(logo_bytes.size() >> 8));
  patch += logo_bytes;
  bool written =
      comment.seek(record + static_cast<std::int64_t>(comment_length_at)) &&
      comment.write(patch.data(), patch.size()) == patch.size() && comment.flush() &&
      comment.truncate(record + static_cast<std::int64_t>(eocd_size + logo_bytes.size()));
  if (!written) {
    // Put the old record and comment back, so a full disk does not leave a broken archive.
    bool restored = comment.seek(record) &&
                    comment.write(tail.data() + at, tail.size() - at) == tail.size() - at &&
                    comment.flush() && comment.truncate(size);
    comment.close();
    refuse(restored ? "archive could not be written" : "archive could not be written or restored");
    return;
  }
  if (!comment.close()) refuse("archive could not be written");
}

}  // namespace frl

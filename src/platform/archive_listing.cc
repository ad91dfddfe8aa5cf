/*
 * Turns an archive's headers into a list of names and sizes through libarchive, with the bytes
 * pulled from an open file or from memory. list_archive and list_archive_bytes each fill a source
 * and hand it to list_from, which enables one format, sets the limits and loops over the headers.
 * libarchive calls back into read_cb, seek_cb and skip_cb with that source, so it must outlive the
 * archive handle. A failure gives nullopt, never a partial list.
 */
#include "platform/archive_listing.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host_path.h"

namespace frl::platform {

namespace {

using clock = std::chrono::steady_clock;

// Where the archive's bytes come from, and what reading them may cost. Every read goes through
// here, so the time and the byte limit hold whatever a format reader asks for.
struct source {
  int fd = -1;              // a file, or
  std::string_view memory;  // bytes in memory
  std::int64_t at = 0;      // the position in memory
  std::int64_t size = 0;
  std::uint64_t read = 0;
  std::uint64_t read_limit = 0;
  clock::time_point deadline;
  // For a file, read_cb hands libarchive a pointer into this buffer, so the bytes hold only until
  // the next read. For memory only its size is used, as the chunk length.
  char buffer[64 * 1024];

  // Asked before a read, so the total can pass the limit by up to one buffer: with a limit of 100
  // the first read may still bring 65,536 bytes, and the next call is refused.
  bool over() const { return read > read_limit || clock::now() > deadline; }
};

la_ssize_t read_cb(struct archive* a, void* data, const void** out) {
  source& s = *static_cast<source*>(data);
  if (s.over()) {
    archive_set_error(a, EFBIG, "listing limit reached");
    return -1;
  }
  la_ssize_t n = 0;
  if (s.fd >= 0) {
    n = ::read(s.fd, s.buffer, sizeof s.buffer);
    if (n < 0) {
      archive_set_error(a, errno, "read failed");
      return -1;
    }
    *out = s.buffer;
  } else {
    // 70,000 bytes go out as 65,536, then 4,464, then 0, which libarchive takes as the end.
    n = static_cast<la_ssize_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(sizeof s.buffer), s.size - s.at));
    *out = s.memory.data() + s.at;
    s.at += n;
  }
  s.read += static_cast<std::uint64_t>(n);
  return n;
}

la_int64_t seek_cb(struct archive*, void* data, la_int64_t offset, int whence) {
  source& s = *static_cast<source*>(data);
  if (s.fd >= 0) return ::lseek(s.fd, offset, whence);
  std::int64_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? s.at + offset
                                         : s.size + offset;
  // The end itself is a valid position; a refused seek leaves the old one in place.
  if (to < 0 || to > s.size) return ARCHIVE_FATAL;
  s.at = to;
  return to;
}

la_int64_t skip_cb(struct archive* a, void* data, la_int64_t request) {
  source& s = *static_cast<source*>(data);
  const std::int64_t from = s.fd >= 0 ? ::lseek(s.fd, 0, SEEK_CUR) : s.at;
  if (from < 0 || request < 0) return 0;
  // Stops at the end, since lseek goes past it without an error and the skip would count bytes
  // that are not there: from 900 of 1,000, a request for 500 skips 100. Where 0 is returned,
  // libarchive reads its way forward instead.
  const std::int64_t to = std::min(s.size, from + request);
  if (seek_cb(a, data, to, SEEK_SET) < 0) return 0;
  return to - from;
}

struct archive_freer {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

bool support(struct archive* a, std::string_view format) {
  // One format each: bytes of another are no listing, whatever libarchive could make of them.
  if (format == "ZIP") return archive_read_support_format_zip_seekable(a) == ARCHIVE_OK;
  if (format == "7Z") return archive_read_support_format_7zip(a) == ARCHIVE_OK;
  if (format == "LZH") return archive_read_support_format_lha(a) == ARCHIVE_OK;
  return false;
}

std::optional<std::vector<tree_file>> list_from(source& s, std::string_view format,
                                                const listing_limits& limits) {
  std::unique_ptr<struct archive, archive_freer> a(archive_read_new());
  if (!a || !support(a.get(), format)) return std::nullopt;
  s.read_limit = limits.read_bytes;
  s.deadline = clock::now() + limits.time;
  archive_read_set_callback_data(a.get(), &s);
  archive_read_set_read_callback(a.get(), read_cb);
  archive_read_set_seek_callback(a.get(), seek_cb);
  archive_read_set_skip_callback(a.get(), skip_cb);
  // Opening already reads the first bytes through read_cb, so the limits and callbacks have to be
  // set by now.
  if (archive_read_open1(a.get()) != ARCHIVE_OK) return std::nullopt;

  std::vector<tree_file> members;
  std::size_t entries = 0;
  for (;;) {
    struct archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // A warning is a header not read whole (a name it had to convert, say): no listing.
    if (r != ARCHIVE_OK || ++entries > limits.entries || s.over()) return std::nullopt;
    const mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR) continue;
    const char* name = archive_entry_pathname(e);
    if (type != AE_IFREG || name == nullptr || !archive_entry_size_is_set(e) ||
        archive_entry_size(e) < 0)
      return std::nullopt;
    std::string_view n(name);
    // Measured before a leading "./" is dropped, so those two bytes count.
    if (n.size() > limits.name_bytes) return std::nullopt;
    while (n.starts_with("./")) n.remove_prefix(2);
    if (n.empty() || n.ends_with('/')) return std::nullopt;
    members.push_back({std::string(n), static_cast<std::uint64_t>(archive_entry_size(e))});
  }
  return members;
}

}  // namespace

// The names are case-sensitive, and each needs its branch in support(), or list_from gives nullopt
// for it.
bool lists_format(std::string_view format) {
  return format == "ZIP" || format == "7Z" || format == "LZH";
}

std::optional<std::vector<tree_file>> list_archive(std::string_view configured,
                                                   std::string_view format,
                                                   const listing_limits& limits) {
  if (!lists_format(format)) return std::nullopt;
  host_path hp = resolve(configured);
  if (!hp.ok()) return std::nullopt;
  const int fd = ::open(hp.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } close_it{fd};
  struct stat st {};
  // Asks the open descriptor and not the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto s = std::make_unique<source>();
  s->fd = fd;
  s->size = st.st_size;
  return list_from(*s, format, limits);
}

std::optional<std::vector<tree_file>> list_archive_bytes(std::string_view bytes,
                                                         std::string_view format,
                                                         const listing_limits& limits) {
  if (!lists_format(format)) return std::nullopt;
  auto s = std::make_unique<source>();
  s->memory = bytes;
  s->size = static_cast<std::int64_t>(bytes.size());
  return list_from(*s, format, limits);
}

}  // namespace frl::platform

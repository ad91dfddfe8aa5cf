/*
 * Opens files named by configured paths and moves data to and from them, as raw bytes or as DOS
 * text. Both stream classes open through one shared function; text reading goes through raw_get
 * and then next_char, which interprets line ends and Ctrl-Z, with a small pushback store for
 * looking ahead. Appending works on descriptors instead: a list is readied first, its reported
 * size is the point to which appended text can be taken back, and records go in with single
 * writes.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/error_text.h"
#include "platform/host_path.h"

namespace frl::platform {

namespace {

// Opens like fopen, but a file that is written or updated is never reached through a symbolic
// link (O_NOFOLLOW), so nothing a link points at can be changed through it.
std::FILE* open_stream(std::string_view configured, std::string_view mode,
                       bool regular_only = false) {
  host_path hp = resolve(configured);
  if (!hp.ok()) {
    note_failure(ENOENT);
    return nullptr;
  }
  bool plus = mode.find('+') != std::string_view::npos;
  char kind = mode.empty() ? 'r' : mode[0];
  int flags = 0;
  const char* fmode = nullptr;
  switch (kind) {
    case 'r':
      flags = plus ? O_RDWR | O_NOFOLLOW : O_RDONLY;
      fmode = plus ? "r+b" : "rb";
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW;
      fmode = plus ? "w+b" : "wb";
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW;
      fmode = plus ? "a+b" : "ab";
      break;
    default:
      return nullptr;
  }
  // A plain open of a FIFO waits for its other end; O_NONBLOCK prevents that when only a regular
  // file will do.
  int fd = ::open(hp.path.c_str(), flags | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0), 0666);
  if (fd < 0) {
    note_failure(errno);
    return nullptr;
  }
  struct stat st;
  // open() accepts a directory for reading, so it is refused here and not at the first read.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (regular_only && !S_ISREG(st.st_mode))) {
    note_failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    ::close(fd);
    return nullptr;
  }
  if (regular_only) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns fd and fclose will close it; only when fdopen fails is fd still this
  // function's to close.
  std::FILE* f = fdopen(fd, fmode);
  if (!f) {
    note_failure(errno);
    ::close(fd);
  }
  return f;
}

bool wants_binary(std::string_view mode) {
  return mode.find('b') != std::string_view::npos;
}

}  // namespace

binary_file& binary_file::operator=(binary_file&& o) noexcept {
  if (this != &o) {
    // The result of this close is lost, so call close() beforehand when a failure to write pending
    // data matters.
    close();
    f_ = o.f_;
    o.f_ = nullptr;
  }
  return *this;
}

bool binary_file::open(std::string_view configured, std::string_view mode) {
  close();
  f_ = open_stream(configured, mode);
  return f_ != nullptr;
}

bool binary_file::close() {
  if (!f_) return true;
  bool ok = std::fclose(f_) == 0;
  if (!ok) note_failure(errno);
  // fclose ends the stream even when it reports failure, so the pointer is dropped either way and
  // a second close() returns true.
  f_ = nullptr;
  return ok;
}

std::size_t binary_file::read(void* buf, std::size_t n) {
  if (!f_) return 0;
  std::size_t got = std::fread(buf, 1, n, f_);
  if (got < n && std::ferror(f_)) note_failure(errno);
  return got;
}
bool binary_file::read_rest(std::string& out) {
  out.clear();
  char buf[65536];
  std::size_t n;
  while ((n = read(buf, sizeof buf)) > 0) out.append(buf, n);
  // read() returns 0 both at the end and on failure, so the error flag decides. What was read
  // before a failure stays in out.
  return f_ && !error();
}

bool read_whole_file(std::string_view configured, std::string& out) {
  out.clear();
  binary_file f;
  return f.open(configured, "r") && f.read_rest(out);
}

std::size_t binary_file::write(const void* buf, std::size_t n) {
  if (!f_) return 0;
  std::size_t put = std::fwrite(buf, 1, n, f_);
  if (put < n) note_failure(errno);
  return put;
}
int binary_file::get_byte() {
  return f_ ? std::fgetc(f_) : EOF;
}
bool binary_file::put_byte(unsigned char c) {
  return f_ && std::fputc(c, f_) != EOF;
}
bool binary_file::seek(std::int64_t offset, int whence) {
  if (!f_) return false;
  if (fseeko(f_, static_cast<off_t>(offset), whence) == 0) return true;
  note_failure(errno);  // a seek writes out what is buffered first
  return false;
}
std::int64_t binary_file::tell() {
  return f_ ? static_cast<std::int64_t>(ftello(f_)) : -1;
}
std::int64_t binary_file::size() {
  if (!f_) return -1;
  off_t here = ftello(f_);
  if (fseeko(f_, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(f_);
  fseeko(f_, here, SEEK_SET);
  return static_cast<std::int64_t>(end);
}
bool binary_file::truncate(std::int64_t length) {
  // Buffered bytes must reach the file before the cut, or a later flush could write them past the
  // new end.
  if (!flush()) return false;
  if (ftruncate(fileno(f_), static_cast<off_t>(length)) == 0) return true;
  note_failure(errno);
  return false;
}
bool binary_file::flush() {
  if (!f_) return false;
  if (std::fflush(f_) == 0) return true;
  note_failure(errno);
  return false;
}
bool binary_file::sync() {
  if (!flush()) return false;
  if (fsync(fileno(f_)) == 0) return true;
  note_failure(errno);
  return false;
}
bool binary_file::error() const {
  return !f_ || std::ferror(f_) != 0;
}
std::optional<file_identity> binary_file::identity() {
  struct stat st;
  // The flush makes the size and times include what this stream has written so far.
  if (!f_ || std::fflush(f_) != 0 || fstat(fileno(f_), &st) != 0) return std::nullopt;
  auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return file_identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

text_file::text_file(text_file&& o) noexcept
    : f_(o.f_),
      owned_(o.owned_),
      binary_(o.binary_),
      ended_(o.ended_),
      ctrl_z_(o.ctrl_z_),
      pushed_(o.pushed_) {
  pushback_[0] = o.pushback_[0];
  pushback_[1] = o.pushback_[1];
  o.f_ = nullptr;
}

text_file& text_file::operator=(text_file&& o) noexcept {
  if (this != &o) {
    close();
    f_ = o.f_;
    owned_ = o.owned_;
    binary_ = o.binary_;
    ended_ = o.ended_;
    ctrl_z_ = o.ctrl_z_;
    pushed_ = o.pushed_;
    pushback_[0] = o.pushback_[0];
    pushback_[1] = o.pushback_[1];
    o.f_ = nullptr;
  }
  return *this;
}

bool text_file::open(std::string_view configured, std::string_view mode) {
  return open_as(configured, mode, false);
}

bool text_file::open_regular(std::string_view configured, std::string_view mode) {
  return open_as(configured, mode, true);
}

// An open resets the reading state, so set_ctrl_z() has to be called after it: an earlier choice
// is overwritten with ends_text.
bool text_file::open_as(std::string_view configured, std::string_view mode, bool regular_only) {
  close();
  f_ = open_stream(configured, mode, regular_only);
  owned_ = true;
  binary_ = wants_binary(mode);
  ended_ = false;
  ctrl_z_ = ctrl_z::ends_text;
  pushed_ = 0;
  return f_ != nullptr;
}

text_file text_file::standard_error() {
  text_file t;
  t.f_ = stderr;
  t.owned_ = false;
  return t;
}

bool text_file::close() {
  if (!f_) return true;
  bool ok = true;
  if (owned_)
    ok = std::fclose(f_) == 0;
  else
    ok = std::fflush(f_) == 0;
  if (!ok) note_failure(errno);
  f_ = nullptr;
  return ok;
}

int text_file::raw_get() {
  // The last character put back comes out first. EOF can be among them, when a CR was the last
  // byte of the file.
  if (pushed_ > 0) return pushback_[--pushed_];
  int c = std::fgetc(f_);
  // A dropped Ctrl-Z is gone before any other rule sees it: CR Ctrl-Z LF is a line end.
  while (c == 0x1a && !binary_ && ctrl_z_ == ctrl_z::dropped) c = std::fgetc(f_);
  return c;
}

void text_file::raw_unget(int c) {
  // Two places suffice because each caller puts back only what it has just taken, at most a CR and
  // the byte after it.
  if (pushed_ < 2) pushback_[pushed_++] = c;
}

// Turns the bytes A CR LF B CR C into A, "\n", B, CR, C. Once the end is met ended_ stays set, so
// no later call reads past a Ctrl-Z.
int text_file::next_char() {
  if (ended_ || !f_) return EOF;
  int c = raw_get();
  if (c == EOF || (!binary_ && c == 0x1a)) {  // Ctrl-Z ends the text
    ended_ = true;
    return EOF;
  }
  if (!binary_ && c == '\r') {
    int d = raw_get();
    if (d == '\n') return '\n';
    raw_unget(d);  // a lone CR is an ordinary character
  }
  return c;
}

// With capacity 5, the text ABCD CR LF fills the buffer with four characters; the look-ahead finds
// the CR, puts it back and reports a piece, after which take_line_end() can take the CR LF. If the
// text ended after ABCD, the result would be unended. A capacity of 1 has room for the NUL only
// and gives end without reading.
line_read text_file::read_line(char* buf, std::size_t capacity) {
  if (capacity == 0) return line_read::end;
  std::size_t n = 0;
  while (n + 1 < capacity) {
    int c = next_char();
    if (c == EOF) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') {
      buf[n] = '\0';
      return line_read::line;
    }
  }
  buf[n] = '\0';
  if (n == 0) return line_read::end;
  if (ended_) return line_read::unended;
  // The buffer filled: tell a piece from a last, unended line.
  int c = raw_get();
  if (c == EOF || (!binary_ && c == 0x1a)) {
    ended_ = true;
    return line_read::unended;
  }
  raw_unget(c);
  return line_read::piece;
}

line_read text_file::read_line(std::string& line) {
  line.clear();
  for (;;) {
    int c = next_char();
    if (c == EOF) return line.empty() ? line_read::end : line_read::unended;
    line += static_cast<char>(c);
    if (c == '\n') return line_read::line;
  }
}

bool text_file::take_line_end() {
  if (ended_ || !f_) return false;
  int c = raw_get();
  if (c == '\n') return true;
  if (!binary_ && c == '\r') {
    int d = raw_get();
    if (d == '\n') return true;
    // The later byte goes back first, so that raw_get returns the CR before it: with CR X ahead, X
    // and then CR are pushed, and the next reads get CR, X.
    raw_unget(d);
  }
  raw_unget(c);
  return false;
}

bool text_file::write(std::string_view text) {
  if (!f_) return false;
  auto put = [&](const char* p, std::size_t n) {
    if (std::fwrite(p, 1, n, f_) == n) return true;
    note_failure(errno);
    return false;
  };
  if (binary_) return put(text.data(), text.size());
  std::size_t start = 0;
  // i runs one past the last character so that a tail without "\n" is written too. For "a\nb", i =
  // 1 writes "a" and CR LF, and i = 3 writes "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::size_t len = i - start;
      if (len && !put(text.data() + start, len)) return false;
      if (i < text.size() && !put("\r\n", 2)) return false;
      start = i + 1;
    }
  }
  return true;
}

bool text_file::flush() {
  if (!f_) return false;
  if (std::fflush(f_) == 0) return true;
  note_failure(errno);
  return false;
}
bool text_file::sync() {
  if (!flush()) return false;
  if (fsync(fileno(f_)) == 0) return true;
  note_failure(errno);
  return false;
}
bool text_file::error() const {
  return !f_ || std::ferror(f_) != 0;
}
void text_file::discard_pending() {
  if (!f_) return;
  __fpurge(f_);
  std::clearerr(f_);
  pushed_ = 0;
}

namespace {

// A descriptor closed with its scope.
struct fd_closer {
  int fd;
  ~fd_closer() {
    if (fd >= 0) ::close(fd);
  }
};

// pread may deliver fewer bytes than asked, so the loop goes on until all n are in; a file that
// ends earlier is a failure.
bool read_at(int fd, char* buf, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t got = ::pread(fd, buf, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got, n -= static_cast<std::size_t>(got), at += got;
  }
  return true;
}

// Gives the bytes that text_file::write() produces in text mode; take_back_append() compares
// against them, so the two translations must stay alike.
std::string dos_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> ready_list_for_append(std::string_view configured) {
  host_path hp = resolve(configured);
  if (!hp.ok()) return std::nullopt;
  fd_closer f{::open(hp.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0 && errno == ENOENT) return 0;
  if (f.fd < 0) {
    note_failure(errno);
    return std::nullopt;
  }
  struct stat st;
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  off_t size = st.st_size;
  // The Ctrl-Z bytes at the very end, however many, read back a block at a time.
  off_t end = size;
  // In a list of 5000 bytes whose last 4100 are Ctrl-Z, the first round reads bytes 904 to 4999,
  // finds nothing else and sets end to 904; the second reads the 904 bytes before them, drops 4
  // and stops with end at 900.
  for (char block[4096]; end > 0;) {
    const off_t n = std::min<off_t>(end, static_cast<off_t>(sizeof block));
    if (!read_at(f.fd, block, static_cast<std::size_t>(n), end - n)) return std::nullopt;
    off_t k = n;
    while (k > 0 && block[k - 1] == 0x1a) --k;
    end -= n - k;
    if (k > 0) break;
  }
  char c = 0;
  if (end != size) {
    // Cut only when nothing was appended since it was looked at.
    if (fstat(f.fd, &st) != 0 || st.st_size != size || ftruncate(f.fd, end) != 0)
      return std::nullopt;
    size = end;
  }
  if (size > 0) {
    if (!read_at(f.fd, &c, 1, size - 1)) return std::nullopt;
    // The last byte left after the cut decides. LINE with one Ctrl-Z goes from 5 bytes to 4, ends
    // in E, gets CR LF and is reported as 6; a final CR gets only the LF it lacks.
    if (c != '\n') {
      const std::string_view line_end = c == '\r' ? "\n" : "\r\n";
      if (::pwrite(f.fd, line_end.data(), line_end.size(), size) !=
          static_cast<ssize_t>(line_end.size()))
        return std::nullopt;
      size += static_cast<off_t>(line_end.size());
    }
  }
  return static_cast<std::int64_t>(size);
}

// With from 100 and the text "ab\n", 4 bytes once translated: a size of 100 is already taken back,
// 102 holding "ab" or 104 holding all of it is cut to 100, 110 beginning with the text is whole,
// and differing bytes or a size below 100 are broken.
appended take_back_append(std::string_view configured, std::int64_t from, std::string_view text) {
  host_path hp = resolve(configured);
  if (!hp.ok() || from < 0) return appended::broken;
  fd_closer f{::open(hp.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return appended::broken;
  const std::string bytes = dos_bytes(text);
  const std::int64_t size = st.st_size;
  if (size == from) return appended::taken_back;
  if (size < from) return appended::broken;
  const std::size_t there = static_cast<std::size_t>(size - from);
  std::string found(std::min(there, bytes.size()), '\0');
  if (!read_at(f.fd, found.data(), found.size(), from) || found != bytes.substr(0, found.size()))
    return appended::broken;
  // More than the text: another writer's bytes follow it, and they stay.
  if (there > bytes.size()) return appended::whole;
  if (ftruncate(f.fd, from) != 0) return there == bytes.size() ? appended::whole : appended::broken;
  fsync(f.fd);  // the cut stands for every reader from here on, synced or not
  return appended::taken_back;
}

bool record_file::fail(int errnum) {
  note_failure(errnum);
  error_ = error_text(errnum);
  return false;
}

bool record_file::open(std::string_view configured, bool shared) {
  close();
  shared_ = shared;
  host_path hp = resolve(configured);
  if (!hp.ok()) {
    error_ = "no such drive or path";
    return false;
  }
  fd_ = ::open(hp.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
               0666);
  if (fd_ < 0) {
    // A FIFO with nobody reading it: refused at once rather than waited for.
    if (errno == ENXIO) {
      error_ = "not a regular file";
      return false;
    }
    return fail(errno);
  }
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = "not a regular file";
    close();
    return false;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

bool record_file::close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0 || fail(errno);
  // The descriptor is given up even when close reports an error: Linux has normally released the
  // number by then, and closing it again could hit another file.
  fd_ = -1;
  return ok;
}

bool record_file::append(std::string_view record) {
  taken_back_ = true;
  if (fd_ < 0) return false;
  // Other runs appending to the same file wait while this record goes in, or is taken back.
  while (shared_ && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Frees the lock on every way out, which is after any take-back; -1 marks a file used without a
  // lock.
  struct unlock {
    int fd;
    ~unlock() {
      if (fd >= 0) ::flock(fd, LOCK_UN);
    }
  } unlocked{shared_ ? fd_ : -1};
  ssize_t n;
  // Only an interrupted write that put nothing in is repeated. A short one is not continued, since
  // a record must go in with one write.
  do {
    n = ::write(fd_, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(record.size())) return true;
  const int e = n < 0 ? errno : ENOSPC;  // a short write: the file took no more
  // Appending leaves the offset at the end of what this write put there, and nobody else wrote
  // meanwhile (the lock, or a file of this process's alone): the record began n bytes before.
  if (n > 0) {
    // If 30 bytes of an 80-byte record went into a file of 1000, the offset is now 1030 and the
    // cut goes back to 1030 - 30 = 1000.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < n || ::ftruncate(fd_, end - n) != 0) taken_back_ = false;
  }
  return fail(e);
}

bool record_file::sync() {
  if (fd_ < 0) return false;
  return ::fsync(fd_) == 0 || fail(errno);
}

bool record_file::truncate(std::int64_t length) {
  if (fd_ < 0) return false;
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 || fail(errno);
}

std::int64_t record_file::size() {
  struct stat st;
  if (fd_ < 0) return -1;
  if (fstat(fd_, &st) != 0) {
    fail(errno);
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace frl::platform

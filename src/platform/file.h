// Files opened through configured paths, in DOS binary or text mode.
//
// Text mode stands in for DOS text mode: writing turns "\n" into CR LF; reading turns CR LF (or
// a lone LF) into "\n" and ends at a Ctrl-Z, or passes over it (see ctrl_z). FILES.BBS,
// FILES.BAK, the log and FRL.LST are text; FRL.CFG, FILES.DIL, DIL.BAK and FRL.UTL are binary.
// Both classes own their stream (RAII).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace frl::platform {

// Which file an open stream is on and the state its contents are in: any write to the file, and
// any replacement of it, changes one of these (times in nanoseconds).
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const file_identity&) const = default;
};

// Modes as the C library names them: "r", "w", "a", "r+", "w+", "a+" (binary is implied by the
// class; a "b" in the mode is accepted and ignored).
class binary_file {
 public:
  binary_file() = default;
  ~binary_file() { close(); }
  binary_file(binary_file&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
  binary_file& operator=(binary_file&& o) noexcept;
  binary_file(const binary_file&) = delete;
  binary_file& operator=(const binary_file&) = delete;

  // Opens a configured path; false (and closed) when it cannot be opened.
  bool open(std::string_view configured, std::string_view mode);
  bool is_open() const { return f_ != nullptr; }
  bool close();  // false when pending data could not be written

  std::size_t read(void* buf, std::size_t n);
  // Reads from here to the end into out (replacing it); false when a read failed.
  bool read_rest(std::string& out);
  std::size_t write(const void* buf, std::size_t n);
  int get_byte();  // EOF at the end
  bool put_byte(unsigned char c);
  bool seek(std::int64_t offset, int whence = SEEK_SET);
  std::int64_t tell();
  std::int64_t size();                 // seeks to the end and back
  bool truncate(std::int64_t length);  // cuts the file after length bytes
  bool flush();
  bool sync();  // flush and fsync, for files that must reach the disk whole
  bool error() const;
  // Flushes, then tells the file's identity; nullopt when it cannot be examined.
  std::optional<file_identity> identity();

 private:
  std::FILE* f_ = nullptr;
};

// A whole file's bytes into out; false when it cannot be opened or read to its end.
bool read_whole_file(std::string_view configured, std::string& out);

// Outcome of reading one line in text mode.
enum class line_read {
  line,     // a whole line, its "\n" stored
  piece,    // the buffer filled before the line ended; the rest comes with the next read
  unended,  // the text ended (end of file or Ctrl-Z) after some characters but no line end
  end,      // nothing left
};

// What a Ctrl-Z byte means to a text-mode read: the end of the text (DOS's end mark), or nothing:
// the byte is dropped and reading goes on. A description list takes the second, because a BBS
// appends its next lines after the end mark that a DOS editor left.
enum class ctrl_z { ends_text, dropped };

class text_file {
 public:
  text_file() = default;
  ~text_file() { close(); }
  text_file(text_file&& o) noexcept;
  text_file& operator=(text_file&& o) noexcept;
  text_file(const text_file&) = delete;
  text_file& operator=(const text_file&) = delete;

  // A "b" in the mode turns the translation off (FRL.UTL is written through this class that way).
  bool open(std::string_view configured, std::string_view mode);
  // Opens only a regular file, and never waits to open it (a FIFO with nobody reading it, or a
  // device, is refused at once); false when it is not one or cannot be opened.
  bool open_regular(std::string_view configured, std::string_view mode);
  // A stream on standard error, not owned (for messages when the log cannot be opened).
  static text_file standard_error();
  bool is_open() const { return f_ != nullptr; }
  bool close();

  // Reads like fgets: at most capacity - 1 characters and a NUL into buf, including the "\n".
  line_read read_line(char* buf, std::size_t capacity);
  // Reads one whole line of any length into line, its "\n" included; never a piece.
  line_read read_line(std::string& line);
  // After a piece: takes the line end (CR LF or LF) when it comes next, so that a line that just
  // filled the buffer ends there instead of being followed by an empty one. True when it did.
  bool take_line_end();
  // True once a read has met the end of the text.
  bool at_end() const { return ended_; }
  // How reads take a Ctrl-Z from now on; an open starts with ends_text.
  void set_ctrl_z(ctrl_z z) { ctrl_z_ = z; }

  bool write(std::string_view text);  // "\n" becomes CR LF
  bool flush();
  bool sync();
  bool error() const;
  // Drops what is written but not yet handed to the file, and the error state: a line whose
  // write failed is then not written later by a flush that happens to succeed.
  void discard_pending();

 private:
  bool open_as(std::string_view configured, std::string_view mode, bool regular_only);
  int next_char();  // translated character, EOF at the end of the text
  int raw_get();
  void raw_unget(int c);
  std::FILE* f_ = nullptr;
  bool owned_ = true;
  bool binary_ = false;
  bool ended_ = false;
  ctrl_z ctrl_z_ = ctrl_z::ends_text;
  int pushback_[2] = {};
  int pushed_ = 0;
};

// Readies a description list (DOS text) for a line to be appended, and tells its size then (0
// for a list not there yet, which the append makes); nullopt when it cannot be read or changed.
// A Ctrl-Z end mark at its end is dropped: a DOS program reading the list stops at it, so a line
// written after it would be lost to that reader. A last line without its line end gets CR LF, so
// the appended line is a line of its own and not the tail of the one before.
std::optional<std::int64_t> ready_list_for_append(std::string_view configured);

// What stands where text (DOS text: "\n" written as CR LF) was appended to a file from byte
// `from` on, after take_back_append.
enum class appended {
  taken_back,  // nothing: the file ends at `from` again
  whole,       // the whole text, which could not be taken back
  broken,      // something else: a part of it with other bytes after, or the file cannot be read
};
// Takes back text appended to a file from `from` on that could not be made durable: the file is
// cut back to `from` when what stands after it is that text or a part of it, and nothing that
// was appended after it would be cut away.
appended take_back_append(std::string_view configured, std::int64_t from, std::string_view text);

// A file that records are appended to, each whole or not at all. Each record goes in one write of
// its own, so that runs sharing the file never interleave within a record (O_APPEND makes each
// write land whole at the end); a record the file could not take whole (a full disk) is taken back
// to the file's size before it, so that no fragment is left for the next record to run into. A
// lock on the file is held around each append, so that a take-back never cuts another run's
// record.
class record_file {
 public:
  record_file() = default;
  ~record_file() { close(); }
  record_file(const record_file&) = delete;
  record_file& operator=(const record_file&) = delete;

  // Opens a configured path for appending, creating it; false when it cannot be. Only a regular
  // file is taken, and the open never waits (a FIFO with nobody reading it is refused at once,
  // as is a device). The reason is then in last_error(). A file only this process writes (its
  // own journal) needs no lock around its appends: shared false.
  bool open(std::string_view configured, bool shared = true);
  bool is_open() const { return fd_ >= 0; }
  bool close();  // false when the system reports that what was written may not have reached it
  // Appends the bytes in one write; false when they could not all be written, the file then as
  // it was before (or, when even that failed, with taken_back() false).
  bool append(std::string_view record);
  bool taken_back() const { return taken_back_; }
  bool sync();
  bool truncate(std::int64_t length);
  std::int64_t size();  // -1 when it cannot be told
  const std::string& last_error() const { return error_; }

 private:
  bool fail(int errnum);
  int fd_ = -1;
  bool shared_ = true;
  bool taken_back_ = true;
  std::string error_;
};

}  // namespace frl::platform

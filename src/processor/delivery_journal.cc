/*
 * Appends numbered, tab-separated delivery records to a file in a work directory and parses such a
 * file back into a list of deliveries. place() hands out the number under which line(), index()
 * and done() file their records. These four write through put(), which opens the file on first use
 * and refuses everything until open() has set a path. The numbers still in open_ decide whether
 * the file may be emptied or removed at the end. parse_journal() uses none of that state and
 * passes over lines it cannot read.
 */
#include "processor/delivery_journal.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/error_text.h"
#include "platform/file_system.h"

namespace frl {

namespace {

constexpr std::string_view header = "FRL-JOURNAL 1\n";

// Empty fields count: "a\t\tb" gives three views and an empty line gives one, so the result is
// never empty. The views point into the caller's buffer.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

// The whole field must be the number: "12x", "" and a value too large for Int all fail. On false,
// out may already have been changed, as "12x" stores 12.
template <typename Int>
bool number(std::string_view s, Int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::string journal_escape(std::string_view field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\t':
        out += "%09";
        break;
      case '\n':
        out += "%0A";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\0':
        out += "%00";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Both characters after "%" must be hex digits, which the end pointer proves; otherwise the "%" is
// copied as it stands, so "%zz" and a trailing "%4" come back unchanged.
std::string journal_unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    unsigned v = 0;
    if (field[i] == '%' && i + 2 < field.size() &&
        std::from_chars(field.data() + i + 1, field.data() + i + 3, v, 16).ptr ==
            field.data() + i + 3) {
      out += static_cast<char>(v);
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<journal_delivery> parse_journal(std::string_view bytes) {
  std::vector<journal_delivery> out;
  if (!bytes.starts_with(header)) return out;
  bytes.remove_prefix(header.size());
  // Looked up afresh for every record, because a push_back to out may move the entries and leave
  // an earlier pointer dangling.
  auto find = [&](long id) -> journal_delivery* {
    for (journal_delivery& d : out)
      if (d.id == id) return &d;
    return nullptr;
  };
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) break;  // cut off by a kill: not a record
    std::vector<std::string_view> f = split_tabs(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    long id = 0;
    if (f.size() < 2 || f[0].size() != 1 || !number(f[1], id)) continue;
    std::vector<std::string> v;
    for (std::size_t i = 2; i < f.size(); ++i) v.push_back(journal_unescape(f[i]));
    journal_delivery* d = find(id);
    switch (f[0][0]) {
      case 'P':
        if (d || v.size() != 4) break;
        out.push_back({});
        d = &out.back();
        d->id = id;
        d->upload = v[0];
        d->result = v[1];
        // The entry goes in before its numbers are parsed, so a bad one takes it out again; later
        // records of that number then find no delivery and are dropped.
        if (!number(v[2], d->device) || !number(v[3], d->inode)) out.pop_back();
        break;
      case 'U':
        if (!d || v.size() != 4) break;
        // Filled in place; one unreadable number resets the whole identity, so a half-read one is
        // never left to compare a file with.
        d->upload_id = platform::file_identity{};
        if (!number(v[0], d->upload_id->device) || !number(v[1], d->upload_id->inode) ||
            !number(v[2], d->upload_id->size) || !number(v[3], d->upload_id->mtime_ns))
          d->upload_id.reset();
        break;
      case 'L':
        // The field count is tested before v[1] is touched, and listed is set only once the offset
        // has parsed.
        if (!d || v.size() != 4 || !number(v[1], d->list_from)) break;
        d->listed = true;
        d->list = v[0];
        d->line = v[2];
        d->with_index = v[3] == "1";
        break;
      case 'I':
        if (!d || v.size() != 5 || !number(v[1], d->source_at) || !number(v[3], d->destin_from))
          break;
        d->indexed = true;
        d->source_dil = v[0];
        d->destin_dil = v[2];
        d->record = v[4];
        break;
      case 'D':
        if (d) d->done = true;
        break;
      default:
        break;
    }
  }
  return out;
}

std::string delivery_journal::path_in(std::string_view work_dir) {
  return std::string(work_dir) + "\\.FRL-JOURNAL";
}

// next_ is not reset, so numbers go on rising when one object moves from one work directory to
// another.
void delivery_journal::open(std::string_view work_dir) {
  file_.close();
  headed_ = false;
  path_ = path_in(work_dir);
  open_.clear();
  unsynced_ = false;
}

bool delivery_journal::put(const std::string& record) {
  if (path_.empty()) return false;
  // The work directory is locked by this run: no other process appends to its journal.
  if (!file_.is_open() && !file_.open(path_, false)) {
    error_ = file_.last_error();
    return false;
  }
  if (!headed_) {
    // Once per file: whether it holds the header already (a journal kept for the next run).
    const std::int64_t size = file_.size();
    if (size < 0) {
      error_ = file_.last_error();
      return false;
    }
    headed_ = size > 0;
  }
  // The header travels in the same append as the first record, so no separate header write can
  // fail between them.
  std::string text = headed_ ? record : std::string(header) + record;
  // Set ahead of the append, so even a failed write leaves the journal due for a sync.
  unsynced_ = true;
  if (!file_.append(text)) {
    error_ = file_.last_error();
    return false;
  }
  headed_ = true;
  return true;
}

long delivery_journal::place(std::string_view upload, std::string_view result, std::uint64_t device,
                             std::uint64_t inode,
                             const std::optional<platform::file_identity>& upload_id) {
  long id = ++next_;
  std::string record = "P\t" + std::to_string(id) + "\t" + journal_escape(upload) + "\t" +
                       journal_escape(result) + "\t" + std::to_string(device) + "\t" +
                       std::to_string(inode) + "\n";
  // In the same write: a P record never stands without the upload it names.
  if (upload_id)
    record += "U\t" + std::to_string(id) + "\t" + std::to_string(upload_id->device) + "\t" +
              std::to_string(upload_id->inode) + "\t" + std::to_string(upload_id->size) + "\t" +
              std::to_string(upload_id->mtime_ns) + "\n";
  // A failed write uses up the number but leaves open_ alone. The 0 returned makes line(), index()
  // and done() return false without writing.
  if (!put(record)) return 0;
  open_.push_back(id);
  return id;
}

bool delivery_journal::line(long id, std::string_view list, std::int64_t from,
                            std::string_view text, bool with_index) {
  return id != 0 && put("L\t" + std::to_string(id) + "\t" + journal_escape(list) + "\t" +
                        std::to_string(from) + "\t" + journal_escape(text) + "\t" +
                        (with_index ? "1" : "0") + "\n");
}

bool delivery_journal::index(long id, std::string_view source, std::int64_t at,
                             std::string_view destin, std::int64_t from, std::string_view record) {
  return id != 0 && put("I\t" + std::to_string(id) + "\t" + journal_escape(source) + "\t" +
                        std::to_string(at) + "\t" + journal_escape(destin) + "\t" +
                        std::to_string(from) + "\t" + journal_escape(record) + "\n");
}

bool delivery_journal::done(long id) {
  if (id == 0) return false;
  // The number leaves open_ before the D record is written, so a false from here does not keep the
  // delivery counted as open.
  open_.erase(std::remove(open_.begin(), open_.end(), id), open_.end());
  return put("D\t" + std::to_string(id) + "\n");
}

bool delivery_journal::sync() {
  if (!unsynced_) return true;
  // On failure unsynced_ stays set, so the next call tries again instead of reporting success.
  if (!file_.sync()) {
    error_ = file_.last_error();
    return false;
  }
  unsynced_ = false;
  return true;
}

bool delivery_journal::clear_if_idle() {
  if (!open_.empty()) return false;
  if (file_.is_open() && !file_.truncate(0)) {
    error_ = file_.last_error();
    return false;
  }
  // The next put() must look at the size again: it finds 0 and writes the header anew.
  headed_ = false;
  unsynced_ = false;
  return true;
}

bool delivery_journal::remove_if_idle() {
  if (path_.empty()) return true;
  bool ok = true;
  if (open_.empty()) {
    ok = clear_if_idle();
    file_.close();
    // Only an empty file is removed. A journal kept from an earlier run that this one never opened
    // was not truncated above, so it still has its records and stays.
    if (ok && platform::file_size(path_) == std::uint64_t{0} && !platform::remove_file(path_)) {
      error_ = platform::last_failure();
      ok = false;
    }
  }
  file_.close();
  // With no path, is_open() turns false and put() refuses records until the next open().
  path_.clear();
  return ok;
}

}  // namespace frl

// The uploader index FILES.DIL: 51-byte records (base name, uploader, a number) that follow an
// upload from the source directory's index into the destination directory's, and the compaction
// of the source index at the end of the run. An index is read through in pieces and never held
// whole, so memory does not grow with it beyond eight bytes a record in the cache.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "processor/processor.h"

namespace frl {

namespace {

// scripts/bench builds with FRL_NO_INDEX_CACHE to measure what reading the index once per pass
// saves over reading it for every moved file; the results are the same either way.
#ifdef FRL_NO_INDEX_CACHE
constexpr bool use_index_cache = false;
#else
constexpr bool use_index_cache = true;
#endif

// One record: fname (9 bytes, NUL-terminated base name), up_name (40), point (16-bit, little
// endian). Bytes after a field's NUL mean nothing.
constexpr std::size_t dil_size = 51;
constexpr std::size_t fname_size = 9;
constexpr std::size_t point_at = 49;
using dil_rec = std::array<char, dil_size>;

// Whole records read at a time when an index is read through.
constexpr std::size_t records_per_read = 1024;

std::string_view fname_of(const char* rec) {
  const void* nul = std::memchr(rec, '\0', fname_size);
  return std::string_view(rec, nul ? static_cast<const char*>(nul) - rec : fname_size);
}

// Blanked records (first byte NUL) and empty slots (first byte blank) never match a name.
bool is_blank(const char* rec) {
  return rec[0] == '\0' || rec[0] == ' ';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool same_name(const char* rec, std::string_view lower_name) {
  std::string_view name = fname_of(rec);
  return name.size() == lower_name.size() &&
         std::equal(name.begin(), name.end(), lower_name.begin(),
                    [](char a, char b) { return lower(a) == b; });
}

// FNV-1a over the case-folded name.
std::uint32_t name_hash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(lower(c));
    h *= 16777619u;
  }
  return h;
}

// Record numbers live in 31 bits; the top bit marks a blanked record. An index of more records
// (over 100 GB) is refused as unreadable rather than misread.
constexpr std::uint32_t blanked_bit = 0x80000000u;
constexpr std::uint64_t max_records = blanked_bit;

std::uint32_t number_of(const dil_name_entry& e) {
  return e.number & ~blanked_bit;
}
bool entry_before(const dil_name_entry& a, const dil_name_entry& b) {
  return a.hash != b.hash ? a.hash < b.hash : number_of(a) < number_of(b);
}

// Reads the index from its start in whole records, giving each with its offset to each_record
// until that returns false; the length read (a trailing fragment included) goes to length.
// False when a read failed.
bool read_records(platform::binary_file& index,
                  const std::function<bool(const char*, std::int64_t)>& each_record,
                  std::int64_t* length = nullptr) {
  if (!index.seek(0)) return false;
  std::array<char, dil_size * records_per_read> buf;
  std::int64_t at = 0;
  for (;;) {
    std::size_t n = index.read(buf.data(), buf.size());
    for (std::size_t i = 0; i + dil_size <= n; i += dil_size)
      if (!each_record(buf.data() + i, at + static_cast<std::int64_t>(i))) {
        if (length) *length = -1;
        return true;
      }
    at += static_cast<std::int64_t>(n);
    if (n < buf.size()) break;  // the end, or a failed read
  }
  if (length) *length = at;
  return !index.error();
}

// The record at offset at; false when it cannot be read whole.
bool read_record(platform::binary_file& index, std::int64_t at, dil_rec& rec) {
  return index.seek(at) && index.read(rec.data(), dil_size) == dil_size;
}

// The appended records join the sorted ones once there are enough of them that looking through
// them one by one would cost more than merging.
void merge_added(dil_index_cache& cache) {
  if (cache.added.size() < records_per_read) return;
  std::sort(cache.added.begin(), cache.added.end(), entry_before);
  std::size_t mid = cache.sorted.size();
  cache.sorted.insert(cache.sorted.end(), cache.added.begin(), cache.added.end());
  cache.added.clear();
  std::inplace_merge(cache.sorted.begin(), cache.sorted.begin() + static_cast<std::ptrdiff_t>(mid),
                     cache.sorted.end(), entry_before);
}

// Reads the names of the index into the cache; false when it cannot be read to its end.
bool load_index(platform::binary_file& index, dil_index_cache& cache) {
  cache.sorted.clear();
  cache.added.clear();
  std::int64_t length = index.size();
  if (length < 0 || static_cast<std::uint64_t>(length) / dil_size > max_records) return false;
  cache.sorted.reserve(static_cast<std::size_t>(length) / dil_size);
  auto each = [&](const char* rec, std::int64_t at) {
    if (!is_blank(rec))
      cache.sorted.push_back({name_hash(fname_of(rec)), static_cast<std::uint32_t>(at / dil_size)});
    return true;
  };
  if (!read_records(index, each, &cache.size) ||
      static_cast<std::uint64_t>(cache.size) / dil_size > max_records)
    return false;
  std::sort(cache.sorted.begin(), cache.sorted.end(), entry_before);
  return true;
}

// The entries that may hold a name of that hash, in file order: those read, then those added.
template <typename each_entry>
bool for_each_candidate(dil_index_cache& cache, std::uint32_t hash, each_entry each) {
  auto [from, to] = std::equal_range(
      cache.sorted.begin(), cache.sorted.end(), dil_name_entry{hash, 0},
      [](const dil_name_entry& a, const dil_name_entry& b) { return a.hash < b.hash; });
  for (auto it = from; it != to; ++it)
    if (!each(*it)) return false;
  for (dil_name_entry& e : cache.added)
    if (e.hash == hash && !each(e)) return false;
  return true;
}

// The first live record of the case-folded name, read into rec: its offset, -1 when there is
// none, nullopt when the index could not be read. A record spelled `exact` comes first: on a disk
// that tells case, foo.zip and FOO.ZIP are two uploads, each with a record of its own spelling.
std::optional<std::int64_t> find_first(platform::binary_file& index, dil_index_cache& cache,
                                       std::string_view lower_name, dil_rec& rec,
                                       std::string_view exact = {}) {
  std::int64_t found = -1;
  dil_rec first_rec{};
  bool readable = true;
  bool spelled = false;
  for_each_candidate(cache, name_hash(lower_name), [&](const dil_name_entry& e) {
    if (e.number & blanked_bit) return true;
    std::int64_t at = static_cast<std::int64_t>(e.number) * static_cast<std::int64_t>(dil_size);
    if (!read_record(index, at, rec)) {
      readable = false;
      return false;
    }
    if (is_blank(rec.data()) || !same_name(rec.data(), lower_name)) return true;  // another name
    spelled = exact.empty() || fname_of(rec.data()) == exact;
    if (found < 0 || spelled) found = at, first_rec = rec;
    return !spelled;
  });
  if (!readable) return std::nullopt;
  rec = first_rec;
  return found;
}

// The cache after the record at offset at, named name, was blanked.
void note_blank(dil_index_cache& cache, std::int64_t at, std::string_view name) {
  const auto number = static_cast<std::uint32_t>(at / static_cast<std::int64_t>(dil_size));
  for_each_candidate(cache, name_hash(name), [&](dil_name_entry& e) {
    if (e.number != number) return true;
    e.number |= blanked_bit;
    return false;
  });
}

// Where an appended record goes: after the index's end, filled out to a record boundary when the
// index ends in a partial record (a writer that crashed mid-record). The fragment's bytes stay as
// they are and become a record of their own; run on into the new record it would make one
// garbage record of both, and compaction would then lose the new one.
struct appended {
  std::int64_t end = 0;    // the index's size before the append
  std::size_t filler = 0;  // NUL bytes written before the record
  std::int64_t at() const { return end + static_cast<std::int64_t>(filler); }
};

// The cache after rec was appended as where says to the cached file, which index reads.
void note_append(platform::binary_file& index, dil_index_cache& cache, const appended& where,
                 const dil_rec& rec) {
  if (where.end != cache.size) {
    cache.valid = false;  // someone else wrote to it meanwhile
    return;
  }
  if (static_cast<std::uint64_t>(where.at()) / dil_size >= max_records) {
    cache.valid = false;  // beyond what a record number holds: read afresh, and refused
    return;
  }
  auto add = [&](const char* r, std::int64_t at) {
    if (!is_blank(r))
      cache.added.push_back(
          {name_hash(fname_of(r)), static_cast<std::uint32_t>(at / std::int64_t{dil_size})});
  };
  if (where.filler != 0) {  // the fragment is a record now
    dil_rec fragment;
    std::int64_t at = where.at() - static_cast<std::int64_t>(dil_size);
    if (!read_record(index, at, fragment)) {
      cache.valid = false;
      return;
    }
    add(fragment.data(), at);
  }
  add(rec.data(), where.at());
  cache.size = where.at() + static_cast<std::int64_t>(dil_size);
  merge_added(cache);
}

// Appends one record on a record boundary and tells where it went; a failed append is cut off
// again, so no fragment shifts the records that come after it.
std::optional<appended> append_record(platform::binary_file& index, const dil_rec& rec) {
  appended where;
  where.end = index.size();
  if (where.end < 0) return std::nullopt;
  std::size_t partial = static_cast<std::size_t>(where.end) % dil_size;
  if (partial != 0) where.filler = dil_size - partial;
  dil_rec filler{};
  if (index.write(filler.data(), where.filler) == where.filler &&
      index.write(rec.data(), rec.size()) == rec.size() && index.flush())
    return where;
  index.truncate(where.end);
  return std::nullopt;
}

// New contents for the file at a target path, written under a temporary name in the directory
// dir and renamed over the target once whole, so that the target holds either its old or its new
// contents, with its owner, group and mode. The temporary file goes again unless it was renamed.
class replacement {
 public:
  explicit replacement(const std::string& dir) {
    std::optional<std::string> made = platform::make_temp_file(dir);
    if (!made) return;
    temp_ = *made;
    ok_ = out_.open(temp_, "w");
  }
  ~replacement() {
    out_.close();
    if (!temp_.empty()) platform::remove_file(temp_);
  }
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;

  void write(const char* bytes, std::size_t n) { ok_ = ok_ && out_.write(bytes, n) == n; }
  // Puts the contents in place; owner_kept is false when this user may not set the owner and
  // group.
  bool commit(const std::string& target, bool& owner_kept) {
    ok_ = ok_ && out_.sync();
    ok_ = out_.close() && ok_;
    ok_ = ok_ && platform::replace_keeping_owner(temp_, target, &owner_kept);
    if (ok_) temp_.clear();
    return ok_;
  }

 private:
  std::string temp_;
  platform::binary_file out_;
  bool ok_ = false;
};

// True when the index holds the record's bytes at any offset from start on.
bool holds_from(platform::binary_file& index, std::int64_t start, const dil_rec& rec) {
  if (!index.seek(start)) return false;
  std::string_view wanted(rec.data(), rec.size());
  std::string window;  // the end of the last piece, where a match may begin, and the next piece
  std::array<char, dil_size * records_per_read> buf;
  std::size_t n;
  while ((n = index.read(buf.data(), buf.size())) > 0) {
    window.append(buf.data(), n);
    if (window.find(wanted) != std::string::npos) return true;
    window.erase(0, window.size() - std::min(window.size(), dil_size - 1));
  }
  return false;
}

}  // namespace

void processor::conndoor() {
  if (readback != 0 || copyback != 0 || fil_k == 0) return;
  // A step that failed leaves the delivery open in the journal: the next run makes the move.
  // (A record that cannot be made at all, its name or path too long, is only said.)
  auto skip = [&](std::string_view why, const std::string& file = {}) {
    dil_cache_.valid = false;
    const std::string message = "** Ferrolith says - " + old_name[0].str() +
                                " - FILES.DIL not updated, " + std::string(why) + " **\n";
    if (file.empty()) {
      log_text(message);
      return;
    }
    const std::string reason = journal_failed_ ? journal_.last_error() : platform::last_failure();
    index_left_open_ = delivery_id_ != 0;
    step_failed(message, shown_path(file) + ": " + reason +
                             (index_left_open_ ? "; the next run moves the record" : ""));
  };

  // Processing in place the upload stays where it is, and so does its record: the destination
  // index is the source's own, whatever destination directory the configuration still names (an
  // empty one would name the index at the root of the disk).
  std::string destin_dir = field_text(config.destin_dir);
  if (config.move_mode != 1 || destin_dir.empty()) destin_dir = field_text(config.source_dir);
  if (!source_dil.assign(field_text(config.source_dir) + "\\FILES.DIL") ||
      !destin_dil.assign(destin_dir + "\\FILES.DIL")) {
    skip("index path too long");
    return;
  }
  if (!con_source.open(source_dil.view(), "r+")) {
    skip("cannot open " + source_dil.str(), source_dil.str());
    return;
  }
  if (!con_destin.open(destin_dil.view(), "a")) {
    skip("cannot open " + destin_dil.str(), destin_dil.str());
    con_source.close();
    return;
  }
  auto fail = [&](std::string_view why, const std::string& file = {}) {
    skip(why, file);
    con_source.close();
    con_destin.close();
  };
  auto note_partial = [&](const appended& where) {
    if (where.filler == 0) return;
    log_text("** Ferrolith says - " + written_path(destin_dil.view()) +
             " ended in a partial record of " + counted(dil_size - where.filler, "byte") +
             ", kept; the record of " + old_name[0].str() +
             " follows it on a record boundary **\n");
  };

  // The base name as the naming rule gives it: the same before and after conversion.
  eline.assign(old_name[0].view());
  convert();
  std::string_view name = file_n.view();
  if (name.empty() || name.size() > fname_size - 1) {
    // A longer name cut to fit would stand for another file.
    fail("name does not fit a FILES.DIL record");
    return;
  }

  // The source index as it stands: from the cache while the file is unchanged since conndoor
  // last saw it, else read afresh. A file that changes while it is read is used but not kept.
  std::optional<platform::file_identity> seen = con_source.identity();
  std::optional<platform::file_identity> destin_seen = con_destin.identity();
  if (!seen || !destin_seen) {
    fail("cannot read " + source_dil.str(), source_dil.str());
    return;
  }
  bool keep = true;
  if (!use_index_cache || !dil_cache_.valid || dil_cache_.identity != *seen) {
    if (!load_index(con_source, dil_cache_)) {
      fail("cannot read " + source_dil.str(), source_dil.str());
      return;
    }
    std::optional<platform::file_identity> after = con_source.identity();
    keep = after && *after == *seen;
    // Records moved but not yet blanked on the disk are gone all the same: those that still
    // hold the name they were moved under, as the blanking will find them.
    for (const pending_blank& b : pending_blanks_) {
      dil_rec there;
      if (b.index != source_dil.view() ||
          b.at + static_cast<std::int64_t>(dil_size) > dil_cache_.size)
        continue;
      if (!read_record(con_source, b.at, there)) {
        fail("cannot read " + source_dil.str(), source_dil.str());
        return;
      }
      if (!is_blank(there.data()) && fname_of(there.data()) == b.name)
        note_blank(dil_cache_, b.at, b.name);
    }
  }
  dil_cache_.valid = true;
  // In list mode the destination index is the source index itself.
  bool same_file = destin_seen->device == seen->device && destin_seen->inode == seen->inode;

  // The first live record of that name in file order.
  dil_rec found;
  // An upload whose name on the disk is not in capitals (the DOS form, for which the first record
  // of the name stands, whatever its case) takes the record of its own spelling first.
  const std::string_view upload = upload_file_name();
  const std::string_view spelled =
      upload == old_name[0].view() ? std::string_view() : upload.substr(0, upload.find('.'));
  std::optional<std::int64_t> first =
      find_first(con_source, dil_cache_, lower_text(name), found, spelled);
  if (!first) {
    fail("cannot read " + source_dil.str(), source_dil.str());
    return;
  }
  std::optional<std::int64_t> where;
  if (*first >= 0) where = *first;

  // Noted in the journal before the destination gains it, with where it will go: the next run
  // then tells whether it got there.
  auto note = [&](const dil_rec& rec, std::int64_t at) {
    std::int64_t end = con_destin.size();
    if (delivery_id_ == 0) return true;
    if (end < 0) return false;
    if (journal_.index(delivery_id_, source_dil.view(), at, destin_dil.view(), end,
                       std::string_view(rec.data(), rec.size())))
      return true;
    journal_failed_ = true;
    return false;
  };
  if (!where) {
    // No record yet: a new one with the upper-case name, no uploader and point 1.
    dil_rec rec{};
    std::memcpy(rec.data(), name.data(), name.size());
    rec[point_at] = 1;
    std::optional<appended> end = note(rec, -1) ? append_record(con_destin, rec) : std::nullopt;
    if (!end) {
      if (journal_failed_)
        fail("the journal of deliveries could not be written",
             delivery_journal::path_in(field_text(config.work_dir)));
      else
        fail("cannot write " + destin_dil.str(), destin_dil.str());
      return;
    }
    note_partial(*end);
    if (same_file) note_append(con_source, dil_cache_, *end, rec);
    indexes_written_.push_back(destin_dil.str());
  } else if (config.move_mode == 1) {
    // The record goes first, so a failed append never loses it from both indexes. Its source
    // record is blanked once the batch of deliveries is on the disk (commit_deliveries).
    const dil_rec& rec = found;
    std::optional<appended> end = note(rec, *where) ? append_record(con_destin, rec) : std::nullopt;
    if (!end) {
      if (journal_failed_)
        fail("the journal of deliveries could not be written",
             delivery_journal::path_in(field_text(config.work_dir)));
      else
        fail("cannot write " + destin_dil.str(), destin_dil.str());
      return;
    }
    note_partial(*end);
    if (same_file) note_append(con_source, dil_cache_, *end, rec);
    indexes_written_.push_back(destin_dil.str());
    pending_blanks_.push_back(
        {source_dil.str(), *where, std::string(fname_of(rec.data())), delivery_id_});
    note_blank(dil_cache_, *where, fname_of(rec.data()));
  }

  std::optional<platform::file_identity> now = con_source.identity();
  dil_cache_.valid = dil_cache_.valid && keep && now;
  if (now) dil_cache_.identity = *now;
  bool source_closed = con_source.close();
  bool destin_closed = con_destin.close();
  if (!source_closed) skip("cannot write " + source_dil.str(), source_dil.str());
  if (!destin_closed) skip("cannot write " + destin_dil.str(), destin_dil.str());
}

std::vector<long> processor::apply_blanks() {
  std::vector<long> failed;
  std::vector<pending_blank> blanks;
  blanks.swap(pending_blanks_);
  for (std::size_t i = 0; i < blanks.size();) {
    // One open and one sync per index.
    platform::binary_file index;
    const std::string path = blanks[i].index;
    bool opened = index.open(path, "r+");
    std::string why = opened ? std::string() : platform::last_failure();
    // The cached index already has these records blanked: while nobody else changed the file
    // since, it stays as cached, and only its identity moves on with these writes.
    std::optional<platform::file_identity> before = opened ? index.identity() : std::nullopt;
    const bool cached = dil_cache_.valid && before &&
                        before->device == dil_cache_.identity.device &&
                        before->inode == dil_cache_.identity.inode;
    bool as_cached = cached && *before == dil_cache_.identity;
    const std::size_t first = i;
    bool written = opened;
    for (; i < blanks.size() && blanks[i].index == path; ++i) {
      dil_rec rec{};
      const char nul = '\0';
      // Only the record that was moved: a file rewritten meanwhile keeps what it now holds.
      bool same = opened && index.seek(blanks[i].at) &&
                  index.read(rec.data(), dil_size) == dil_size && !is_blank(rec.data()) &&
                  fname_of(rec.data()) == blanks[i].name;
      if (!same) as_cached = false;
      // Each blank goes out at once, so that a write that fails is seen as this one's.
      if (same && (!index.seek(blanks[i].at) || index.write(&nul, 1) != 1 || !index.flush())) {
        if (why.empty()) why = platform::last_failure();
        written = as_cached = false;
        failed.push_back(blanks[i].id);
      }
    }
    // Not on the disk unless synced: every blank of this index is then still to be made.
    if (written && !index.sync()) {
      why = platform::last_failure();
      written = as_cached = false;
    }
    if (!written || !opened) {
      for (std::size_t b = first; b < i; ++b) failed.push_back(blanks[b].id);
      step_failed("** Ferrolith says - " + written_path(path) +
                      " - records of moved files not blanked; the next run blanks them **\n",
                  shown_path(path) + ": " + why, false);
    }
    if (cached) {
      std::optional<platform::file_identity> after = as_cached ? index.identity() : std::nullopt;
      if (after)
        dil_cache_.identity = *after;
      else
        dil_cache_.valid = false;
    }
  }
  return failed;
}

bool processor::replay_index(const journal_delivery& d, std::string& why) {
  auto failed = [&](const std::string& path, const std::string& reason) {
    why = shown_path(path) + ": " + reason;
    return false;
  };
  dil_rec rec{};
  std::string source = d.source_dil, destin = d.destin_dil;
  std::int64_t at = d.source_at, from = d.destin_from;
  if (!d.indexed) {
    // The run stopped before it looked the record up: the move is made as it would have made
    // it, from the upload's directory to the result's.
    if (d.result.empty()) return true;
    auto dir_of = [](const std::string& p) {
      return p.substr(0, p.size() - platform::last_component(p).size());
    };
    source = dir_of(d.upload) + "FILES.DIL";
    destin = dir_of(d.result) + "FILES.DIL";
    eline.assign(platform::last_component(d.upload));
    convert();
    std::string name = file_n.str();
    if (name.empty() || name.size() > fname_size - 1) return true;
    platform::binary_file f;
    if (!f.open(source, "r")) {
      if (!platform::name_exists(source)) return true;  // no index to move a record from
      return failed(source, platform::last_failure());
    }
    const std::string lower_name = lower_text(name);
    const bool read = read_records(f, [&](const char* r, std::int64_t offset) {
      if (is_blank(r) || !same_name(r, lower_name)) return true;
      at = offset;
      std::memcpy(rec.data(), r, dil_size);
      return false;
    });
    if (!read) return failed(source, platform::last_failure());
    f.close();
    if (at < 0) {
      std::memcpy(rec.data(), name.data(), name.size());
      rec[point_at] = 1;
    }
    const bool moving = !platform::same_file(dir_of(d.upload) + ".", dir_of(d.result) + ".");
    if (!moving && at >= 0) return true;  // in place a found record stays as it is
    if (!moving) at = -1;
    from = static_cast<std::int64_t>(platform::file_size(destin).value_or(0));
    // Noted as the run would have noted it, so that a replay stopped after the append does not
    // append the record again.
    if (!journal_.index(d.id, source, at, destin, from, std::string_view(rec.data(), dil_size)))
      return failed(delivery_journal::path_in(field_text(config.work_dir)), journal_.last_error());
    if (!journal_.sync())
      return failed(delivery_journal::path_in(field_text(config.work_dir)), journal_.last_error());
  } else if (d.record.size() == dil_size) {
    std::memcpy(rec.data(), d.record.data(), dil_size);
  } else {
    return true;
  }

  // The destination gains the record unless it holds it from where the append went.
  {
    platform::binary_file index;
    if (!index.open(destin, "a+")) return failed(destin, platform::last_failure());
    const bool there = holds_from(index, std::max<std::int64_t>(from, 0), rec);
    if (!there && (!append_record(index, rec) || !index.sync()))
      return failed(destin, platform::last_failure());
  }
  if (at >= 0) {
    pending_blanks_.push_back({source, at, std::string(fname_of(rec.data())), d.id});
    if (!apply_blanks().empty()) return failed(source, "its record could not be blanked");
  }
  return true;
}

void processor::connback() {
  std::string dir = field_text(config.source_dir);
  // The new contents are written under this name first. It begins with a dot and is longer than
  // a DOS name, so it is never an upload's name, and no directory search or list line meets it.
  // The index stays as it was; a call that failed is said with its reason.
  auto refuse = [&](std::string_view why, const std::string& file = {}) {
    const std::string message = "** Ferrolith says - " + written_path(dir + "\\FILES.DIL") +
                                " not compacted, " + std::string(why) + " **\n";
    if (file.empty())
      log_text(message);
    else
      step_failed(message, shown_path(file) + ": " + platform::last_failure(), false);
  };
  if (!source_dil.assign(dir + "\\FILES.DIL") || !destin_dil.assign(dir + "\\DIL.BAK")) {
    refuse("index path too long");
    return;
  }

  // One read through the index writes both new files under temporary names: the backup gets
  // every whole record, the new index the live ones. Nothing is put in place unless the index
  // was read to its end.
  if (!con_source.open(source_dil.view(), "r")) {
    refuse("cannot open it", source_dil.str());
    return;
  }
  replacement backup(dir), compacted(dir);
  std::int64_t length = 0, kept = 0;
  bool readable = read_records(
      con_source,
      [&](const char* rec, std::int64_t) {
        backup.write(rec, dil_size);
        if (!is_blank(rec)) {
          compacted.write(rec, dil_size);
          kept += static_cast<std::int64_t>(dil_size);
        }
        return true;
      },
      &length);
  con_source.close();
  if (!readable) {
    refuse("cannot read it", source_dil.str());
    return;
  }
  // A trailing part shorter than a record is dropped.
  const std::int64_t partial = length % static_cast<std::int64_t>(dil_size);
  if (partial != 0)
    log_text("** Ferrolith says - " + written_path(source_dil.view()) +
             " ended in a partial record of " +
             counted(static_cast<std::uint64_t>(partial), "byte") + ", dropped in compaction **\n");

  bool owner_kept = true;
  auto replaced = [&](const std::string& path) {
    if (!owner_kept)
      log_text("** Ferrolith says - " + written_path(path) +
               " replaced; this user may not give it its old owner **\n");
  };

  // DIL.BAK: the index as it was, whole records only.
  if (!backup.commit(destin_dil.str(), owner_kept)) {
    refuse("cannot write " + written_path(destin_dil.view()), destin_dil.str());
    return;
  }
  replaced(destin_dil.str());

  if (kept == length) return;  // nothing to drop: the index stays as it is
  if (!compacted.commit(source_dil.str(), owner_kept))
    refuse("cannot write the new index", source_dil.str());
  else
    replaced(source_dil.str());
}

}  // namespace frl

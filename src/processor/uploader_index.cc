// The uploader index FILES.DIL: 51-byte records (base name, uploader, a number) that follow an
// upload from the source directory's index into the destination directory's, and the compaction
// of the source index at the end of the run.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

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

// The live records of each name, from the whole records of the index in memory.
void index_names(dil_index_cache& cache) {
  cache.live.clear();
  std::size_t whole = cache.bytes.size() / dil_size * dil_size;
  for (std::size_t at = 0; at < whole; at += dil_size) {
    const char* rec = cache.bytes.data() + at;
    if (!is_blank(rec))
      cache.live[lower_text(fname_of(rec))].push_back(static_cast<std::int64_t>(at));
  }
}

// Reads the whole index into the cache; false when it cannot be read to its end.
bool load_index(platform::binary_file& index, dil_index_cache& cache) {
  cache.bytes.clear();
  if (!index.seek(0) || !index.read_rest(cache.bytes)) return false;
  index_names(cache);
  return true;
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

// The cache after rec was appended as where says to the cached file.
void note_append(dil_index_cache& cache, const appended& where, const dil_rec& rec) {
  if (where.end != static_cast<std::int64_t>(cache.bytes.size())) {
    cache.valid = false;  // someone else wrote to it meanwhile
    return;
  }
  cache.bytes.append(where.filler, '\0');
  cache.bytes.append(rec.data(), rec.size());
  if (where.filler != 0 || cache.bytes.size() % dil_size != 0)
    index_names(cache);  // the fragment is a record now
  else if (!is_blank(rec.data()))
    cache.live[lower_text(fname_of(rec.data()))].push_back(where.at());
}

// The cache after the record at offset at, the first live one of its name, was blanked.
void note_blank(dil_index_cache& cache, std::int64_t at) {
  const char* rec = cache.bytes.data() + at;
  auto it = cache.live.find(lower_text(fname_of(rec)));
  if (it != cache.live.end() && !it->second.empty() && it->second.front() == at)
    it->second.erase(it->second.begin());
  cache.bytes[static_cast<std::size_t>(at)] = '\0';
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

// Replaces the file at target with bytes: they are written whole under a temporary name in the
// directory dir and renamed over target, so target holds either its old or its new contents, with
// its owner, group and mode; owner_kept is false when this user may not set the owner and group.
bool replace_file(const std::string& dir, const std::string& target, std::string_view bytes,
                  bool& owner_kept) {
  std::optional<std::string> made = platform::make_temp_file(dir);
  if (!made) return false;
  const std::string& temp = *made;
  platform::binary_file out;
  if (!out.open(temp, "w")) {
    platform::remove_file(temp);
    return false;
  }
  bool ok = out.write(bytes.data(), bytes.size()) == bytes.size() && out.sync();
  ok = out.close() && ok;
  ok = ok && platform::replace_keeping_owner(temp, target, &owner_kept);
  if (!ok) platform::remove_file(temp);
  return ok;
}

}  // namespace

void processor::conndoor() {
  if (readback != 0 || copyback != 0 || fil_k == 0) return;
  auto skip = [&](std::string_view why) {
    dil_cache_.valid = false;
    log_text("** Ferrolith says - " + old_name[0].str() + " - FILES.DIL not updated, " +
             std::string(why) + " **\n");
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
    skip("cannot open " + source_dil.str());
    return;
  }
  if (!con_destin.open(destin_dil.view(), "a")) {
    con_source.close();
    skip("cannot open " + destin_dil.str());
    return;
  }
  auto fail = [&](std::string_view why) {
    con_source.close();
    con_destin.close();
    skip(why);
  };
  auto note_partial = [&](const appended& where) {
    if (where.filler == 0) return;
    log_text("** Ferrolith says - " + destin_dil.str() + " ended in a partial record of " +
             std::to_string(dil_size - where.filler) + " bytes, kept; the record of " +
             old_name[0].str() + " follows it on a record boundary **\n");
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
    fail("cannot read " + source_dil.str());
    return;
  }
  bool keep = true;
  if (!use_index_cache || !dil_cache_.valid || dil_cache_.identity != *seen) {
    if (!load_index(con_source, dil_cache_)) {
      fail("cannot read " + source_dil.str());
      return;
    }
    std::optional<platform::file_identity> after = con_source.identity();
    keep = after && *after == *seen;
    // Records moved but not yet blanked on the disk are gone all the same.
    for (const pending_blank& b : pending_blanks_)
      if (b.index == source_dil.view() && b.at + static_cast<std::int64_t>(dil_size) <=
                                              static_cast<std::int64_t>(dil_cache_.bytes.size()))
        note_blank(dil_cache_, b.at);
  }
  dil_cache_.valid = true;
  // In list mode the destination index is the source index itself.
  bool same_file = destin_seen->device == seen->device && destin_seen->inode == seen->inode;

  // The first live record of that name in file order.
  std::optional<std::int64_t> where;
  if (auto it = dil_cache_.live.find(lower_text(name));
      it != dil_cache_.live.end() && !it->second.empty())
    where = it->second.front();

  // Noted in the journal before the destination gains it, with where it will go: the next run
  // then tells whether it got there.
  auto note = [&](const dil_rec& rec, std::int64_t at) {
    std::int64_t end = con_destin.size();
    return delivery_id_ == 0 ||
           (end >= 0 && journal_.index(delivery_id_, source_dil.view(), at, destin_dil.view(), end,
                                       std::string_view(rec.data(), rec.size())));
  };
  if (!where) {
    // No record yet: a new one with the upper-case name, no uploader and point 1.
    dil_rec rec{};
    std::memcpy(rec.data(), name.data(), name.size());
    rec[point_at] = 1;
    std::optional<appended> end = note(rec, -1) ? append_record(con_destin, rec) : std::nullopt;
    if (!end) {
      fail("cannot write " + destin_dil.str());
      return;
    }
    note_partial(*end);
    if (same_file) note_append(dil_cache_, *end, rec);
    indexes_written_.push_back(destin_dil.str());
  } else if (config.move_mode == 1) {
    // The record goes first, so a failed append never loses it from both indexes. Its source
    // record is blanked once the batch of deliveries is on the disk (commit_deliveries).
    dil_rec rec;
    std::memcpy(rec.data(), dil_cache_.bytes.data() + *where, dil_size);
    std::optional<appended> end = note(rec, *where) ? append_record(con_destin, rec) : std::nullopt;
    if (!end) {
      fail("cannot write " + destin_dil.str());
      return;
    }
    note_partial(*end);
    if (same_file) note_append(dil_cache_, *end, rec);
    indexes_written_.push_back(destin_dil.str());
    pending_blanks_.push_back({source_dil.str(), *where, std::string(fname_of(rec.data()))});
    note_blank(dil_cache_, *where);
  }

  std::optional<platform::file_identity> now = con_source.identity();
  dil_cache_.valid = dil_cache_.valid && keep && now;
  if (now) dil_cache_.identity = *now;
  bool source_closed = con_source.close();
  bool destin_closed = con_destin.close();
  if (!source_closed) skip("cannot write " + source_dil.str());
  if (!destin_closed) skip("cannot write " + destin_dil.str());
}

bool processor::apply_blanks() {
  bool ok = true;
  std::vector<pending_blank> blanks;
  blanks.swap(pending_blanks_);
  for (std::size_t i = 0; i < blanks.size();) {
    // One open and one sync per index.
    platform::binary_file index;
    const std::string path = blanks[i].index;
    bool opened = index.open(path, "r+");
    // The cached index already has these records blanked: while nobody else changed the file
    // since, it stays as cached, and only its identity moves on with these writes.
    std::optional<platform::file_identity> before = opened ? index.identity() : std::nullopt;
    const bool cached = dil_cache_.valid && before &&
                        before->device == dil_cache_.identity.device &&
                        before->inode == dil_cache_.identity.inode;
    bool as_cached = cached && *before == dil_cache_.identity;
    for (; i < blanks.size() && blanks[i].index == path; ++i) {
      dil_rec rec{};
      const char nul = '\0';
      // Only the record that was moved: a file rewritten meanwhile keeps what it now holds.
      bool same = opened && index.seek(blanks[i].at) &&
                  index.read(rec.data(), dil_size) == dil_size && !is_blank(rec.data()) &&
                  fname_of(rec.data()) == blanks[i].name;
      if (!same) as_cached = false;
      if (same && (!index.seek(blanks[i].at) || index.write(&nul, 1) != 1)) ok = as_cached = false;
    }
    if (opened && !index.sync()) ok = as_cached = false;
    if (!opened) {
      ok = false;
      log_text("** Ferrolith says - " + path + " - records of moved files not blanked **\n");
    }
    if (cached) {
      std::optional<platform::file_identity> after = as_cached ? index.identity() : std::nullopt;
      if (after)
        dil_cache_.identity = *after;
      else
        dil_cache_.valid = false;
    }
  }
  return ok;
}

void processor::replay_index(const journal_delivery& d) {
  dil_rec rec{};
  std::string source = d.source_dil, destin = d.destin_dil;
  std::int64_t at = d.source_at, from = d.destin_from;
  if (!d.indexed) {
    // The run stopped before it looked the record up: the move is made as it would have made
    // it, from the upload's directory to the result's.
    if (d.result.empty()) return;
    auto dir_of = [](const std::string& p) {
      return p.substr(0, p.size() - platform::last_component(p).size());
    };
    source = dir_of(d.upload) + "FILES.DIL";
    destin = dir_of(d.result) + "FILES.DIL";
    eline.assign(platform::last_component(d.upload));
    convert();
    std::string name = file_n.str();
    if (name.empty() || name.size() > fname_size - 1) return;
    std::string bytes;
    platform::binary_file f;
    if (!f.open(source, "r")) return;
    char buf[8192];
    std::size_t n;
    while ((n = f.read(buf, sizeof buf)) > 0) bytes.append(buf, n);
    f.close();
    for (std::size_t i = 0; i + dil_size <= bytes.size(); i += dil_size)
      if (!is_blank(bytes.data() + i) &&
          lower_text(fname_of(bytes.data() + i)) == lower_text(name)) {
        at = static_cast<std::int64_t>(i);
        std::memcpy(rec.data(), bytes.data() + i, dil_size);
        break;
      }
    if (at < 0) {
      std::memcpy(rec.data(), name.data(), name.size());
      rec[point_at] = 1;
    }
    const bool moving = !platform::same_file(dir_of(d.upload) + ".", dir_of(d.result) + ".");
    if (!moving && at >= 0) return;  // in place a found record stays as it is
    if (!moving) at = -1;
    from = static_cast<std::int64_t>(platform::file_size(destin).value_or(0));
  } else if (d.record.size() == dil_size) {
    std::memcpy(rec.data(), d.record.data(), dil_size);
  } else {
    return;
  }

  // The destination gains the record unless it holds it from where the append went.
  {
    platform::binary_file index;
    if (!index.open(destin, "a+")) {
      log_text("** Ferrolith says - " + destin + " - FILES.DIL record not replayed **\n");
      return;
    }
    std::string bytes;
    char buf[8192];
    std::size_t n;
    index.seek(0);
    while ((n = index.read(buf, sizeof buf)) > 0) bytes.append(buf, n);
    const std::size_t start = static_cast<std::size_t>(std::max<std::int64_t>(from, 0));
    const bool there = start <= bytes.size() && bytes.find(std::string_view(rec.data(), dil_size),
                                                           start) != std::string::npos;
    if (!there && (!append_record(index, rec) || !index.sync())) {
      log_text("** Ferrolith says - " + destin + " - FILES.DIL record not replayed **\n");
      return;
    }
  }
  if (at >= 0) {
    pending_blanks_.push_back({source, at, std::string(fname_of(rec.data()))});
    apply_blanks();
  }
}

void processor::connback() {
  std::string dir = field_text(config.source_dir);
  // The new contents are written under this name first. It begins with a dot and is longer than
  // a DOS name, so it is never an upload's name, and no directory search or list line meets it.
  auto refuse = [&](std::string_view why) {
    log_text("** Ferrolith says - " + dir + "\\FILES.DIL not compacted, " + std::string(why) +
             " **\n");
  };
  if (!source_dil.assign(dir + "\\FILES.DIL") || !destin_dil.assign(dir + "\\DIL.BAK")) {
    refuse("index path too long");
    return;
  }

  // The index is read whole before anything is written.
  std::string index;
  {
    if (!con_source.open(source_dil.view(), "r")) {
      refuse("cannot open it");
      return;
    }
    char buf[8192];
    std::size_t n;
    while ((n = con_source.read(buf, sizeof buf)) > 0) index.append(buf, n);
    bool unreadable = con_source.error();
    con_source.close();
    if (unreadable) {
      refuse("cannot read it");
      return;
    }
  }
  // A trailing part shorter than a record is dropped.
  std::string_view records(index.data(), index.size() / dil_size * dil_size);
  if (records.size() != index.size())
    log_text("** Ferrolith says - " + source_dil.str() + " ended in a partial record of " +
             std::to_string(index.size() - records.size()) + " bytes, dropped in compaction **\n");

  bool owner_kept = true;
  auto replaced = [&](const std::string& path) {
    if (!owner_kept)
      log_text("** Ferrolith says - " + path +
               " replaced; this user may not give it its old owner **\n");
  };

  // DIL.BAK: the index as it was, whole records only.
  if (!replace_file(dir, destin_dil.str(), records, owner_kept)) {
    refuse("cannot write " + destin_dil.str());
    return;
  }
  replaced(destin_dil.str());

  std::string compacted;
  compacted.reserve(records.size());
  for (std::size_t at = 0; at < records.size(); at += dil_size)
    if (!is_blank(records.data() + at)) compacted.append(records.data() + at, dil_size);
  if (compacted.size() == index.size()) return;  // nothing to drop: the index stays as it is
  if (!replace_file(dir, source_dil.str(), compacted, owner_kept))
    refuse("cannot write the new index");
  else
    replaced(source_dil.str());
}

}  // namespace frl

/*
 * Files are reduced to fingerprints, the fingerprints are kept as rows of one SQLite table, and an
 * upload is compared with those rows. open() must succeed before anything can be held in a batch;
 * it decides whose database it is before the first write. sync_area() walks a directory and adds,
 * renews or drops rows, while record() and record_in_batch() take single files, the latter through
 * pending_, which find() reads together with the table. A row is trusted in find() and sync_area()
 * just as long as the file's current identity equals the stored one. encode_prints() and
 * decode_prints() carry the same fingerprints as text between processes.
 */
#include "processor/dupe_index.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

#include "platform/file_system.h"
#include "platform/path_identity.h"
#include "shared/sha256.h"

namespace frl {

namespace {

// Bumped when the tables or the fingerprints change meaning: an older database is emptied and
// made again from the areas.
constexpr std::int64_t layout = 1;
// The mark of this program's database ("FRLD"): a database without it is another program's,
// unless it is empty or of the layout made before the mark.
constexpr std::int64_t application_id = 0x46524C44;
// Fingerprints made before a commit while an area is built.
constexpr int batch = 200;

// Still the file that was fingerprinted: its size, modification time and inode are unchanged.
bool same_state(const platform::file_identity& a, const platform::file_identity& b) {
  // The device is compared along with the inode because an inode number is unique only within its
  // own file system.
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

// Columns are read by position, so this order must stay that of `columns`. Sizes, inodes and
// devices are unsigned but were stored as signed 64-bit integers; casting back restores the same
// bits, even for a value above the signed range.
dupe_print row_of(const platform::sqlite_statement& s) {
  dupe_print p;
  p.dir = s.text(0);
  p.name = s.text(1);
  p.id.size = static_cast<std::uint64_t>(s.integer(2));
  p.id.mtime_ns = s.integer(3);
  p.id.inode = static_cast<std::uint64_t>(s.integer(4));
  p.id.device = static_cast<std::uint64_t>(s.integer(5));
  p.bytes = s.text(6);
  p.members = s.text(7);
  return p;
}

// Besides naming the columns of the queries, this text is compared in not_ours() with the column
// names joined by ", ", so its spacing and order matter too.
constexpr const char* columns = "dir, name, size, mtime, inode, device, bytes, members";

}  // namespace

// The list is taken by value because the names are folded and the members sorted in place.
std::string members_print(std::vector<dupe_member> members) {
  // No members gives an empty string, not the hash of no input; otherwise all files without
  // members would match one another.
  if (members.empty()) return {};
  for (dupe_member& m : members) {
    for (char& c : m.name) {
      // Folding comes before the sort, or the order would depend on the archive's spelling:
      // "sub\b.txt" becomes "SUB/B.TXT". The cast matters because std::toupper is undefined for
      // negative char values.
      c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // Size and hash break ties, so two members whose names fold to the same text still come in one
  // order.
  std::sort(members.begin(), members.end(), [](const dupe_member& a, const dupe_member& b) {
    return std::tie(a.name, a.size, a.sha256) < std::tie(b.name, b.size, b.sha256);
  });
  sha256 h;
  for (const dupe_member& m : members) {
    h.update(m.name);
    // A member adds a line such as README.TXT, tab, 4, tab, its hash, newline. Modification time
    // and inode stay out, since they belong to the unpacked copy and would differ between two
    // unpackings of the same archive.
    h.update("\t" + std::to_string(m.size) + "\t" + m.sha256 + "\n");
  }
  return h.hex_digest();
}

std::optional<std::string> members_print_of(std::string_view dir,
                                            const std::vector<dupe_member>* known,
                                            std::vector<dupe_member>* read) {
  // For each file wants() either reuses the earlier member or starts a new hash, bytes() feeds
  // that hash piece by piece, and done() turns it into a member.
  struct hasher : platform::tree_reader {
    // The keys and pointers refer into `known`, which must stay unchanged while the directory is
    // read. `read` is assigned after that, so a caller may pass the same vector for both.
    std::map<std::string_view, const dupe_member*> before;
    std::vector<dupe_member> members;
    sha256 h;
    bool wants(const platform::tree_file& f) override {
      auto b = before.find(f.name);
      if (b != before.end() && b->second->size == f.size && b->second->mtime_ns == f.mtime_ns &&
          b->second->inode == f.inode) {
        members.push_back(*b->second);
        return false;
      }
      h = sha256();
      return true;
    }
    void bytes(const char* data, std::size_t n) override {
      h.update(reinterpret_cast<const unsigned char*>(data), n);
    }
    void done(const platform::tree_file& f) override {
      members.push_back({f.name, f.size, h.hex_digest(), f.mtime_ns, f.inode});
    }
  } r;
  if (known)
    for (const dupe_member& m : *known) r.before.emplace(m.name, &m);
  if (!platform::read_regular_files(dir, r)) return std::nullopt;
  // The copy must come before the next line moves the members away. When the reading fails, `read`
  // keeps what it held.
  if (read) *read = r.members;
  return members_print(std::move(r.members));
}

std::optional<dupe_print> fingerprint(const std::string& dir, const std::string& name,
                                      const dupe_index::member_source& source) {
  dupe_print p;
  p.dir = dir;
  p.name = name;
  // The identity is taken before the bytes are read and again after the members are made. A file
  // that grows from 100 to 150 bytes in between gives nullopt, not a hash tied to the wrong size.
  std::optional<platform::file_identity> id = platform::identity_of(p.path());
  if (!id) return std::nullopt;
  p.id = *id;
  std::optional<std::string> bytes = sha256_of_file(p.path());
  if (!bytes) return std::nullopt;
  p.bytes = *bytes;
  // Without a source the members stay empty, as for a file that is no archive.
  if (source) p.members = source(p.path());
  // Written while it was read: what was read is no fingerprint of what is there.
  std::optional<platform::file_identity> after = platform::identity_of(p.path());
  if (!after || !same_state(*after, p.id)) return std::nullopt;
  return p;
}

bool dupe_index::open(std::string_view configured) {
  // Fingerprints held for a database opened earlier must not be written into this one. writable_
  // stays false until the tables are ready, so after any failure below record_in_batch() refuses.
  pending_.clear();
  writable_ = false;
  if (!db_.open(configured)) return false;
  // Nothing is written to a database that is not this program's: not even its journal mode.
  if (std::optional<std::string> foreign = not_ours()) {
    db_.refuse(*foreign);
    return false;
  }
  writable_ = db_.share_writes() && make_tables();
  return writable_;
}

std::optional<std::string> dupe_index::not_ours() {
  std::int64_t id = 0, version = 0;
  {
    platform::sqlite_statement s = db_.prepare("PRAGMA application_id");
    if (s.step()) id = s.integer(0);
    // A failed read is returned as a reason too: a database whose mark cannot be read is refused.
    if (s.failed()) return db_.error();
  }
  // The mark alone settles ownership, whatever the tables or layout; make_tables() deals with an
  // older layout.
  if (id == application_id) return std::nullopt;
  const std::string refused =
      " it is not the re-upload database of this program, and is left as "
      "it is: name another file in dupe_db, or remove it";
  // SQLite reports 0 when no application id was set, so 0 leads to the closer look at the tables
  // below.
  if (id != 0) return "its application id is another program's;" + refused;
  // No mark: a new, empty database, or one made before the mark was set (the table files with
  // these columns, alone, at layout 1) is this program's; anything else is another's.
  std::vector<std::string> tables;
  {
    platform::sqlite_statement s =
        db_.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (s.step()) tables.push_back(s.text(0));
    if (s.failed()) return db_.error();
  }
  if (tables.empty()) return std::nullopt;
  {
    // If the version cannot be read it stays 0, which fails the test for layout 1 below, and the
    // database is refused.
    platform::sqlite_statement v = db_.prepare("PRAGMA user_version");
    if (v.step()) version = v.integer(0);
  }
  std::string found;
  {
    platform::sqlite_statement s = db_.prepare("SELECT name FROM pragma_table_info('files')");
    while (s.step()) found += (found.empty() ? "" : ", ") + s.text(0);
  }
  // All three must hold: a second table, another version or a different column list is enough for
  // a refusal.
  if (tables == std::vector<std::string>{"files"} && version == 1 && found == columns)
    return std::nullopt;
  return "it holds tables of another program;" + refused;
}

bool dupe_index::open_read_only(std::string_view configured) {
  // Ownership is not tested and no table is made here, so a reader depends on an earlier open()
  // having prepared the database.
  writable_ = false;  // what was recorded meanwhile is the opener's to write, not this process's
  return db_.open(configured, true);
}

bool dupe_index::make_tables() {
  std::int64_t found = 0;
  {
    platform::sqlite_statement v = db_.prepare("PRAGMA user_version");
    if (v.step()) found = v.integer(0);
  }
  // This program's own database of an older layout is made again from the areas.
  if (found != layout && !db_.exec("DROP TABLE IF EXISTS files")) return false;
  // This also marks a database of layout 1 that had no mark, and its rows are kept. A new database
  // has version 0, so the drop above runs but finds nothing.
  if (!db_.exec("PRAGMA application_id=" + std::to_string(application_id))) return false;
  // The version is written last. If a new or older database fails before that, its version still
  // differs from `layout`, and the next open drops the table and starts over.
  return db_.exec(
             "CREATE TABLE IF NOT EXISTS files(dir TEXT NOT NULL, name TEXT NOT NULL, "
             "size INTEGER NOT NULL, mtime INTEGER NOT NULL, inode INTEGER NOT NULL, "
             "device INTEGER NOT NULL, bytes TEXT NOT NULL, members TEXT NOT NULL, "
             "PRIMARY KEY(dir, name));"
             "CREATE INDEX IF NOT EXISTS files_bytes ON files(bytes);"
             "CREATE INDEX IF NOT EXISTS files_members ON files(members) WHERE members <> '';") &&
         db_.exec("PRAGMA user_version=" + std::to_string(layout));
}

bool dupe_index::put(const dupe_print& p) {
  // The primary key is (dir, name), so a second fingerprint of the same file replaces the first.
  // No transaction is started here; record(), flush() and sync_area() each supply one.
  platform::sqlite_statement s = db_.prepare(
      "INSERT OR REPLACE INTO files(dir, name, size, mtime, inode, device, bytes, members) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, p.dir).bind(2, p.name).bind(3, static_cast<std::int64_t>(p.id.size));
  s.bind(4, p.id.mtime_ns).bind(5, static_cast<std::int64_t>(p.id.inode));
  s.bind(6, static_cast<std::int64_t>(p.id.device)).bind(7, p.bytes).bind(8, p.members);
  s.step();
  return !s.failed();
}

bool dupe_index::drop(const std::string& dir, const std::string& name) {
  // A held fingerprint goes too, or find() would still see the file and flush() would write its
  // row back. Deleting a row that does not exist succeeds, which sync_area() needs for new files
  // that cannot be read.
  std::erase_if(pending_, [&](const dupe_print& p) { return p.dir == dir && p.name == name; });
  platform::sqlite_statement s = db_.prepare("DELETE FROM files WHERE dir = ? AND name = ?");
  s.bind(1, dir).bind(2, name);
  s.step();
  return !s.failed();
}

bool dupe_index::record(const dupe_print& p) {
  // An older fingerprint of this file still held would overwrite the new row at the next flush().
  std::erase_if(pending_, [&](const dupe_print& q) { return q.dir == p.dir && q.name == p.name; });
  platform::sqlite_transaction t(db_);
  return t.begun() && put(p) && t.commit();
}

bool dupe_index::record_in_batch(const dupe_print& p) {
  if (!writable_ || !db_.opened_here()) return false;
  // Each file has one entry in the batch, so delivering it again replaces its entry and does not
  // bring the limit nearer.
  auto same = std::find_if(pending_.begin(), pending_.end(),
                           [&](const dupe_print& q) { return q.dir == p.dir && q.name == p.name; });
  if (same != pending_.end())
    *same = p;
  else
    pending_.push_back(p);
  // The 64th distinct file makes the size reach the limit and triggers the write; the result then
  // speaks for the whole batch.
  return pending_.size() < pending_limit || flush();
}

bool dupe_index::flush() {
  if (pending_.empty()) return true;
  // The list is emptied before anything can fail, so a batch that cannot be written is not tried
  // again. A moved-from vector has no specified content, hence the clear().
  std::vector<dupe_print> batch = std::move(pending_);
  pending_.clear();
  if (!writable_ || !db_.opened_here()) return false;
  platform::sqlite_transaction t(db_);
  if (!t.begun()) return false;
  for (const dupe_print& p : batch)
    if (!put(p)) return false;
  return t.commit();
}

bool dupe_index::clear() {
  // Fingerprints still held would otherwise come back with the next flush().
  pending_.clear();
  return db_.exec("DELETE FROM files");
}

std::int64_t dupe_index::rows() {
  // Held fingerprints are written first so that they count. If that fails, the result covers the
  // rows already in the table.
  flush();
  platform::sqlite_statement s = db_.prepare("SELECT count(*) FROM files");
  return s.step() ? s.integer(0) : 0;
}

namespace {

// The length goes first, "5:A.ZIP", so the text may itself hold ':', ';' or line ends without any
// escaping.
void put_text(std::string& out, std::string_view s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}
void put_number(std::string& out, std::int64_t n) {
  out += std::to_string(n);
  out += ';';
}

// Reads from the front of `in` and shortens it as it goes. Once `ok` is false it stays false, so a
// caller can read several fields and test it once.
struct reader {
  std::string_view in;
  bool ok = true;
  std::optional<std::int64_t> number(char end) {
    std::size_t at = in.find(end);
    if (at == std::string_view::npos || at == 0 || at > 20) return ok = false, std::nullopt;
    std::int64_t n = 0;
    bool negative = in[0] == '-';
    for (std::size_t i = negative ? 1 : 0; i < at; ++i) {
      if (in[i] < '0' || in[i] > '9') return ok = false, std::nullopt;
      n = n * 10 + (in[i] - '0');
    }
    // The number and its end mark are consumed together; a refused number leaves the input where
    // it was.
    in.remove_prefix(at + 1);
    return negative ? -n : n;
  }
  std::string text() {
    std::optional<std::int64_t> n = number(':');
    // The length is checked against what remains before cutting: "9:A.ZIP" has five characters
    // left and is refused.
    if (!n || *n < 0 || static_cast<std::size_t>(*n) > in.size()) return ok = false, std::string();
    std::string s(in.substr(0, static_cast<std::size_t>(*n)));
    in.remove_prefix(static_cast<std::size_t>(*n));
    return s;
  }
};

}  // namespace

// The count comes first, then a 1 or 0 per entry, with the fields after a 1. One missing
// fingerprint gives "1;0;". Missing entries are kept so that positions still match the list of
// names. decode_prints() must read the fields in this same order.
std::string encode_prints(const std::vector<std::optional<dupe_print>>& prints) {
  std::string out;
  put_number(out, static_cast<std::int64_t>(prints.size()));
  for (const std::optional<dupe_print>& p : prints) {
    put_number(out, p ? 1 : 0);
    if (!p) continue;
    put_text(out, p->dir);
    put_text(out, p->name);
    put_number(out, static_cast<std::int64_t>(p->id.size));
    put_number(out, p->id.mtime_ns);
    put_number(out, static_cast<std::int64_t>(p->id.inode));
    put_number(out, static_cast<std::int64_t>(p->id.device));
    put_text(out, p->bytes);
    put_text(out, p->members);
  }
  return out;
}

std::optional<std::vector<std::optional<dupe_print>>> decode_prints(std::string_view bytes) {
  reader r{bytes};
  std::vector<std::optional<dupe_print>> prints;
  const std::int64_t n = r.number(';').value_or(-1);
  for (std::int64_t i = 0; r.ok && i < n; ++i) {
    // An unreadable flag is taken as 0 and adds an empty entry, but `ok` is false by then, so the
    // loop ends and the result is discarded.
    if (r.number(';').value_or(0) == 0) {
      prints.emplace_back();
      continue;
    }
    dupe_print p;
    p.dir = r.text();
    p.name = r.text();
    p.id.size = static_cast<std::uint64_t>(r.number(';').value_or(0));
    p.id.mtime_ns = r.number(';').value_or(0);
    p.id.inode = static_cast<std::uint64_t>(r.number(';').value_or(0));
    p.id.device = static_cast<std::uint64_t>(r.number(';').value_or(0));
    p.bytes = r.text();
    p.members = r.text();
    prints.push_back(std::move(p));
  }
  // Both a short and an overlong input are refused: "2;0;" lacks its second entry, and bytes after
  // the last entry mean the count was wrong.
  if (!r.ok || n < 0 || !r.in.empty()) return std::nullopt;
  return prints;
}

std::optional<dupe_index::sync_counts> dupe_index::sync_area(const std::string& area,
                                                             const member_source& members,
                                                             const passed_over& skip,
                                                             const print_source& many) {
  sync_counts n;
  // Held fingerprints must be in the table before its rows are read, or their files would look new
  // or changed and be read again.
  if (!flush()) return std::nullopt;
  // Starts with every row of the area; the walk takes out those whose files it meets, and what is
  // left at the end is dropped.
  std::map<std::string, dupe_print> rows;
  {
    platform::sqlite_statement s =
        db_.prepare(std::string("SELECT ") + columns + " FROM files WHERE dir = ?");
    s.bind(1, area);
    while (s.step()) {
      dupe_print p = row_of(s);
      rows.emplace(p.name, std::move(p));
    }
    // A list cut short by an error would make unchanged files look new, so the sync stops here.
    if (s.failed()) return std::nullopt;
  }
  std::optional<platform::sqlite_transaction> t;
  // The transaction is opened at the first write, and a further call joins the one already open.
  auto begin = [&] {
    if (!t) t.emplace(db_);
    return t->begun();
  };
  // With nothing begun there is nothing to commit, which counts as success. The reset lets the
  // next batch begin a new transaction.
  auto commit = [&] {
    bool ok = !t || t->commit();
    t.reset();
    return ok;
  };
  // The files to fingerprint, fingerprinted a batch at a time and committed with it.
  std::vector<std::string> todo;
  auto work_off = [&]() -> bool {
    // The fingerprints are made before begin(), so the transaction is not held open during slow
    // hashing and unpacking.
    std::vector<std::optional<dupe_print>> prints;
    if (many) {
      prints = many(area, todo);
    } else {
      for (const std::string& name : todo) prints.push_back(fingerprint(area, name, members));
    }
    // Results are paired with names by position, so a list of another length cannot be used.
    if (prints.size() != todo.size()) return false;
    if (!begin()) return false;
    for (std::size_t i = 0; i < todo.size(); ++i) {
      // An unread file counts in both places: with one file unread and another whose members could
      // not be made, unmade is 2 and unread holds one name. The unread file's old row is dropped,
      // since it describes earlier content.
      if (!prints[i]) n.unread.push_back(todo[i]);
      if (!prints[i] || prints[i]->members == members_unmade) ++n.unmade;
      if (prints[i] ? !put(*prints[i]) : !drop(area, todo[i])) return false;
    }
    todo.clear();
    return commit();
  };
  for (const platform::dir_entry& e : platform::list_directory(area)) {
    if (e.kind != platform::entry_kind::regular || (skip && skip(e.name))) continue;
    auto row = rows.find(e.name);
    std::optional<platform::file_identity> id = platform::identity_of(area + "/" + e.name);
    // A file that vanished after the listing keeps its entry in `rows`, so its row is dropped at
    // the end. The same goes for rows of names passed over above.
    if (!id) continue;
    if (row != rows.end()) {
      const bool same = same_state(row->second.id, *id);
      const bool whole = row->second.members != members_unmade;
      // Taken out whether kept or renewed, or the last loop would drop the row again. Both flags
      // are computed first because erasing invalidates `row`.
      rows.erase(row);
      if (same && whole) {
        ++n.kept;
        continue;
      }
      ++n.renewed;
    } else {
      ++n.added;
    }
    todo.push_back(e.name);
    // Side by side, a larger batch keeps every worker busy between two commits.
    if (todo.size() >= static_cast<std::size_t>(many ? 5 * batch : batch) && !work_off())
      return std::nullopt;
  }
  if (!todo.empty() && !work_off()) return std::nullopt;
  for (const auto& [name, row] : rows) {
    if (!begin() || !drop(area, name)) return std::nullopt;
    ++n.dropped;
  }
  if (!commit()) return std::nullopt;
  return n;
}

// The first match in order of directory and name wins, not the strongest: if A.ZIP matches by
// members and B.ZIP by bytes, A.ZIP is returned with by_bytes false.
std::optional<dupe_match> dupe_index::find(const std::string& bytes, const std::string& members,
                                           const std::vector<std::string>& areas,
                                           const std::optional<platform::file_identity>& self,
                                           const row_test& pending, bool may_write,
                                           const member_source& source) {
  std::vector<dupe_print> candidates;
  {
    // Two lookups, each by its own index (the literal lets the members' partial index serve).
    const std::string select = std::string("SELECT ") + columns + " FROM files WHERE ";
    // UNION removes duplicates, so a file that matches by both is one candidate.
    platform::sqlite_statement s = db_.prepare(select + "bytes = ?1 UNION " + select +
                                               "members = ?2 AND members <> '' ORDER BY dir, name");
    s.bind(1, bytes).bind(2, members);
    while (s.step()) candidates.push_back(row_of(s));
  }
  // What was recorded and not yet written stands in for the row it replaces.
  auto recorded = [&](const dupe_print& row) {
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const dupe_print& p) { return p.dir == row.dir && p.name == row.name; });
  };
  // The old row goes even when the held fingerprint no longer matches, since the file's content
  // has been replaced.
  std::erase_if(candidates, recorded);
  for (const dupe_print& p : pending_)
    if ((!bytes.empty() && p.bytes == bytes) || (!members.empty() && p.members == members))
      candidates.push_back(p);
  std::erase_if(candidates, [&](const dupe_print& p) {
    return std::find(areas.begin(), areas.end(), p.dir) == areas.end() || (pending && pending(p));
  });
  // Held fingerprints were added at the end; sorting again makes the answer independent of where a
  // fingerprint is stored.
  std::sort(candidates.begin(), candidates.end(), [](const dupe_print& a, const dupe_print& b) {
    return std::tie(a.dir, a.name) < std::tie(b.dir, b.name);
  });
  auto matches = [&](const dupe_print& p) -> std::optional<dupe_match> {
    if (!bytes.empty() && p.bytes == bytes) return dupe_match{p, true};
    // The query can bring in rows holding members_unmade when that is what is asked for; two
    // failed unpackings say nothing about equal content.
    if (!members.empty() && members != members_unmade && p.members == members)
      return dupe_match{p, false};
    return std::nullopt;
  };
  for (const dupe_print& row : candidates) {
    std::optional<platform::file_identity> now = platform::identity_of(row.path());
    // Compared by device and inode, not by path, so the upload is recognised under another name as
    // well.
    if (now && self && now->device == self->device && now->inode == self->inode) continue;
    if (now && same_state(*now, row.id)) {
      if (std::optional<dupe_match> m = matches(row)) return m;
      continue;
    }
    // Changed or gone since it was fingerprinted: the row says nothing of the file there now.
    if (!may_write) continue;
    std::optional<dupe_print> fresh;
    if (now) fresh = fingerprint(row.dir, row.name, source);
    // A fresh fingerprint is used only once it is recorded. When the file is gone or cannot be
    // read, its row is dropped instead.
    if (fresh ? !record(*fresh) : !drop(row.dir, row.name)) continue;
    if (fresh) {
      // The test is made again on the new fingerprint, because the stored one that made this row a
      // candidate no longer describes the file.
      if (std::optional<dupe_match> m = matches(*fresh)) return m;
    }
  }
  return std::nullopt;
}

}  // namespace frl

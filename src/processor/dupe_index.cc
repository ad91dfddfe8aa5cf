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
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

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

constexpr const char* columns = "dir, name, size, mtime, inode, device, bytes, members";

}  // namespace

std::string members_print(std::vector<dupe_member> members) {
  if (members.empty()) return {};
  for (dupe_member& m : members) {
    for (char& c : m.name) {
      c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  std::sort(members.begin(), members.end(), [](const dupe_member& a, const dupe_member& b) {
    return std::tie(a.name, a.size, a.sha256) < std::tie(b.name, b.size, b.sha256);
  });
  sha256 h;
  for (const dupe_member& m : members) {
    h.update(m.name);
    h.update("\t" + std::to_string(m.size) + "\t" + m.sha256 + "\n");
  }
  return h.hex_digest();
}

std::optional<std::string> members_print_of(std::string_view dir) {
  std::vector<dupe_member> members;
  for (const platform::tree_file& f : platform::regular_files(dir)) {
    std::optional<std::string> hash = sha256_of_file(std::string(dir) + "\\" + f.name);
    if (!hash) return std::nullopt;
    members.push_back({f.name, f.size, *hash});
  }
  return members_print(std::move(members));
}

std::optional<dupe_print> fingerprint(const std::string& dir, const std::string& name,
                                      const dupe_index::member_source& source) {
  dupe_print p;
  p.dir = dir;
  p.name = name;
  std::optional<platform::file_identity> id = platform::identity_of(p.path());
  if (!id) return std::nullopt;
  p.id = *id;
  std::optional<std::string> bytes = sha256_of_file(p.path());
  if (!bytes) return std::nullopt;
  p.bytes = *bytes;
  if (source) p.members = source(p.path());
  // Written while it was read: what was read is no fingerprint of what is there.
  std::optional<platform::file_identity> after = platform::identity_of(p.path());
  if (!after || !same_state(*after, p.id)) return std::nullopt;
  return p;
}

bool dupe_index::open(std::string_view configured) {
  if (!db_.open(configured)) return false;
  // Nothing is written to a database that is not this program's: not even its journal mode.
  if (std::optional<std::string> foreign = not_ours()) {
    db_.refuse(*foreign);
    return false;
  }
  return db_.share_writes() && make_tables();
}

std::optional<std::string> dupe_index::not_ours() {
  std::int64_t id = 0, version = 0;
  {
    platform::sqlite_statement s = db_.prepare("PRAGMA application_id");
    if (s.step()) id = s.integer(0);
    if (s.failed()) return db_.error();
  }
  if (id == application_id) return std::nullopt;
  const std::string refused =
      " it is not the re-upload database of this program, and is left as "
      "it is: name another file in dupe_db, or remove it";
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
    platform::sqlite_statement v = db_.prepare("PRAGMA user_version");
    if (v.step()) version = v.integer(0);
  }
  std::string found;
  {
    platform::sqlite_statement s = db_.prepare("SELECT name FROM pragma_table_info('files')");
    while (s.step()) found += (found.empty() ? "" : ", ") + s.text(0);
  }
  if (tables == std::vector<std::string>{"files"} && version == 1 && found == columns)
    return std::nullopt;
  return "it holds tables of another program;" + refused;
}

bool dupe_index::open_read_only(std::string_view configured) {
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
  if (!db_.exec("PRAGMA application_id=" + std::to_string(application_id))) return false;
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
  platform::sqlite_statement s = db_.prepare("DELETE FROM files WHERE dir = ? AND name = ?");
  s.bind(1, dir).bind(2, name);
  s.step();
  return !s.failed();
}

bool dupe_index::record(const dupe_print& p) {
  platform::sqlite_transaction t(db_);
  return t.begun() && put(p) && t.commit();
}

bool dupe_index::clear() {
  return db_.exec("DELETE FROM files");
}

std::int64_t dupe_index::rows() {
  platform::sqlite_statement s = db_.prepare("SELECT count(*) FROM files");
  return s.step() ? s.integer(0) : 0;
}

std::optional<dupe_index::sync_counts> dupe_index::sync_area(const std::string& area,
                                                             const member_source& members,
                                                             const passed_over& skip) {
  sync_counts n;
  std::map<std::string, dupe_print> rows;
  {
    platform::sqlite_statement s =
        db_.prepare(std::string("SELECT ") + columns + " FROM files WHERE dir = ?");
    s.bind(1, area);
    while (s.step()) {
      dupe_print p = row_of(s);
      rows.emplace(p.name, std::move(p));
    }
    if (s.failed()) return std::nullopt;
  }
  std::optional<platform::sqlite_transaction> t;
  int pending = 0;
  auto begin = [&] {
    if (!t) t.emplace(db_);
    return t->begun();
  };
  auto commit = [&] {
    bool ok = !t || t->commit();
    t.reset();
    pending = 0;
    return ok;
  };
  for (const platform::dir_entry& e : platform::list_directory(area)) {
    if (e.kind != platform::entry_kind::regular || (skip && skip(e.name))) continue;
    auto row = rows.find(e.name);
    std::optional<platform::file_identity> id = platform::identity_of(area + "/" + e.name);
    if (!id) continue;
    if (row != rows.end()) {
      const bool same = same_state(row->second.id, *id);
      rows.erase(row);
      if (same) {
        ++n.kept;
        continue;
      }
      ++n.renewed;
    } else {
      ++n.added;
    }
    std::optional<dupe_print> p = fingerprint(area, e.name, members);
    if (!begin()) return std::nullopt;
    if (p ? !put(*p) : !drop(area, e.name)) return std::nullopt;
    if (++pending >= batch && !commit()) return std::nullopt;
  }
  for (const auto& [name, row] : rows) {
    if (!begin() || !drop(area, name)) return std::nullopt;
    ++n.dropped;
  }
  if (!commit()) return std::nullopt;
  return n;
}

std::optional<dupe_match> dupe_index::find(const std::string& bytes, const std::string& members,
                                           const std::vector<std::string>& areas,
                                           const std::optional<platform::file_identity>& self,
                                           const row_test& pending, bool may_write,
                                           const member_source& source) {
  std::vector<dupe_print> candidates;
  {
    // Two lookups, each by its own index (the literal lets the members' partial index serve).
    const std::string select = std::string("SELECT ") + columns + " FROM files WHERE ";
    platform::sqlite_statement s = db_.prepare(select + "bytes = ?1 UNION " + select +
                                               "members = ?2 AND members <> '' ORDER BY dir, name");
    s.bind(1, bytes).bind(2, members);
    while (s.step()) {
      dupe_print p = row_of(s);
      if (std::find(areas.begin(), areas.end(), p.dir) != areas.end() && !(pending && pending(p)))
        candidates.push_back(std::move(p));
    }
  }
  auto matches = [&](const dupe_print& p) -> std::optional<dupe_match> {
    if (!bytes.empty() && p.bytes == bytes) return dupe_match{p, true};
    if (!members.empty() && p.members == members) return dupe_match{p, false};
    return std::nullopt;
  };
  for (const dupe_print& row : candidates) {
    std::optional<platform::file_identity> now = platform::identity_of(row.path());
    if (now && self && now->device == self->device && now->inode == self->inode) continue;
    if (now && same_state(*now, row.id)) {
      if (std::optional<dupe_match> m = matches(row)) return m;
      continue;
    }
    // Changed or gone since it was fingerprinted: the row says nothing of the file there now.
    if (!may_write) continue;
    std::optional<dupe_print> fresh;
    if (now) fresh = fingerprint(row.dir, row.name, source);
    if (fresh ? !record(*fresh) : !drop(row.dir, row.name)) continue;
    if (fresh) {
      if (std::optional<dupe_match> m = matches(*fresh)) return m;
    }
  }
  return std::nullopt;
}

}  // namespace frl

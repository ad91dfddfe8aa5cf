// The fingerprints of the files of the areas a re-upload is looked for in, kept in an SQLite
// database. The database is a cache: whatever it lacks or holds stale is made again from the
// areas' files, so deleting it loses nothing.
//
// A file's fingerprint is the SHA-256 of its bytes and, for an archive, its members' fingerprint:
// the SHA-256 of the sorted (case-folded name, size, SHA-256) of the files it unpacks to. So the
// same program packed by another archiver is known too. Size, modification time, inode and
// device tell whether a file is still the one fingerprinted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/sqlite_db.h"

namespace frl {

struct dupe_member {
  std::string name;  // relative to the archive's top, as unpacked
  std::uint64_t size = 0;
  std::string sha256;
};

// The members' fingerprint: names folded to upper case, "\" read as "/", sorted; empty when
// there are none.
std::string members_print(std::vector<dupe_member> members);
// The fingerprint of every regular file below a directory (an archive unpacked there); nullopt
// when one cannot be read.
std::optional<std::string> members_print_of(std::string_view dir);

struct dupe_print {
  std::string dir;   // the area, in host form
  std::string name;  // the file's name in it
  platform::file_identity id;
  std::string bytes;    // SHA-256 of the file
  std::string members;  // members' fingerprint; empty: no archive, or none could be had
  std::string path() const { return dir + "/" + name; }
};

struct dupe_match {
  dupe_print file;
  bool by_bytes = false;  // else by its members
};

class dupe_index {
 public:
  // Opens the database at a configured path, making it and its tables when missing; this
  // program's own database of another layout is emptied. A database that is not this program's
  // (it carries another program's application id, or tables of its own) is refused and left
  // untouched. false, with error() saying why, when it cannot be used.
  bool open(std::string_view configured);
  // Opens it for lookups only (a worker process, or a reader beside a run).
  bool open_read_only(std::string_view configured);
  bool is_open() const { return db_.is_open(); }
  bool opened_here() const { return db_.opened_here(); }
  void abandon() { db_.abandon(); }
  std::string error() const { return db_.error(); }

  // The members' fingerprint of an area's file (empty when it has none); given by the caller,
  // which unpacks it with the configured archivers.
  using member_source = std::function<std::string(const std::string& path)>;
  // Names in an area that are no file of it (lists, indexes, temporary files, the database).
  using passed_over = std::function<bool(std::string_view name)>;

  struct sync_counts {
    int kept = 0, added = 0, renewed = 0, dropped = 0;
  };
  // Brings an area's rows in step with its files: new and changed files fingerprinted, rows of
  // vanished files dropped. Work is committed in batches, so a stopped build keeps what it did.
  std::optional<sync_counts> sync_area(const std::string& area, const member_source& members,
                                       const passed_over& skip);
  // A file of the areas that has these bytes, or these members. Each candidate row is looked at
  // first: one whose file changed is renewed (with may_write) or passed over, one whose file
  // vanished is dropped (with may_write) or passed over. `self` (the upload) never matches, nor
  // does a row `pending` names (a file that is itself still an upload).
  using row_test = std::function<bool(const dupe_print&)>;
  std::optional<dupe_match> find(const std::string& bytes, const std::string& members,
                                 const std::vector<std::string>& areas,
                                 const std::optional<platform::file_identity>& self,
                                 const row_test& pending, bool may_write,
                                 const member_source& source);
  // Records (or replaces) a file's fingerprint.
  bool record(const dupe_print& p);
  // Forgets every fingerprint.
  bool clear();
  // Rows kept, over all areas.
  std::int64_t rows();

 private:
  // Why the open database is not this program's; nullopt when it is (or is new and empty).
  std::optional<std::string> not_ours();
  bool make_tables();
  bool put(const dupe_print& p);
  bool drop(const std::string& dir, const std::string& name);
  platform::sqlite_db db_;
};

// The fingerprint of a file now (its members given by source); nullopt when it cannot be read.
std::optional<dupe_print> fingerprint(const std::string& dir, const std::string& name,
                                      const dupe_index::member_source& source);

}  // namespace frl

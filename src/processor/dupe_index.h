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
  std::int64_t mtime_ns = 0;  // the file it was read from, as it was then
  std::uint64_t inode = 0;
};

// The members' fingerprint: names folded to upper case, "\" read as "/", sorted; empty when
// there are none.
std::string members_print(std::vector<dupe_member> members);
// The fingerprint of every regular file below a directory (an archive unpacked there); nullopt
// when one cannot be read. A file of `known` (an earlier reading of the same directory) whose
// size, modification time and inode are unchanged keeps the hash it had, unread; `read` gets
// this reading's members.
std::optional<std::string> members_print_of(std::string_view dir,
                                            const std::vector<dupe_member>* known = nullptr,
                                            std::vector<dupe_member>* read = nullptr);

// The members' fingerprint of an archive whose unpack failed: never an upload's (those are hex or
// empty), so it matches none, and a row that holds it is made again at the next pass, when the
// archiver may be mended. Its bytes' fingerprint stands meanwhile.
inline constexpr std::string_view members_unmade = "-";

struct dupe_print {
  std::string dir;   // the area, in host form
  std::string name;  // the file's name in it
  platform::file_identity id;
  std::string bytes;  // SHA-256 of the file
  std::string
      members;  // members' fingerprint; empty: no archive; members_unmade: none could be had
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
    int unmade = 0;                   // files (of those above) whose fingerprint could not be made
    std::vector<std::string> unread;  // of those, the ones that could not be read at all
  };
  // The fingerprints of many files of an area at once (in the order of the names; nullopt for
  // one that cannot be read), as fingerprint() makes each: given by the caller, which may make
  // them side by side.
  using print_source = std::function<std::vector<std::optional<dupe_print>>(
      const std::string& area, const std::vector<std::string>& names)>;
  // Brings an area's rows in step with its files: new and changed files fingerprinted (by
  // `many` in batches where given, else one by one with `members`), rows of vanished files
  // dropped, and a file whose fingerprint could not be made tried again (a file that could not
  // be read has no row, its members' one members_unmade). Work is committed in batches, so a
  // stopped build keeps what it did.
  std::optional<sync_counts> sync_area(const std::string& area, const member_source& members,
                                       const passed_over& skip, const print_source& many = {});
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
  // Records (or replaces) a file's fingerprint, at once.
  bool record(const dupe_print& p);
  // The same, held with the others of its batch, where find() sees it, until flush() writes them
  // all in one transaction (by itself once a batch holds pending_limit of them): one commit for
  // a batch of deliveries, not one per file.
  bool record_in_batch(const dupe_print& p);
  // Writes the fingerprints recorded since the last flush; false when they could not be
  // written (they are dropped then: the files are fingerprinted again when next looked at).
  bool flush();
  static constexpr std::size_t pending_limit = 64;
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
  bool writable_ = false;
  std::vector<dupe_print> pending_;  // recorded, not yet written
};

// Fingerprints as bytes, for a worker process to send them back, and read back (nullopt when the
// bytes are not whole).
std::string encode_prints(const std::vector<std::optional<dupe_print>>& prints);
std::optional<std::vector<std::optional<dupe_print>>> decode_prints(std::string_view bytes);

// The fingerprint of a file now (its members given by source); nullopt when it cannot be read.
std::optional<dupe_print> fingerprint(const std::string& dir, const std::string& name,
                                      const dupe_index::member_source& source);

}  // namespace frl

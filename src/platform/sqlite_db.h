// A small owner of an SQLite database: open, statements with bound values, rows, transactions.
// With a busy timeout, so that a writer waits a while for another instead of failing at once; in
// WAL mode once its owner has made sure the database is its own (share_writes), so that other
// processes may read it while a run writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace frl::platform {

class sqlite_statement {
 public:
  sqlite_statement() = default;
  bool ok() const { return stmt_ != nullptr; }
  // Values are bound by position, from 1; they stay until the next bind or reset.
  sqlite_statement& bind(int at, std::int64_t value);
  sqlite_statement& bind(int at, std::string_view text);
  // Runs it to the next row: true while there is one. false at the end or on an error (see
  // failed()).
  bool step();
  bool failed() const { return failed_; }
  // Columns of the current row, from 0.
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  // Ready to run again with new values.
  void reset();

 private:
  friend class sqlite_db;
  struct finalizer {
    void operator()(sqlite3_stmt* s) const;
  };
  std::unique_ptr<sqlite3_stmt, finalizer> stmt_;
  bool failed_ = false;
};

class sqlite_db {
 public:
  sqlite_db() = default;
  // Opens (creating it, unless read_only) the database at a configured path; false, with
  // error() telling why, when it cannot be opened. Nothing in it is changed by the open.
  bool open(std::string_view configured, bool read_only = false);
  // WAL mode and normal syncing, for a database others read while this process writes it;
  // false, with error() telling why, when they cannot be set.
  bool share_writes();
  // Makes error() tell this reason, and closes the database.
  void refuse(std::string why);
  bool is_open() const { return db_ != nullptr; }
  // Open, and by this process: a connection must not be used in a child made by fork.
  bool opened_here() const;
  void close() { db_.reset(); }
  // Gives up a connection inherited through fork without closing it: closing it in this
  // process could disturb the locks of the process that opened it.
  void abandon() { (void)db_.release(); }
  // Runs statements that return no rows; false on an error.
  bool exec(std::string_view sql);
  sqlite_statement prepare(std::string_view sql);
  // The last error, in SQLite's words.
  std::string error() const;
  std::int64_t changes() const;

 private:
  struct closer {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, closer> db_;
  std::string open_error_;
  long owner_ = 0;  // the process that opened it
};

// A write transaction: begun at once (so a second writer waits here, not halfway), rolled back
// unless committed.
class sqlite_transaction {
 public:
  explicit sqlite_transaction(sqlite_db& db) : db_(db), begun_(db.exec("BEGIN IMMEDIATE")) {}
  ~sqlite_transaction() {
    if (begun_ && !done_) db_.exec("ROLLBACK");
  }
  sqlite_transaction(const sqlite_transaction&) = delete;
  sqlite_transaction& operator=(const sqlite_transaction&) = delete;
  bool begun() const { return begun_; }
  bool commit() {
    done_ = begun_ && db_.exec("COMMIT");
    return done_;
  }

 private:
  sqlite_db& db_;
  bool begun_ = false;
  bool done_ = false;
};

}  // namespace frl::platform

/*
 * Wraps an SQLite connection and its prepared statements in owning pointers, so that each is
 * released with its holder. A database is opened first and then asked for statements, which are
 * bound, stepped until no row is left, read by column and reset for another run. Nothing here
 * throws on an SQLite error: the connection answers false and explains itself through error(),
 * while a statement raises a flag that stays up, so a chain of binds and steps can be checked once
 * at its end.
 */
#include "platform/sqlite_db.h"

#include <sqlite3.h>
#include <unistd.h>

#include "platform/host_path.h"

namespace frl::platform {

namespace {

// A writer waits this long for another process's write to end.
constexpr int busy_ms = 10000;

}  // namespace

void sqlite_statement::finalizer::operator()(sqlite3_stmt* s) const {
  sqlite3_finalize(s);
}

sqlite_statement& sqlite_statement::bind(int at, std::int64_t value) {
  if (stmt_ && sqlite3_bind_int64(stmt_.get(), at, value) != SQLITE_OK) failed_ = true;
  return *this;
}

sqlite_statement& sqlite_statement::bind(int at, std::string_view text) {
  // SQLITE_TRANSIENT has SQLite copy the bytes at once, so the viewed text may be gone before
  // step() runs.
  if (stmt_ && sqlite3_bind_text(stmt_.get(), at, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) != SQLITE_OK)
    failed_ = true;
  return *this;
}

bool sqlite_statement::step() {
  // A statement whose prepare failed is empty; stepping it counts as a failure, not as a result
  // without rows.
  if (!stmt_) {
    failed_ = true;
    return false;
  }
  int r = sqlite3_step(stmt_.get());
  if (r == SQLITE_ROW) return true;
  if (r != SQLITE_DONE) failed_ = true;
  return false;
}

std::int64_t sqlite_statement::integer(int column) const {
  return stmt_ ? sqlite3_column_int64(stmt_.get(), column) : 0;
}

std::string sqlite_statement::text(int column) const {
  if (!stmt_) return {};
  // The text is fetched before its size, because fetching may convert the value and the size must
  // be that of the converted form. NULL becomes an empty string.
  const unsigned char* t = sqlite3_column_text(stmt_.get(), column);
  int n = sqlite3_column_bytes(stmt_.get(), column);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n))
           : std::string();
}

void sqlite_statement::reset() {
  if (!stmt_) return;
  // Resetting alone would keep the old values; clearing makes every parameter NULL until bound
  // again. failed_ is left as it was.
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

void sqlite_db::closer::operator()(sqlite3* db) const {
  // With statements still alive, this form of close puts off the real closing until the last is
  // finalized, so a statement may outlive its sqlite_db.
  sqlite3_close_v2(db);
}

bool sqlite_db::open(std::string_view configured, bool read_only) {
  db_.reset();
  open_error_.clear();
  host_path hp = resolve(configured);
  if (!hp.ok()) {
    open_error_ = "its drive " + hp.unmapped_drive + " names no directory";
    return false;
  }
  sqlite3* db = nullptr;
  int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  int r = sqlite3_open_v2(hp.path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the result is looked at: a failed open usually still yields a handle, which must
  // be closed and holds the message read below.
  db_.reset(db);
  if (r != SQLITE_OK) {
    open_error_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(r);
    db_.reset();
    return false;
  }
  owner_ = static_cast<long>(::getpid());
  sqlite3_busy_timeout(db, busy_ms);
  sqlite3_extended_result_codes(db, 1);
  return true;
}

bool sqlite_db::share_writes() {
  if (exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL")) return true;
  refuse(error());
  return false;
}

void sqlite_db::refuse(std::string why) {
  open_error_ = std::move(why);
  db_.reset();
}

bool sqlite_db::opened_here() const {
  return db_ != nullptr && owner_ == static_cast<long>(::getpid());
}

bool sqlite_db::exec(std::string_view sql) {
  if (!db_) return false;
  // sqlite3_exec reads up to a terminating zero, which a view need not have.
  std::string s(sql);
  return sqlite3_exec(db_.get(), s.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite_statement sqlite_db::prepare(std::string_view sql) {
  sqlite_statement s;
  if (!db_) return s;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) ==
      SQLITE_OK)
    s.stmt_.reset(stmt);
  return s;
}

std::string sqlite_db::error() const {
  if (!db_) return open_error_.empty() ? "not open" : open_error_;
  return sqlite3_errmsg(db_.get());
}

std::int64_t sqlite_db::changes() const {
  return db_ ? sqlite3_changes64(db_.get()) : 0;
}

}  // namespace frl::platform

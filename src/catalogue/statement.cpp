/*
 * Binds values to a prepared statement, steps it and gives it back when closed. A run starts in
 * prepareBind, which drops what the previous run left, and goes on through step until that reports
 * the end or an error. Closing leaves stmt_ null, which prepareBind and step answer with an error.
 */
#include "catalogue/statement.h"

#include <sqlite3.h>

namespace ozmir::catalogue {

namespace detail {
int bindInt64(sqlite3_stmt* s, int i, int64_t v) { return sqlite3_bind_int64(s, i, v); }
int bindDouble(sqlite3_stmt* s, int i, double v) { return sqlite3_bind_double(s, i, v); }
int bindText(sqlite3_stmt* s, int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so bindTime can pass a temporary
  // string.
  return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
int bindNull(sqlite3_stmt* s, int i) { return sqlite3_bind_null(s, i); }
int bindTime(sqlite3_stmt* s, int i, const Time& t) { return bindText(s, i, formatCatalogueTime(t)); }
}  // namespace detail

void Stmt::close() {
  if (!stmt_) return;
  // A lent statement is reset and unbound before the flag is cleared, as the cache may lend it
  // again from then on.
  if (inUse_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *inUse_ = false;
    inUse_ = nullptr;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

Status Stmt::prepareBind(int count) {
  if (!stmt_) return fail("sql: statement is closed");
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  int want = sqlite3_bind_parameter_count(stmt_);
  if (want != count) return failf("sql: expected {} arguments, got {}", want, count);
  return {};
}

Error Stmt::bindError(int rc) const { return sqliteError(sqlite3_db_handle(stmt_), rc); }

Result<bool> Stmt::step() {
  if (!stmt_) return fail("sql: statement is closed");
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Built before the reset, while the connection still describes this failure.
  Error err = sqliteError(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(err));
}

void Stmt::reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

Result<ExecResult> Stmt::runToEnd() {
  while (true) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  sqlite3* db = sqlite3_db_handle(stmt_);
  // Both numbers belong to the connection, so they are read before anything else runs on it.
  ExecResult r{sqlite3_changes64(db), sqlite3_last_insert_rowid(db)};
  sqlite3_reset(stmt_);
  return r;
}

}  // namespace ozmir::catalogue

/*
 * Opens a SQLite database and compiles SQL text into statements, lent from a cache keyed by that
 * text or owned by the caller. Both routes share one compile step that accepts exactly one
 * statement, while scripts go straight to sqlite3_exec. The cache and its inUse flags have no lock
 * of their own, so callers must hold the connection's lease.
 */
#include "catalogue/connection.h"

#include <sqlite3.h>

#include "catalogue/sqlite_error.h"
#include "core/path_utf8.h"

namespace ozmir::catalogue {

namespace {
// How long a statement waits for a lock held by another process (the
// sqlite3 shell, a backup tool) before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // SQLite's own serialisation stays on so that a statement finalized after
  // its transaction ended is safe from any thread.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // SQLite takes file names as UTF-8 on every system.
  int rc = sqlite3_open_v2(core::pathToUtf8(file).c_str(), &db, flags, nullptr);
  // A failed open usually still yields a handle: its message is read first, then it is closed.
  // Closing null does nothing.
  if (rc != SQLITE_OK) {
    Error err = db ? sqliteError(db, rc) : sqliteError(rc, "");
    sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  // Lent statements point into cache_, so they must be gone before the connection is.
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
  sqlite3_close_v2(db_);
}

Result<sqlite3_stmt*> Connection::prepareRaw(std::string_view sql, bool persistent) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                              &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(sqliteError(db_, rc));
  // Blank or comment-only text compiles without error to a null statement.
  if (!stmt) return fail("sql: empty statement");
  // What follows the first statement may only be blanks and semicolons: "SELECT 1; " passes,
  // "SELECT 1; SELECT 2" fails, and so does a trailing comment.
  std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    sqlite3_finalize(stmt);
    return fail("sql: more than one statement; run scripts with execScript");
  }
  return stmt;
}

Result<Stmt> Connection::statement(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end() && !it->second.inUse) {
    it->second.inUse = true;
    return Stmt(it->second.stmt, &it->second.inUse);
  }
  // Nothing is evicted: once 256 texts are cached, a new one is compiled on each call.
  bool keep = it == cache_.end() && cache_.size() < kMaxCachedStatements;
  auto stmt = prepareRaw(sql, keep);
  if (!stmt) return std::unexpected(stmt.error());
  if (!keep) return Stmt(*stmt);
  auto [pos, _] = cache_.emplace(std::string(sql), Cached{*stmt, true});
  return Stmt(pos->second.stmt, &pos->second.inUse);
}

Result<Stmt> Connection::prepare(std::string_view sql) {
  auto stmt = prepareRaw(sql, true);
  if (!stmt) return std::unexpected(stmt.error());
  return Stmt(*stmt);
}

Status Connection::execScript(std::string_view sql) {
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  std::string what = msg ? msg : "";
  sqlite3_free(msg);
  int ext = sqlite3_extended_errcode(db_);
  // The extended code is used only if its low byte matches rc: 2067 & 0xff is 19, so it refines an
  // rc of 19.
  return std::unexpected(sqliteError((ext & 0xff) == (rc & 0xff) ? ext : rc, what));
}

}  // namespace ozmir::catalogue

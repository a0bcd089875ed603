#include "catalogue/sqlite_error.h"

#include <sqlite3.h>

namespace ozmir::catalogue {

namespace {
ErrorKind kindOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::Busy;
    case SQLITE_CONSTRAINT:
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return ErrorKind::Uniqueness;
      return ErrorKind::Other;
    default:
      return ErrorKind::Other;
  }
}
}  // namespace

Error sqliteError(int rc, std::string_view text) {
  std::string msg(text);
  if (msg.empty()) msg = sqlite3_errstr(rc);
  return Error(std::move(msg), kindOf(rc));
}

Error sqliteError(sqlite3* db, int rc) {
  // The connection's extended code is more precise than a primary code
  // returned by a call; use it when it belongs to the same failure.
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  if ((ext & 0xff) == (rc & 0xff)) rc = ext;
  return sqliteError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

Error noRowsError() { return Error("sql: no rows in result set", ErrorKind::NoRows); }

}  // namespace ozmir::catalogue

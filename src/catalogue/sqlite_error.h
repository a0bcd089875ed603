#pragma once
// SQLite result codes turned into Error values: the message is SQLite's own
// text, the kind tells callers what they may need to recognise.
#include <string_view>

#include "core/result.h"

struct sqlite3;

namespace ozmir::catalogue {

// The error of the last failed call on the connection, kind from `rc`
// (busy/locked -> Busy, unique or primary-key constraint -> Uniqueness).
Error sqliteError(sqlite3* db, int rc);

// The same from a code and a text when no connection is at hand.
Error sqliteError(int rc, std::string_view text);

// What every look-up that finds nothing returns; callers treat it as "none".
Error noRowsError();

}  // namespace ozmir::catalogue

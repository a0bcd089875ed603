/*
 * Stores provider rows with their tokens and picks which provider to use next. Lookups share one
 * column list and one row reader, so column order links the SQL to the reads by position. The two
 * "most recent" queries rank by last use, which TouchProviderLastUsed stamps, then by token issue
 * and creation time. Each method checks for cancellation before touching the database.
 */
#include <chrono>

#include "catalogue/item_status.h"
#include "catalogue/repo.h"
#include "core/logger.h"

namespace ozmir::catalogue {

namespace {

// The order is a contract: readProvider scans by position, and MostRecentFreshProvider reads
// token_expires as column 8. A column added here shifts last_used_at, which the callers append as
// column 9.
constexpr std::string_view kProviderColumns =
    "id, name, kind, base_url, last_cursor, access_token, refresh_token, token_issued_at, token_expires";

// A NULL in any text or time column fails the read, as stored providers
// always carry all eight values (UpsertProvider binds every one).
Result<Provider> readProvider(const Row& row, bool withLastUsed) {
  Provider p;
  OZ_CHECK(row.scan(p.ID, p.Name, p.Kind, p.BaseURL, p.LastCursor, p.AccessToken, p.RefreshToken, p.TokenIssuedAt,
                    p.TokenExpires));
  // Optional because a provider that was never touched has NULL here. Pass true only when the
  // SELECT appends last_used_at.
  if (withLastUsed) p.LastUsedAt = OZ_TRY(row.get<std::optional<Time>>(9));
  return p;
}

Result<Provider> firstProvider(Db& db, const std::string& sql, const auto& arg) {
  auto rows = OZ_TRY(db.rows(sql, arg));
  OZ_CHECK(rows.first());
  return readProvider(rows.row(), false);
}

}  // namespace

// The name is the identity: a second save under the same name overwrites the other seven values,
// while the row keeps its id and last_used_at.
Result<int64_t> Repo::UpsertProvider(const Cancel& cancel, const Provider& p) {
  OZ_CHECK(cancel.check());
  auto r = db_->exec(
      "INSERT INTO provider (name, kind, base_url, last_cursor, access_token, refresh_token, token_issued_at, "
      "token_expires) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(name) DO UPDATE SET kind = excluded.kind, base_url = excluded.base_url, "
      "last_cursor = excluded.last_cursor, access_token = excluded.access_token, "
      "refresh_token = excluded.refresh_token, token_issued_at = excluded.token_issued_at, "
      "token_expires = excluded.token_expires",
      p.Name, p.Kind, p.BaseURL, p.LastCursor, p.AccessToken, p.RefreshToken, p.TokenIssuedAt, p.TokenExpires);
  if (!r) {
    OZ_LOG("[ERROR] [sqlite] UpsertProvider failed: {}", r.error());
    return std::unexpected(r.error());
  }
  // Read back by name because SQLite's last insert rowid does not move when the conflict turns the
  // insert into an update.
  return db_->queryRow<int64_t>("SELECT id FROM provider WHERE name = ? LIMIT 1", p.Name);
}

Result<Provider> Repo::ProviderByID(const Cancel& cancel, int64_t id) {
  OZ_CHECK(cancel.check());
  return firstProvider(*db_, fmt::format("SELECT {} FROM provider WHERE id = ? LIMIT 1", kProviderColumns), id);
}

Result<Provider> Repo::ProviderByKind(const Cancel& cancel, std::string_view kind) {
  OZ_CHECK(cancel.check());
  // Without an ORDER BY, which row comes back is unspecified when several providers share a kind.
  return firstProvider(*db_, fmt::format("SELECT {} FROM provider WHERE kind = ? LIMIT 1", kProviderColumns), kind);
}

Result<Provider> Repo::MostRecentFreshProvider(const Cancel& cancel, std::chrono::nanoseconds margin) {
  OZ_CHECK(cancel.check());
  // Expiry is compared as an instant, not as text: the stored text is local
  // time with a zone, so a text comparison with SQLite's UTC clock is off by
  // the zone offset (an hour-old expired token looked fresh in Paris).
  const Time limit = Time::now().plus(std::chrono::duration_cast<std::chrono::seconds>(margin));
  std::optional<Provider> found;
  OZ_CHECK(db_->query(
      fmt::format("SELECT {}, last_used_at FROM provider WHERE access_token <> '' AND token_expires IS NOT NULL "
                  "ORDER BY COALESCE(last_used_at, token_issued_at, created_at) DESC",
                  kProviderColumns),
      [&](const Row& row) -> Status {
        // Rows arrive most recent first, so the first one that passes wins and the rest are
        // skipped.
        if (found) return {};
        auto expires = row.get<Time>(8);
        // An unreadable expiry skips the row instead of failing the search. The bound is strict:
        // at 12:00:00 with a margin of 300 s, a token expiring at 12:05:00 is refused and one at
        // 12:05:01 accepted.
        if (!expires || *expires <= limit) return {};
        found = OZ_TRY(readProvider(row, true));
        return {};
      }));
  if (!found) return std::unexpected(noRowsError());
  return std::move(*found);
}

// Needs a stored token and at least one file still seen or folder still pending. Expiry is not
// tested, so the token returned may have lapsed.
Result<Provider> Repo::MostRecentResumableProvider(const Cancel& cancel) {
  OZ_CHECK(cancel.check());
  auto rows = OZ_TRY(db_->rows(fmt::format(
      "SELECT {}, last_used_at FROM provider p WHERE access_token <> '' AND ("
      "EXISTS (SELECT 1 FROM files f WHERE f.provider_id = p.id AND f.status = " OZ_FILE_SEEN ") OR "
      "EXISTS (SELECT 1 FROM folders d WHERE d.provider_id = p.id AND d.status = " OZ_FOLDER_PENDING ")) "
      "ORDER BY COALESCE(last_used_at, token_issued_at, created_at) DESC LIMIT 1",
      kProviderColumns)));
  OZ_CHECK(rows.first());
  return readProvider(rows.row(), true);
}

Status Repo::TouchProviderLastUsed(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  OZ_CHECK(db_->exec("UPDATE provider SET last_used_at=CURRENT_TIMESTAMP WHERE id=?", providerId));
  return {};
}

}  // namespace ozmir::catalogue

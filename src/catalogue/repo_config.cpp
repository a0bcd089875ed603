/*
 * Stores the platform sign-in by account label and treats the row with the highest id as the
 * current one. Signing in again under a known label updates that row and keeps its id.
 * DeleteOldConfigs keeps the very row that FirstConfig returns.
 */
#include "catalogue/repo.h"

namespace ozmir::catalogue {

Status Repo::UpsertConfig(const Cancel& cancel, const Config& c) {
  OZ_CHECK(cancel.check());
  OZ_CHECK(db_->exec(
      "INSERT INTO config (account_label, access_token, refresh_token, token_issued_at, token_expires) "
      "VALUES (?, ?, ?, ?, ?) ON CONFLICT(account_label) DO UPDATE SET access_token = excluded.access_token, "
      "refresh_token = excluded.refresh_token, token_issued_at = excluded.token_issued_at, "
      "token_expires = excluded.token_expires",
      c.AccountLabel, c.AccessToken, c.RefreshToken, c.TokenIssuedAt, c.TokenExpires));
  return {};
}

Result<Config> Repo::FirstConfig(const Cancel& cancel) {
  OZ_CHECK(cancel.check());
  auto rows = OZ_TRY(db_->rows(
      "SELECT id, account_label, access_token, refresh_token, token_issued_at, token_expires "
      "FROM config ORDER BY id DESC LIMIT 1"));
  OZ_CHECK(rows.first());
  Config c;
  OZ_CHECK(rows.row().scan(c.ID, c.AccountLabel, c.AccessToken, c.RefreshToken, c.TokenIssuedAt, c.TokenExpires));
  return c;
}

Status Repo::DeleteOldConfigs(const Cancel& cancel) {
  OZ_CHECK(cancel.check());
  // On an empty table MAX(id) is NULL, the comparison is never true, and nothing is deleted.
  OZ_CHECK(db_->exec("DELETE FROM config WHERE id <> (SELECT MAX(id) FROM config)"));
  return {};
}

}  // namespace ozmir::catalogue

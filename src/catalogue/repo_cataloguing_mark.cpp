/*
 * Records, as the mere presence of a row for the provider, that a cataloguing has begun and not
 * finished. Clearing runs in the caller's transaction, so rolling that back keeps the mark.
 */
#include "catalogue/repo.h"

namespace ozmir::catalogue {

namespace {
constexpr std::string_view kClear = "DELETE FROM unfinished_cataloguing WHERE provider_id = ?";
}

Status Repo::MarkCataloguingUnfinished(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  OZ_CHECK(db_->exec("INSERT OR REPLACE INTO unfinished_cataloguing (provider_id) VALUES (?)", providerId));
  return {};
}

Result<bool> Repo::CataloguingUnfinished(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  // COUNT yields a row even when nothing matches, so an unmarked provider gives 0 and false, not a
  // NoRows error.
  auto n = OZ_TRY(db_->queryRow<int64_t>("SELECT COUNT(*) FROM unfinished_cataloguing WHERE provider_id = ?",
                                         providerId));
  return n > 0;
}

Status Repo::ClearCataloguingUnfinishedTx(Tx& tx, int64_t providerId) {
  OZ_CHECK(tx.exec(kClear, providerId));
  return {};
}

}  // namespace ozmir::catalogue

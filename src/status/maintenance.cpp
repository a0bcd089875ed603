#include "catalogue/item_status.h"
#include "core/logger.h"
#include "status/audit.h"
#include "status/service.h"

namespace ozmir::status {

Status Service::ResetTransfer(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  OZ_CHECK(repo_.db().exec("UPDATE files SET status = " OZ_FILE_SEEN ", hash_ok = NULL WHERE provider_id = ?", providerId));
  return {};
}

Result<int64_t> Service::ReopenRetryableFailures(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  auto tx = OZ_TRY(repo_.db().beginTx());
  auto folders = OZ_TRY(tx.exec("UPDATE folders SET status = " OZ_FOLDER_PENDING ", error_message = NULL, error_code = NULL "
                                "WHERE provider_id = ? AND status = " OZ_FOLDER_FAILED
                                " AND COALESCE(error_code, '') NOT IN " OZ_FINAL_FAILURE_CODES,
                                providerId));
  auto files = OZ_TRY(tx.exec("UPDATE files SET status = " OZ_FILE_SEEN ", hash_ok = NULL, error_message = NULL, "
                              "error_code = NULL WHERE provider_id = ? AND status = " OZ_FILE_FAILED
                              " AND COALESCE(error_code, '') NOT IN " OZ_FINAL_FAILURE_CODES,
                              providerId));
  OZ_CHECK(tx.commit());
  if (files.rowsAffected > 0)
    OZ_AUDIT("file status=seen provider={} bulk=failed->seen (a failure that may pass) rows={}", providerId,
             files.rowsAffected);
  if (folders.rowsAffected > 0)
    OZ_AUDIT("folder status=pending provider={} bulk=failed->pending (a failure that may pass) rows={}", providerId,
             folders.rowsAffected);
  return files.rowsAffected + folders.rowsAffected;
}

Status Service::WipeCatalogue(const Cancel& cancel, int64_t providerId) {
  OZ_LOG("[WipeCatalogue] wiping provider_id={}", providerId);
  static constexpr std::string_view kDeletes[] = {
      "DELETE FROM files WHERE provider_id = ?",
      "DELETE FROM folders WHERE provider_id = ?",
      "DELETE FROM local_roots WHERE provider_id = ?",
      "DELETE FROM unfinished_cataloguing WHERE provider_id = ?",
      "DELETE FROM not_imported WHERE provider_id = ?",
      // A new selection starts its passes afresh.
      "DELETE FROM pass_changes WHERE pass_id IN (SELECT id FROM passes WHERE provider_id = ?)",
      "DELETE FROM passes WHERE provider_id = ?",
  };
  // Cancellation is heard before the first statement only: a wipe cut
  // between two would leave folders and passes without their files.
  if (auto st = cancel.check(); !st) {
    OZ_LOG("[WipeCatalogue] error: {}", st.error());
    return st;
  }
  for (auto sql : kDeletes) {
    Status st = catalogue::statusOf(repo_.db().exec(sql, providerId));
    if (!st) {
      OZ_LOG("[WipeCatalogue] error: {}", st.error());
      return st;
    }
  }
  OZ_LOG("[WipeCatalogue] done");
  return {};
}

Status Service::StartSync(const Cancel& cancel, catalogue::Provider& provider, const ListingFn& listing) {
  OZ_CHECK(cancel.check());
  // The listing talks to the source and may take minutes: it runs before the
  // transaction so the catalogue connection is not held across it.
  auto listed = OZ_TRY(listing(cancel, provider.LastCursor));
  bool given = false;
  return WriteListing(cancel, provider, std::move(listed.Cursor), [&](auto& folders, auto& files) {
    if (given) return false;
    folders = std::move(listed.Folders);
    files = std::move(listed.Files);
    given = true;
    return true;
  });
}

Status Service::WriteListing(const Cancel& cancel, catalogue::Provider& provider, std::string cursor,
                             const ListingChunks& next) {
  return writeListingWith(cancel, provider, std::move(cursor), [&](catalogue::Tx& tx) -> Status {
    std::vector<catalogue::Folder> folders;
    std::vector<catalogue::File> files;
    while (next(folders, files)) {
      for (const auto& f : folders) OZ_CHECK(repo_.UpsertFolderTx(tx, f));
      for (const auto& f : files) OZ_CHECK(repo_.InsertFileSeenTx(tx, f));
    }
    return {};
  });
}

Status Service::WriteStagedListing(const Cancel& cancel, catalogue::Provider& provider, std::string cursor,
                                   int64_t folders, int64_t files) {
  return writeListingWith(cancel, provider, std::move(cursor),
                          [&](catalogue::Tx& tx) { return repo_.MergeStagedTx(tx, folders, files); });
}

Result<int64_t> Service::WriteStagedPass(const Cancel& cancel, catalogue::Provider& provider,
                                         const std::vector<std::string>& roots, int64_t folders, int64_t files) {
  int64_t passId = 0;
  OZ_CHECK(writeListingWith(cancel, provider, provider.LastCursor, [&](catalogue::Tx& tx) -> Status {
    passId = OZ_TRY(repo_.ApplyStagedPassTx(tx, provider.ID, roots, folders, files));
    return {};
  }));
  return passId;
}

Status Service::writeListingWith(const Cancel& cancel, catalogue::Provider& provider, std::string cursor,
                                 const std::function<Status(catalogue::Tx&)>& write) {
  OZ_CHECK(cancel.check());
  {
    auto tx = OZ_TRY(repo_.BeginTx(cancel));  // rolls back on every early return
    // A large listing holds the connection for many seconds, its commit
    // included: the count reads of this provider answer meanwhile from what
    // the catalogue holds before it, which is what they would read.
    PublishedCounts before(*this, OZ_TRY(readCounts(cancel, tx, provider.ID)));
    OZ_CHECK(write(tx));
    OZ_CHECK(catalogue::Repo::ClearCataloguingUnfinishedTx(tx, provider.ID));
    // Withdrawn before the connection is free: a poll that waited for it must
    // not be followed by one that answers from before the write.
    OZ_CHECK(tx.commit([&] { before.withdraw(); }));
  }
  provider.LastCursor = std::move(cursor);
  OZ_CHECK(repo_.UpsertProvider(cancel, provider));
  return {};
}

}  // namespace ozmir::status

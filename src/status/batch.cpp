/*
 * Writes the outcome of a transfer batch to the catalogue in one transaction, so copied files,
 * created folders and failed files are recorded together or not at all.
 */
#include "core/path_text.h"
#include "status/service.h"
#include "status/statements.h"

namespace ozmir::status {

Result<TransferStatusBatchResult> Service::ApplyTransferStatusBatch(const Cancel& cancel, int64_t providerId,
                                                                    const TransferStatusBatch& batch) {
  TransferStatusBatchResult counts;
  // Comes before the cancel check, so an empty batch succeeds even after cancelling.
  if (batch.empty()) return counts;
  OZ_CHECK(cancel.check());

  // Every early return below leaves `tx` open, and its destructor rolls the
  // whole batch back after the statements (declared later) are closed.
  auto tx = OZ_TRY(repo_.db().beginTx());
  auto copied = OZ_TRY(tx.prepare(sql::kMarkCopied));
  auto failed = OZ_TRY(tx.prepare(sql::kMarkFailed));
  auto created = OZ_TRY(tx.prepare(sql::kMarkFolderCreated));

  for (const auto& f : batch.CopiedFiles) {
    auto r = OZ_TRY(copied.exec(f.Size, f.MD5, f.SHA1, providerId, toSlash(f.FolderRemote), f.Name));
    // Rows are counted, not items: a file without a matching row adds nothing.
    if (r.rowsAffected > 0) counts.CopiedRows += r.rowsAffected;
  }
  for (const auto& path : batch.CreatedFolders) {
    auto r = OZ_TRY(created.exec(providerId, toSlash(path), path, toBackslash(path)));
    if (r.rowsAffected > 0) counts.CreatedFolderRows += r.rowsAffected;
  }
  for (const auto& f : batch.FailedFiles) {
    // A failed file comes as one path and is split here; copied files bring folder and name apart.
    const SplitPath split = splitFilePath(f.RemoteID);
    auto r = OZ_TRY(failed.exec(f.ErrorMessage, extractErrorCode(f.ErrorMessage), providerId, split.folder,
                                toBackslash(split.folder), split.name));
    if (r.rowsAffected > 0) counts.FailedRows += r.rowsAffected;
  }
  // Closed before the commit, the same order the destructors keep on an early return.
  copied.close();
  failed.close();
  created.close();
  OZ_CHECK(tx.commit());
  return counts;
}

}  // namespace ozmir::status

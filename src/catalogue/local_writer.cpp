/*
 * Adds catalogue rows in bulk through two statements prepared once per transaction.
 * Repo::BeginLocalCatalogueWriter opens the transaction and hands it over with both statements;
 * WriteBatch and WriteNotImported then add rows until finish ends it. CommitAndBegin swaps in a
 * new transaction, so it closes the statements before the commit and prepares them anew
 * afterwards. The methods share closed_: once it is set, writes are refused and finish returns
 * success without touching the transaction.
 */
#include "catalogue/local_writer.h"
#include "catalogue/item_status.h"
#include "catalogue/repo.h"
#include "core/logger.h"

namespace ozmir::catalogue {

namespace {
constexpr std::string_view kFolderInsert =
    "INSERT INTO folders (provider_id, remote_id, parent_remote, path, created_time, modified_time) "
    "VALUES (?, ?, ?, ?, ?, ?)";
// Ten columns but nine placeholders: the status is spliced in as SQL text, so WriteBatch binds
// nine values, in exactly this order.
constexpr std::string_view kFileInsert =
    "INSERT INTO files (provider_id, folder_remote, name, size, md5, sha1, mime_type, created_time, "
    "modified_time, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, " OZ_FILE_SEEN ")";
}  // namespace

Result<LocalCatalogueWriter> Repo::BeginLocalCatalogueWriter(const Cancel& cancel) {
  OZ_CHECK(cancel.check());
  auto tx = OZ_TRY(db_->beginTx());
  // On a failed preparation the transaction rolls back as `tx` goes.
  auto folderInsert = OZ_TRY(tx.prepare(kFolderInsert));
  auto fileInsert = OZ_TRY(tx.prepare(kFileInsert));
  return LocalCatalogueWriter(*db_, std::move(tx), std::move(folderInsert), std::move(fileInsert));
}

Status LocalCatalogueWriter::prepare() {
  folderInsert_ = OZ_TRY(tx_.prepare(kFolderInsert));
  fileInsert_ = OZ_TRY(tx_.prepare(kFileInsert));
  return {};
}

Status LocalCatalogueWriter::CommitAndBegin(const std::function<void()>& committed) {
  if (closed_) return fail("local catalogue writer is closed");
  folderInsert_.close();
  fileInsert_.close();
  if (auto st = tx_.commit(committed); !st) {
    closed_ = true;
    return st;
  }
  db_->yieldToWaiters(std::chrono::milliseconds(50));
  auto tx = db_->beginTx();
  // The earlier rows are already committed at this point, so this error loses none of them; it
  // only means that the writer can take no more.
  if (!tx) {
    closed_ = true;
    return std::unexpected(tx.error());
  }
  tx_ = std::move(*tx);
  if (auto st = prepare(); !st) {
    (void)finish(false);  // the preparation's error is the answer
    return st;
  }
  return {};
}

// closed_ alone does not tell whether there is work left: the defaulted move copies the bool, so a
// moved-from writer still has it false. Hence the second question to tx_.
LocalCatalogueWriter::~LocalCatalogueWriter() {
  // A writer left open would keep the only connection forever. Its owner
  // gave up on it: nobody but the log is left to hear of a failed rollback.
  if (!closed_ && tx_.open()) {
    if (auto st = finish(false); !st)
      OZ_LOG("[sqlite] rolling back an abandoned local catalogue writer failed: {}", st.error());
  }
}

Status LocalCatalogueWriter::WriteBatch(std::span<const Folder> folders, std::span<const File> files) {
  if (closed_) return fail("local catalogue writer is closed");
  for (const auto& f : folders)
    OZ_CHECK(folderInsert_.exec(f.ProviderID, f.RemoteID, f.ParentRemote, f.Path, f.CreatedTime, f.ModifiedTime));
  for (const auto& f : files)
    OZ_CHECK(fileInsert_.exec(f.ProviderID, f.FolderRemote, f.Name, f.Size, f.MD5, f.SHA1, f.MimeType, f.CreatedTime,
                              f.ModifiedTime));
  return {};
}

Status LocalCatalogueWriter::WriteNotImported(std::span<const NotImported> items) {
  if (closed_) return fail("local catalogue writer is closed");
  // Rare enough (links, special files) that a statement per row costs nothing.
  for (const auto& n : items)
    OZ_CHECK(tx_.exec("INSERT INTO not_imported (provider_id, path, reason) VALUES (?, ?, ?)", n.ProviderID, n.Path,
                      n.Reason));
  return {};
}

// closed_ is set before the outcome is known, so a failed commit is reported once and not tried
// again: a later Commit or Rollback returns success.
Status LocalCatalogueWriter::finish(bool commit) {
  if (closed_) return {};
  closed_ = true;
  folderInsert_.close();
  fileInsert_.close();
  return commit ? tx_.commit() : tx_.rollback();
}

Status LocalCatalogueWriter::Commit() { return finish(true); }

Status LocalCatalogueWriter::CommitComplete(int64_t providerId) {
  // Commit succeeds on a closed writer, but here success would also claim that the unfinished mark
  // was cleared, so a closed writer is an error.
  if (closed_) return fail("local catalogue writer is closed");
  if (auto st = Repo::ClearCataloguingUnfinishedTx(tx_, providerId); !st) {
    (void)finish(false);  // the clearing's error is the answer
    return st;
  }
  return finish(true);
}
Status LocalCatalogueWriter::Rollback() { return finish(false); }

}  // namespace ozmir::catalogue

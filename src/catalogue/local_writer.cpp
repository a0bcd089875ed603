#include "catalogue/local_writer.h"
#include "catalogue/repo.h"

namespace ozmir::catalogue {

Result<LocalCatalogueWriter> Repo::BeginLocalCatalogueWriter(const Cancel& cancel) {
  OZ_CHECK(cancel.check());
  auto tx = OZ_TRY(db_->beginTx());
  // On a failed preparation the transaction rolls back as `tx` goes.
  auto folderInsert = OZ_TRY(tx.prepare(
      "INSERT INTO folders (provider_id, remote_id, parent_remote, path, created_time, modified_time) "
      "VALUES (?, ?, ?, ?, ?, ?)"));
  auto fileInsert = OZ_TRY(tx.prepare(
      "INSERT INTO files (provider_id, folder_remote, name, size, md5, sha1, mime_type, created_time, "
      "modified_time, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'seen')"));
  return LocalCatalogueWriter(std::move(tx), std::move(folderInsert), std::move(fileInsert));
}

LocalCatalogueWriter::~LocalCatalogueWriter() {
  // A writer left open would keep the only connection forever.
  if (!closed_ && tx_.open()) (void)finish(false);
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

Status LocalCatalogueWriter::finish(bool commit) {
  if (closed_) return {};
  closed_ = true;
  folderInsert_.close();
  fileInsert_.close();
  return commit ? tx_.commit() : tx_.rollback();
}

Status LocalCatalogueWriter::Commit() { return finish(true); }
Status LocalCatalogueWriter::Rollback() { return finish(false); }

}  // namespace ozmir::catalogue

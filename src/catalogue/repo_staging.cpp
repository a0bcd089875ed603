#include "catalogue/item_status.h"
#include "catalogue/repo.h"
#include "core/logger.h"

namespace ozmir::catalogue {

Status Repo::BeginStaging(const Cancel& cancel) {
  OZ_CHECK(cancel.check());
  // The connection keeps its temporary tables in memory (fast sorts); a
  // staged listing of millions of entries belongs on disk. Switching drops
  // every temporary table, which is why it happens before they are made.
  OZ_CHECK(db_->exec("PRAGMA temp_store = FILE"));
  OZ_CHECK(db_->exec("CREATE TEMP TABLE IF NOT EXISTS staged_folders (provider_id INTEGER, remote_id TEXT, "
                     "parent_remote TEXT, path TEXT, created_time TIMESTAMP, modified_time TIMESTAMP)"));
  OZ_CHECK(db_->exec("CREATE TEMP TABLE IF NOT EXISTS staged_files (provider_id INTEGER, folder_remote TEXT, "
                     "name TEXT, size INTEGER, md5 TEXT, sha1 TEXT, mime_type TEXT, created_time TIMESTAMP, "
                     "modified_time TIMESTAMP)"));
  OZ_CHECK(db_->exec("DELETE FROM temp.staged_folders"));
  OZ_CHECK(db_->exec("DELETE FROM temp.staged_files"));
  return {};
}

Status Repo::StageChunk(const Cancel& cancel, const std::vector<Folder>& folders, const std::vector<File>& files) {
  auto tx = OZ_TRY(BeginTx(cancel));
  for (const auto& f : folders)
    OZ_CHECK(tx.exec("INSERT INTO temp.staged_folders VALUES (?, ?, ?, ?, ?, ?)", f.ProviderID, f.RemoteID,
                     f.ParentRemote, f.Path, f.CreatedTime, f.ModifiedTime));
  for (const auto& f : files)
    OZ_CHECK(tx.exec("INSERT INTO temp.staged_files VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", f.ProviderID,
                     f.FolderRemote, f.Name, f.Size, f.MD5, f.SHA1, f.MimeType, f.CreatedTime, f.ModifiedTime));
  return tx.commit();
}

Status Repo::MergeStagedTx(Tx& tx, int64_t folders, int64_t files) {
  // A staging table that vanished (another connection, a reopened file)
  // must not pass for an empty listing.
  const auto staged = OZ_TRY(tx.queryRow<int64_t>("SELECT COUNT(*) FROM temp.staged_folders"));
  const auto stagedFiles = OZ_TRY(tx.queryRow<int64_t>("SELECT COUNT(*) FROM temp.staged_files"));
  if (staged != folders || stagedFiles != files)
    return failf("the staged listing holds {} folders and {} files where {} and {} were listed", staged,
                 stagedFiles, folders, files);
  // "WHERE true" keeps SQLite from reading ON CONFLICT as a join constraint.
  OZ_CHECK(tx.exec(
      "INSERT INTO folders (provider_id, remote_id, parent_remote, path, created_time, modified_time) "
      "SELECT provider_id, remote_id, parent_remote, path, created_time, modified_time FROM temp.staged_folders "
      "WHERE true ORDER BY rowid ON CONFLICT(provider_id, remote_id) DO UPDATE SET "
      "parent_remote = excluded.parent_remote, path = excluded.path, created_time = excluded.created_time, "
      "modified_time = excluded.modified_time"));
  OZ_CHECK(tx.exec(
      "INSERT INTO files (provider_id, folder_remote, name, size, md5, sha1, mime_type, created_time, "
      "modified_time, status) SELECT provider_id, folder_remote, name, size, md5, sha1, mime_type, created_time, "
      "modified_time, " OZ_FILE_SEEN " FROM temp.staged_files WHERE true ORDER BY rowid "
      "ON CONFLICT(provider_id, folder_remote, name) DO UPDATE SET size = excluded.size, md5 = excluded.md5, "
      "sha1 = excluded.sha1, mime_type = excluded.mime_type, created_time = excluded.created_time, "
      "modified_time = excluded.modified_time WHERE files.status = " OZ_FILE_SEEN));
  return {};
}

void Repo::EndStaging() {
  // Back to the connection's setting (schema.cpp) once the staging is gone.
  for (const char* sql : {"DROP TABLE IF EXISTS temp.staged_folders", "DROP TABLE IF EXISTS temp.staged_files",
                          "PRAGMA temp_store = MEMORY"})
    if (auto st = db_->exec(sql); !st) OZ_LOG("[catalogue] dropping a staging table failed: {}", st.error());
}

}  // namespace ozmir::catalogue

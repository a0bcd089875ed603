// The import passes of a selection and what each found in the source.
#include "catalogue/item_status.h"
#include "catalogue/repo.h"

namespace ozmir::catalogue {
namespace {

// Joins folder and name into the path shown for a file. Both an empty folder and "." mean the top
// level: "." with "a.txt" gives "a.txt", while "A/B" with "a.txt" gives "A/B/a.txt".
std::string filePath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder == "." ? name : folder + "/" + name;
}

// For files, folder and name are stored beside the joined path because PassChanges finds the
// file's row by those two columns. Folders are found by path and leave both empty.
Status recordChange(Tx& tx, int64_t passId, std::string_view type, const std::string& path, std::string_view change,
                    const std::string& folder = {}, const std::string& name = {}) {
  return statusOf(tx.exec("INSERT OR REPLACE INTO pass_changes (pass_id, type, path, change, folder, name) "
                          "VALUES (?, ?, ?, ?, ?, ?)",
                          passId, type, path, change, folder, name));
}

}  // namespace

Result<int64_t> Repo::BeginPass(const Cancel& cancel, int64_t providerId, std::string_view kind) {
  OZ_CHECK(cancel.check());
  // The rest of the row is filled in later: ApplyPassChanges writes the four change counts,
  // FinishPass the end time, the failures and whether the pass is complete.
  OZ_CHECK(db_->exec("INSERT INTO passes (provider_id, kind, started_at) VALUES (?, ?, ?)", providerId, kind,
                     Time::now()));
  return db_->queryRow<int64_t>("SELECT MAX(id) FROM passes WHERE provider_id = ?", providerId);
}

// An UPDATE that matches no row is not an error in SQL, so success does not prove that passId
// exists.
Status Repo::FinishPass(const Cancel& cancel, int64_t passId, int64_t failed, bool complete) {
  OZ_CHECK(cancel.check());
  return statusOf(db_->exec("UPDATE passes SET finished_at = ?, failed = ?, complete = ? WHERE id = ?", Time::now(),
                            failed, complete, passId));
}

Result<Pass> Repo::LastPass(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  auto rows = OZ_TRY(db_->rows("SELECT id, provider_id, kind, started_at, finished_at, added, changed, removed, "
                               "retried, failed, complete FROM passes WHERE provider_id = ? ORDER BY id DESC LIMIT 1",
                               providerId));
  OZ_CHECK(rows.first());
  Pass p;
  const Row& row = rows.row();
  OZ_CHECK(row.scan(p.ID, p.ProviderID, p.Kind, p.StartedAt));
  // From here on columns are read by position, so the numbers must follow the SELECT list above.
  // finished_at is NULL until FinishPass has run, hence the optional.
  p.FinishedAt = OZ_TRY(row.get<std::optional<Time>>(4));
  p.Added = OZ_TRY(row.get<int64_t>(5));
  p.Changed = OZ_TRY(row.get<int64_t>(6));
  p.Removed = OZ_TRY(row.get<int64_t>(7));
  p.Retried = OZ_TRY(row.get<int64_t>(8));
  p.Failed = OZ_TRY(row.get<int64_t>(9));
  p.Complete = OZ_TRY(row.get<bool>(10));
  return p;
}

Result<int64_t> Repo::ProviderOfLastPass(const Cancel& cancel) {
  OZ_CHECK(cancel.check());
  // The latest pass is the one with the highest id; started_at plays no part.
  auto rows = OZ_TRY(db_->rows("SELECT provider_id FROM passes ORDER BY id DESC LIMIT 1"));
  OZ_CHECK(rows.first());
  return rows.row().get<int64_t>(0);
}

// All steps share one transaction, and each failed step returns before the commit, so the
// catalogue, the recorded paths and the counts change together or not at all.
Status Repo::ApplyPassChanges(const Cancel& cancel, int64_t passId, int64_t providerId, const SourceChanges& c) {
  auto tx = OZ_TRY(BeginTx(cancel));
  for (const auto& f : c.addedFolders) {
    OZ_CHECK(UpsertFolderTx(tx, f));
    // UpsertFolderTx leaves the status of an existing row alone, so a folder that comes back is
    // set to pending here and loses its old error. The row is looked up by providerId but was
    // written with f.ProviderID, so the two must be equal.
    OZ_CHECK(tx.exec("UPDATE folders SET status = " OZ_FOLDER_PENDING ", error_message = NULL, error_code = NULL "
                     "WHERE provider_id = ? AND remote_id = ?",
                     providerId, f.RemoteID));
    OZ_CHECK(recordChange(tx, passId, "folder", f.Path, kChangeAdded));
  }
  for (const auto& f : c.addedFiles) {
    OZ_CHECK(InsertFileSeenTx(tx, f));
    OZ_CHECK(recordChange(tx, passId, "file", filePath(f.FolderRemote, f.Name), kChangeAdded, f.FolderRemote, f.Name));
  }
  // Puts an existing file back to seen and clears the hash result and error of its last transfer,
  // which no longer apply. Changed and retried files take the same path and differ only in the
  // word recorded.
  auto resend = [&](const File& f, std::string_view change) -> Status {
    OZ_CHECK(tx.exec("UPDATE files SET size = ?, modified_time = ?, status = " OZ_FILE_SEEN
                     ", hash_ok = NULL, error_message = NULL, error_code = NULL "
                     "WHERE provider_id = ? AND folder_remote = ? AND name = ?",
                     f.Size, f.ModifiedTime, providerId, f.FolderRemote, f.Name));
    return recordChange(tx, passId, "file", filePath(f.FolderRemote, f.Name), change, f.FolderRemote, f.Name);
  };
  for (const auto& f : c.changedFiles) OZ_CHECK(resend(f, kChangeChanged));
  for (const auto& f : c.retriedFiles) OZ_CHECK(resend(f, kChangeRetried));
  for (const auto& [folder, name] : c.removedFiles) {
    OZ_CHECK(tx.exec("DELETE FROM files WHERE provider_id = ? AND folder_remote = ? AND name = ?", providerId, folder,
                     name));
    // The change row carries its own path, folder and name, so it still names the file after the
    // row in files is gone.
    OZ_CHECK(recordChange(tx, passId, "file", filePath(folder, name), kChangeRemoved, folder, name));
  }
  for (const auto& path : c.removedFolders) {
    OZ_CHECK(tx.exec("DELETE FROM folders WHERE provider_id = ? AND path = ?", providerId, path));
    OZ_CHECK(recordChange(tx, passId, "folder", path, kChangeRemoved));
  }
  // The counts are of files alone: a pass that adds 2 folders and 3 files stores 3 as added,
  // though all 5 paths are in pass_changes.
  OZ_CHECK(tx.exec("UPDATE passes SET added = ?, changed = ?, removed = ?, retried = ? WHERE id = ?",
                   static_cast<int64_t>(c.addedFiles.size()), static_cast<int64_t>(c.changedFiles.size()),
                   static_cast<int64_t>(c.removedFiles.size()), static_cast<int64_t>(c.retriedFiles.size()), passId));
  return tx.commit();
}

// The change rows hold no provider, so it comes from the pass. Each LEFT JOIN also tests the type,
// so a file is never matched with a folder of the same path, and COALESCE takes whichever side was
// found. A removed path still yields a row, with empty status and message. Since the status is
// read now, an old pass shows what later passes made of its files.
Result<std::vector<Repo::PassChangeRow>> Repo::PassChanges(const Cancel& cancel, int64_t passId) {
  OZ_CHECK(cancel.check());
  std::vector<PassChangeRow> out;
  // A file's status: its row now, matched by its path (none once removed).
  OZ_CHECK(db_->query(
      "SELECT c.type, c.path, c.change, COALESCE(f.status, fo.status, ''), "
      "COALESCE(f.error_message, fo.error_message, '') FROM pass_changes c "
      "JOIN passes p ON p.id = c.pass_id "
      "LEFT JOIN files f ON c.type = 'file' AND f.provider_id = p.provider_id AND f.folder_remote = c.folder "
      "  AND f.name = c.name "
      "LEFT JOIN folders fo ON c.type = 'folder' AND fo.provider_id = p.provider_id AND fo.path = c.path "
      "WHERE c.pass_id = ? ORDER BY c.path",
      passId, [&](const Row& row) -> Status {
        PassChangeRow r;
        OZ_CHECK(row.scan(r.change.type, r.change.path, r.change.change, r.status, r.errorMessage));
        out.push_back(std::move(r));
        return {};
      }));
  return out;
}

}  // namespace ozmir::catalogue

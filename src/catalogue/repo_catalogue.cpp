/*
 * Writes listed folders and files into the catalogue and reads back what a later run still has to
 * do. UpsertFolderTx and InsertFileSeenTx work in a transaction that the caller began and must
 * commit; the other methods go through db_ themselves. The status column ties the two sides
 * together: files enter as seen, and the resume look-ups select rows by status.
 * RootsWithSeenStatus and FoldersLeftToCopy then narrow their folders with topMostFolders.
 */
#include <algorithm>
#include <unordered_set>

#include "catalogue/item_status.h"
#include "catalogue/repo.h"

namespace ozmir::catalogue {

Result<Tx> Repo::BeginTx(const Cancel& cancel, TxOptions options) {
  OZ_CHECK(cancel.check());
  return db_->beginTx(options);
}

// A folder listed again keeps its id and status, because neither is in the SET list.
// ApplyPassChanges therefore resets the status itself after calling this.
Status Repo::UpsertFolderTx(Tx& tx, const Folder& f) {
  OZ_CHECK(tx.exec(
      "INSERT INTO folders (provider_id, remote_id, parent_remote, path, created_time, modified_time) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(provider_id, remote_id) DO UPDATE SET "
      "parent_remote = excluded.parent_remote, path = excluded.path, created_time = excluded.created_time, "
      "modified_time = excluded.modified_time",
      f.ProviderID, f.RemoteID, f.ParentRemote, f.Path, f.CreatedTime, f.ModifiedTime));
  return {};
}

// When the existing row has another status, the WHERE turns the update into a no-op and the
// statement still succeeds, so the caller is not told that the file was left as it was.
Status Repo::InsertFileSeenTx(Tx& tx, const File& f) {
  // A file already copied or failed keeps its row whole: its transfer result
  // must survive a new listing.
  OZ_CHECK(tx.exec(
      "INSERT INTO files (provider_id, folder_remote, name, size, md5, sha1, mime_type, created_time, "
      "modified_time, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, " OZ_FILE_SEEN ") "
      "ON CONFLICT(provider_id, folder_remote, name) DO UPDATE SET size = excluded.size, md5 = excluded.md5, "
      "sha1 = excluded.sha1, mime_type = excluded.mime_type, created_time = excluded.created_time, "
      "modified_time = excluded.modified_time WHERE files.status = " OZ_FILE_SEEN,
      f.ProviderID, f.FolderRemote, f.Name, f.Size, f.MD5, f.SHA1, f.MimeType, f.CreatedTime, f.ModifiedTime));
  return {};
}

// Sorting puts a folder before whatever lies inside it, so one pass is enough: a parent is already
// in keptSet when its children come. For "A/x/y", "A B", "A", "A/x" the sorted order is "A", "A
// B", "A/x", "A/x/y". "A" and "A B" contain no "/" and are kept; the other two have the prefix "A"
// and are dropped.
std::vector<std::string> topMostFolders(std::vector<std::string> folders) {
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // An entry lies inside a kept one when the text before one of its "/" is a
  // kept entry; checking every such prefix covers every kept entry, not only
  // the last (a sibling "A B" or "A-B" sorts between "A" and "A/...").
  std::unordered_set<std::string_view> keptSet;
  std::vector<std::string> kept;
  for (auto& f : folders) {
    bool inside = false;
    for (size_t pos = f.find('/'); pos != std::string::npos && !inside; pos = f.find('/', pos + 1))
      inside = keptSet.contains(std::string_view(f).substr(0, pos));
    if (inside) continue;
    keptSet.insert(f);  // views into `folders`, which no longer moves
    // Copied, not moved: keptSet still views the characters of this string, and a move could take
    // them away.
    kept.push_back(f);
  }
  return kept;
}

Result<std::vector<std::string>> Repo::RootsWithSeenStatus(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> folders;
  OZ_CHECK(db_->query("SELECT DISTINCT COALESCE(folder_remote, '') FROM files WHERE provider_id = ? AND status = " OZ_FILE_SEEN,
                      providerId, [&](const Row& row) -> Status {
                        folders.push_back(OZ_TRY(row.get<std::string>(0)));
                        return {};
                      }));
  return topMostFolders(std::move(folders));
}

// Files contribute their folder_remote and folders their path, and both go into one list, so the
// narrowing relies on the two being written in the same form. With a seen file in "A" and a
// pending folder "A/B" the answer is "A" alone.
Result<std::vector<std::string>> Repo::FoldersLeftToCopy(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> folders;
  OZ_CHECK(db_->query("SELECT DISTINCT COALESCE(folder_remote, '') FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_SEEN " "
                      "UNION SELECT path FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_PENDING,
                      providerId, [&](const Row& row) -> Status {
                        folders.push_back(OZ_TRY(row.get<std::string>(0)));
                        return {};
                      }));
  return topMostFolders(std::move(folders));
}

// Adds four separate counts. In SQL, NULL NOT IN (...) is NULL and would leave out a failed row
// that has no error code; COALESCE compares it as empty text instead. With 3 seen files, 1 pending
// folder, 2 failed files of which one has a final code, and no failed folder, the result is 3 + 1
// + 1 + 0 = 5.
Result<int64_t> Repo::CountLeftToCopy(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  return db_->queryRow<int64_t>(
      "SELECT (SELECT COUNT(*) FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_SEEN ") + "
      "(SELECT COUNT(*) FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_PENDING ") + "
      "(SELECT COUNT(*) FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_FAILED
      " AND COALESCE(error_code, '') NOT IN " OZ_FINAL_FAILURE_CODES ") + "
      "(SELECT COUNT(*) FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_FAILED
      " AND COALESCE(error_code, '') NOT IN " OZ_FINAL_FAILURE_CODES ")",
      providerId);
}

namespace {
// Collects the first column of the result. providerId is the one value bound, so a statement that
// needs it twice must write ?1 in both places, as ItemParents does.
Result<std::vector<std::string>> column(Db& db, const Cancel& cancel, std::string_view sql, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::string> out;
  OZ_CHECK(db.query(sql, providerId, [&](const Row& row) -> Status {
    out.push_back(OZ_TRY(row.get<std::string>(0)));
    return {};
  }));
  return out;
}
}  // namespace

// UNION also removes duplicates between its two halves, so a parent that holds both folders and
// files is returned once.
Result<std::vector<std::string>> Repo::ItemParents(const Cancel& cancel, int64_t providerId) {
  return column(*db_, cancel,
                "SELECT DISTINCT COALESCE(parent_remote, '') FROM folders WHERE provider_id = ?1 UNION "
                "SELECT DISTINCT COALESCE(folder_remote, '') FROM files WHERE provider_id = ?1",
                providerId);
}

Result<std::vector<std::string>> Repo::FolderPaths(const Cancel& cancel, int64_t providerId) {
  return column(*db_, cancel, "SELECT path FROM folders WHERE provider_id = ?", providerId);
}

// Rows are handed on as they are read instead of being collected first, and come in no promised
// order, since the statement has no ORDER BY.
Status Repo::ForEachFileState(const Cancel& cancel, int64_t providerId,
                              const std::function<Status(FileState&&)>& each) {
  OZ_CHECK(cancel.check());
  return db_->query("SELECT folder_remote, name, size, modified_time, status FROM files WHERE provider_id = ?",
                    providerId, [&](const Row& row) -> Status {
                      FileState f;
                      OZ_CHECK(row.scan(f.folder, f.name, f.size, f.modified, f.status));
                      return each(std::move(f));
                    });
}

// A root is identified by provider and name: the same name with another URI overwrites the stored
// URI and keeps the row's id, instead of adding a second root.
Status Repo::UpsertLocalRoot(const Cancel& cancel, int64_t providerId, std::string_view rootName,
                             std::string_view rootUri) {
  OZ_CHECK(cancel.check());
  OZ_CHECK(db_->exec(
      "INSERT INTO local_roots (provider_id, root_name, root_uri) VALUES (?, ?, ?) "
      "ON CONFLICT(provider_id, root_name) DO UPDATE SET root_uri = excluded.root_uri",
      providerId, rootName, rootUri));
  return {};
}

Result<std::vector<LocalRoot>> Repo::ListLocalRoots(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<LocalRoot> roots;
  OZ_CHECK(db_->query("SELECT id, provider_id, root_name, root_uri FROM local_roots WHERE provider_id = ? "
                      "ORDER BY root_name",
                      providerId, [&](const Row& row) -> Status {
                        LocalRoot r;
                        OZ_CHECK(row.scan(r.ID, r.ProviderID, r.RootName, r.RootURI));
                        roots.push_back(std::move(r));
                        return {};
                      }));
  return roots;
}

}  // namespace ozmir::catalogue

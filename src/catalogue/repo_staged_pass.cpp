// An incremental pass of a cloud selection: the listing staged as for a new
// selection, compared with the catalogue inside the chosen folders and
// written with what it found, in the caller's transaction.
#include "catalogue/item_status.h"
#include "catalogue/pass_records.h"
#include "catalogue/repo.h"

namespace ozmir::catalogue {
namespace {

// A catalogue path (a file's folder, a folder's path) inside one of the
// chosen folders of temp.pass_roots ("" for the whole source).
std::string insideChosen(std::string_view column) {
  std::string c(column);
  return "EXISTS (SELECT 1 FROM temp.pass_roots r WHERE r.root = '' OR " + c + " = r.root OR substr(" + c +
         ", 1, length(r.root) + 1) = r.root || '/')";
}

constexpr std::string_view kFilePath =
    "CASE WHEN f.folder_remote IS NULL OR f.folder_remote IN ('', '.') THEN f.name "
    "ELSE f.folder_remote || '/' || f.name END";

}  // namespace

Result<int64_t> Repo::ApplyStagedPassTx(Tx& tx, int64_t providerId, const std::vector<std::string>& roots,
                                        int64_t folders, int64_t files) {
  OZ_CHECK(tx.exec("INSERT INTO passes (provider_id, kind, started_at) VALUES (?, ?, ?)", providerId,
                   kPassIncremental, Time::now()));
  const auto passId = OZ_TRY(tx.queryRow<int64_t>("SELECT MAX(id) FROM passes WHERE provider_id = ?", providerId));
  OZ_CHECK(tx.exec("CREATE TEMP TABLE IF NOT EXISTS pass_roots (root TEXT)"));
  OZ_CHECK(tx.exec("DELETE FROM temp.pass_roots"));
  for (const auto& r : roots) OZ_CHECK(tx.exec("INSERT INTO temp.pass_roots VALUES (?)", r));
  // The comparisons look staged rows up by key: without these, each would
  // read the whole staging once per catalogued row.
  OZ_CHECK(tx.exec("CREATE INDEX IF NOT EXISTS temp.staged_files_key ON staged_files (folder_remote, name)"));
  OZ_CHECK(tx.exec("CREATE INDEX IF NOT EXISTS temp.staged_folders_path ON staged_folders (path)"));
  OZ_CHECK(tx.exec("CREATE INDEX IF NOT EXISTS temp.staged_folders_id ON staged_folders (remote_id)"));

  const std::string fileGone =
      "f.provider_id = ?2 AND " + insideChosen("f.folder_remote") +
      " AND NOT EXISTS (SELECT 1 FROM temp.staged_files s WHERE s.folder_remote = f.folder_remote AND s.name = f.name)";
  // Removed from the source: reported, and forgotten by the catalogue only.
  OZ_CHECK(tx.exec("INSERT OR IGNORE INTO pass_changes (pass_id, type, path, change, folder, name) "
                   "SELECT ?1, 'file', " + std::string(kFilePath) + ", '" + std::string(kChangeRemoved) +
                       "', f.folder_remote, f.name FROM files f WHERE " + fileGone,
                   passId, providerId));
  OZ_CHECK(tx.exec("DELETE FROM files AS f WHERE " + fileGone, passId, providerId));
  // Changed since (size or time), or failed before and unchanged: sent again.
  OZ_CHECK(tx.exec("INSERT OR IGNORE INTO pass_changes (pass_id, type, path, change, folder, name) "
                   "SELECT ?1, 'file', " + std::string(kFilePath) +
                       ", CASE WHEN f.size IS NOT s.size OR f.modified_time IS NOT s.modified_time THEN '" +
                       std::string(kChangeChanged) + "' ELSE '" + std::string(kChangeRetried) +
                       "' END, f.folder_remote, f.name FROM files f JOIN temp.staged_files s "
                       "ON s.folder_remote = f.folder_remote AND s.name = f.name WHERE f.provider_id = ?2 "
                       "AND (f.size IS NOT s.size OR f.modified_time IS NOT s.modified_time OR f.status = " OZ_FILE_FAILED
                       ")",
                   passId, providerId));
  // Back to 'seen': the merge below then takes their new size, time and hashes.
  OZ_CHECK(tx.exec("UPDATE files SET status = " OZ_FILE_SEEN ", hash_ok = NULL, error_message = NULL, error_code = NULL "
                   "WHERE provider_id = ?2 AND (folder_remote, name) IN (SELECT folder, name FROM pass_changes "
                   "WHERE pass_id = ?1 AND type = 'file' AND change IN ('" + std::string(kChangeChanged) + "', '" +
                       std::string(kChangeRetried) + "'))",
                   passId, providerId));
  OZ_CHECK(tx.exec("INSERT OR IGNORE INTO pass_changes (pass_id, type, path, change, folder, name) "
                   "SELECT ?1, 'file', " + std::string(kFilePath) + ", '" + std::string(kChangeAdded) +
                       "', f.folder_remote, f.name FROM temp.staged_files f WHERE NOT EXISTS (SELECT 1 FROM files c "
                       "WHERE c.provider_id = ?2 AND c.folder_remote = f.folder_remote AND c.name = f.name)",
                   passId, providerId));

  // Folders by path, as files are: a folder renamed in the source is one
  // removed and one added, and comes back 'pending' so that the copy makes
  // it. A folder recreated under the same path (a new id) is neither, but
  // its row is made anew.
  OZ_CHECK(tx.exec("INSERT OR IGNORE INTO pass_changes (pass_id, type, path, change) "
                   "SELECT ?1, 'folder', fo.path, '" + std::string(kChangeRemoved) +
                       "' FROM folders fo WHERE fo.provider_id = ?2 AND " + insideChosen("fo.path") +
                       " AND NOT EXISTS (SELECT 1 FROM temp.staged_folders s WHERE s.path = fo.path)",
                   passId, providerId));
  OZ_CHECK(tx.exec("INSERT OR IGNORE INTO pass_changes (pass_id, type, path, change) "
                   "SELECT ?1, 'folder', s.path, '" + std::string(kChangeAdded) +
                       "' FROM temp.staged_folders s WHERE NOT EXISTS (SELECT 1 FROM folders fo "
                       "WHERE fo.provider_id = ?2 AND fo.path = s.path)",
                   passId, providerId));
  OZ_CHECK(tx.exec("DELETE FROM folders AS fo WHERE fo.provider_id = ?2 AND " + insideChosen("fo.path") +
                       " AND NOT EXISTS (SELECT 1 FROM temp.staged_folders s WHERE s.remote_id = fo.remote_id "
                       "AND s.path = fo.path)",
                   passId, providerId));

  // New folders arrive 'pending', new files 'seen'; what stayed keeps its status.
  OZ_CHECK(MergeStagedTx(tx, folders, files));
  auto count = [](std::string_view change) {
    return "(SELECT COUNT(*) FROM pass_changes WHERE pass_id = ?1 AND type = 'file' AND change = '" +
           std::string(change) + "')";
  };
  OZ_CHECK(tx.exec("UPDATE passes SET added = " + count(kChangeAdded) + ", changed = " + count(kChangeChanged) +
                       ", removed = " + count(kChangeRemoved) + ", retried = " + count(kChangeRetried) +
                       " WHERE id = ?1",
                   passId));
  OZ_CHECK(tx.exec("DROP TABLE temp.pass_roots"));
  return passId;
}

}  // namespace ozmir::catalogue

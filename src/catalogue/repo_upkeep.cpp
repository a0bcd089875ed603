// Upkeep of the whole catalogue: the full wipe, the import report, a dump
// of the folders for diagnosis.
#include <chrono>

#include "catalogue/item_status.h"
#include "catalogue/pass_records.h"
#include "catalogue/repo.h"

namespace ozmir::catalogue {

Status Repo::DropAllCatalogues(const std::function<void(std::string_view, std::chrono::milliseconds)>& onStep) {
  static constexpr const char* kStatements[] = {
      "DROP TABLE IF EXISTS files",
      "DROP TABLE IF EXISTS folders",
      "DROP TABLE IF EXISTS local_roots",
      "DELETE FROM unfinished_cataloguing",
      "DELETE FROM not_imported",
      "DELETE FROM pass_changes",
      "DELETE FROM passes",
      "CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY, provider_id INTEGER NOT NULL, folder_remote TEXT, "
      "name TEXT NOT NULL, size INTEGER, md5 TEXT, sha1 TEXT, mime_type TEXT, created_time TIMESTAMP, "
      "modified_time TIMESTAMP, status TEXT DEFAULT " OZ_FILE_SEEN ", hash_ok BOOL, error_message TEXT, error_code TEXT, "
      "UNIQUE (provider_id, folder_remote, name))",
      "CREATE TABLE IF NOT EXISTS folders (id INTEGER PRIMARY KEY, provider_id INTEGER NOT NULL, "
      "remote_id TEXT NOT NULL, parent_remote TEXT, path TEXT NOT NULL, created_time TIMESTAMP, "
      "modified_time TIMESTAMP, status TEXT DEFAULT " OZ_FOLDER_PENDING ", error_message TEXT, error_code TEXT, "
      "UNIQUE (provider_id, remote_id) ON CONFLICT REPLACE)",
      "CREATE TABLE IF NOT EXISTS local_roots (id INTEGER PRIMARY KEY, provider_id INTEGER NOT NULL, "
      "root_name TEXT NOT NULL, root_uri TEXT NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
      "UNIQUE (provider_id, root_name) ON CONFLICT REPLACE)",
      "CREATE INDEX IF NOT EXISTS idx_local_roots_provider ON local_roots(provider_id)",
      "CREATE INDEX IF NOT EXISTS idx_files_status ON files(provider_id, status)",
      "CREATE INDEX IF NOT EXISTS idx_folders_path ON folders(provider_id, path)",
  };  for (const char* sql : kStatements) {
    auto start = std::chrono::steady_clock::now();
    if (auto r = db_->exec(sql); !r) return std::unexpected(Error::wrap("doWipeAllCatalogues", r.error()));
    onStep(sql, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
  }
  return {};
}

Status Repo::ForEachExportRow(int64_t providerId, const std::function<Status(const ExportRow&)>& each) {
  // A connection of its own: the report does not wait behind a transfer's
  // writes on the shared one.
  auto db = OZ_TRY(Db::open(db_->file()));
  ExportRow r;
  // After an incremental pass, a path it brought says how it changed where
  // it would say it arrived, and the paths removed from the source follow as
  // rows of their own. A first pass records no change: nothing is marked.
  auto rs = db->rows(
      "WITH last(id) AS (SELECT MAX(id) FROM passes WHERE provider_id = ?1) "
      "SELECT 'file', p, CASE WHEN c.change IS NOT NULL AND f.status = 'copied' THEN c.change "
      "ELSE COALESCE(f.status, 'unknown') END, COALESCE(f.error_message, '') FROM "
      "(SELECT CASE WHEN folder_remote IS NULL OR folder_remote = '' OR folder_remote = '.' THEN name "
      "ELSE folder_remote || '/' || name END AS p, status, error_message FROM files WHERE provider_id = ?1) f "
      "LEFT JOIN pass_changes c ON c.pass_id = (SELECT id FROM last) AND c.type = 'file' AND c.path = f.p "
      "UNION ALL SELECT 'folder', COALESCE(fo.path, ''), CASE WHEN c.change IS NOT NULL AND fo.status = 'created' "
      "THEN c.change ELSE COALESCE(fo.status, 'unknown') END, COALESCE(fo.error_message, '') FROM folders fo "
      "LEFT JOIN pass_changes c ON c.pass_id = (SELECT id FROM last) AND c.type = 'folder' AND c.path = fo.path "
      "WHERE fo.provider_id = ?1 "
      "UNION ALL SELECT type, path, change, '' FROM pass_changes WHERE pass_id = (SELECT id FROM last) "
      "AND change = '" + std::string(kChangeRemoved) + "' "
      // Links and special files: never sent, each named with what it is.
      "UNION ALL SELECT 'file', path, 'not imported', reason FROM not_imported WHERE provider_id = ?1 ORDER BY 2",
      providerId);
  if (!rs) return std::unexpected(rs.error());
  while (rs->next()) {
    OZ_CHECK(rs->row().scan(r.type, r.path, r.status, r.errorMessage));
    OZ_CHECK(each(r));
  }
  return rs->status();
}

Result<std::vector<std::pair<std::string, std::string>>> Repo::FolderStatuses(const Cancel& cancel,
                                                                              int64_t providerId) {
  OZ_CHECK(cancel.check());
  std::vector<std::pair<std::string, std::string>> out;
  OZ_CHECK(db_->query("SELECT COALESCE(path, ''), COALESCE(status, '') FROM folders WHERE provider_id = ? ORDER BY path",
                      providerId, [&](const Row& r) -> Status {
                        std::pair<std::string, std::string> row;
                        OZ_CHECK(r.scan(row.first, row.second));
                        out.push_back(std::move(row));
                        return {};
                      }));
  return out;
}

}  // namespace ozmir::catalogue

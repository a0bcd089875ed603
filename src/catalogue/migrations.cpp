/*
 * Brings a catalogue of an earlier version up to date in two steps that do not depend on each
 * other: one adds a status column to the folders, the other drops indexes. Both allow for work
 * already done, so repeating them on a migrated catalogue changes nothing.
 */
#include "catalogue/item_status.h"
#include "catalogue/repo.h"
#include "core/logger.h"

namespace ozmir::catalogue {

Status Repo::MigrateFoldersStatusColumn(const Cancel& cancel) {
  OZ_CHECK(cancel.check());
  // SQLite has no IF NOT EXISTS for ADD COLUMN, and a second ALTER would fail on the duplicate
  // name, so the column is looked up first.
  auto count = db_->queryRow<int64_t>("SELECT COUNT(*) FROM pragma_table_info('folders') WHERE name = 'status'");
  if (!count) return wrapErr("failed to check folders table schema", count.error());
  if (*count != 0) {
    OZ_LOG("[migration] Status column already exists in folders table");
    return {};
  }
  OZ_LOG("[migration] Adding status column to folders table");
  if (auto r = db_->exec("ALTER TABLE folders ADD COLUMN status TEXT DEFAULT " OZ_FOLDER_PENDING); !r)
    return wrapErr("failed to add status column to folders table", r.error());
  OZ_LOG("[migration] Status column added successfully");
  return {};
}

Status Repo::MigratePerformanceIndexes(const Cancel& cancel) {
  // Indexes of earlier versions that made every file insert pay for lookups
  // nothing needs any more.
  static constexpr std::string_view kDropped[] = {"uq_files_provider_path", "idx_file_provider_md5",
                                                  "idx_file_provider_name"};
  for (auto name : kDropped) {
    OZ_CHECK(cancel.check());
    OZ_LOG("[migration] Dropping performance-costly index if present: {}", name);
    // An index name cannot be a bound parameter, so it is formatted into the statement; it comes
    // from the constants above.
    if (auto r = db_->exec(fmt::format("DROP INDEX IF EXISTS {}", name)); !r)
      return wrapErr(fmt::format("failed to drop index {}", name), r.error());
  }
  OZ_LOG("[migration] Performance index migration completed");
  return {};
}

}  // namespace ozmir::catalogue

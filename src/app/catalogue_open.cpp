/*
 * Opens the database, wraps it in a repository and runs two migrations in turn before handing it
 * over. Only a failed open ends the call: the second migration runs even when the first failed, so
 * callers can receive a catalogue not fully migrated.
 */
#include "app/catalogue_open.h"

#include "catalogue/schema.h"
#include "core/logger.h"
#include "core/path_utf8.h"

namespace ozmir::app {

Result<catalogue::Repo> openProgramCatalogue(const std::filesystem::path& dataDir) {
  const auto dbPath = dataDir / "catalogue.db";
  auto db = catalogue::openCatalogue(dbPath);
  if (!db) return wrapErr("failed to open catalogue", db.error());
  OZ_LOG("[main] catalogue.db = {}", core::pathToUtf8(dbPath));
  catalogue::Repo repo(*db);
  // At start-up, before any cancellation exists; a migration runs whole.
  if (auto m = repo.MigrateFoldersStatusColumn(Cancel::none()); !m)
    OZ_LOG("[main] Migration warning: {}", m.error().message());
  if (auto m = repo.MigratePerformanceIndexes(Cancel::none()); !m)
    OZ_LOG("[main] Migration warning: {}", m.error().message());
  return repo;
}

}  // namespace ozmir::app

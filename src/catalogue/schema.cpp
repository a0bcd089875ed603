#include "catalogue/schema.h"

#include <system_error>

#include "core/logger.h"
#include "core/path_utf8.h"
#include "host/host.h"

namespace ozmir::embedded {
extern const std::string_view catalogueSchema;
}

namespace ozmir::catalogue {

namespace {
// Run one by one after the script, a failure only logged: the first two add
// columns that older catalogues lack and fail harmlessly where they exist;
// an older catalogue's status index (ordered by size) is replaced.
// synchronous = NORMAL (not OFF): with the write-ahead log a power cut can
// lose the last transactions but never corrupts the catalogue.
constexpr std::string_view kFollowUps[] = {
    "ALTER TABLE folders ADD COLUMN error_message TEXT",
    "ALTER TABLE folders ADD COLUMN error_code TEXT",
    "DROP INDEX IF EXISTS idx_files_capacity",
    "CREATE INDEX IF NOT EXISTS idx_files_status ON files(provider_id, status)",
    "CREATE INDEX IF NOT EXISTS idx_folders_path ON folders(provider_id, path)",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA temp_store = MEMORY",
    "PRAGMA cache_size = -65536",
};
}  // namespace

Status applySchema(Db& db) {
  std::string_view script = embedded::catalogueSchema;
  if (script.empty()) return fail("schema script is missing from the program");
  OZ_CHECK(db.execScript(script));
  // The catalogue opens without them; should an older one miss a column,
  // the log says why the writes that need it fail.
  for (auto sql : kFollowUps) {
    auto r = db.exec(sql);
    if (!r && r.error().message().find("duplicate column name") == std::string::npos)
      OZ_LOG("[schema] Warning: {} failed: {}", sql, r.error());
  }
  OZ_LOG("[schema] Database schema applied successfully");
  return {};
}

Result<std::shared_ptr<Db>> openCatalogue(const std::filesystem::path& file) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(file, ec);
  auto db = Db::open(file);
  if (!db) return wrapErr(fmt::format("failed to open catalogue {}", core::pathToUtf8(file)), db.error());
  if (!existed) {
    // The catalogue holds source tokens: owner-only, and SQLite gives its
    // -wal and -shm files the same mode.
    host::restrictToOwner(file);
  }
  if (auto st = applySchema(**db); !st)
    return wrapErr(fmt::format("failed to apply the schema to catalogue {}", core::pathToUtf8(file)), st.error());
  return db;
}

}  // namespace ozmir::catalogue

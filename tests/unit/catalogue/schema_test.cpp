/*
 * Opens catalogue databases in temporary directories and compares the tables, indexes, settings
 * and rows with expected values read back through SQLite's own metadata. The upgrade tests first
 * write a database in an older layout, open it the normal way, and then run the folder status
 * migration followed by the index migration. Log messages count as part of the behaviour, so a
 * capture has to exist before the step that writes them. The last test covers paths that must be
 * refused with a useful error.
 */
#include "catalogue/schema.h"

#include <gtest/gtest.h>

#include "catalogue/repo.h"
#include "catalogue_fixture.h"
#include "core/logger.h"
#include "host/host.h"

namespace ozmir::catalogue {
namespace {

// Sorted by name, so a test can compare the result with a literal list. The filter leaves out
// SQLite's internal objects, among them the automatic indexes behind UNIQUE constraints.
std::vector<std::string> names(Db& db, const std::string& type) {
  std::vector<std::string> out;
  EXPECT_TRUE(db.query("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name", type,
                       [&](const Row& r) { out.push_back(*r.get<std::string>(0)); }));
  return out;
}

// Ordering by cid gives the columns in table order. SQLite returns no rows for an unknown table,
// so a wrong name shows up as an empty list and not as a failed query.
std::vector<std::string> columns(Db& db, const std::string& table) {
  std::vector<std::string> out;
  EXPECT_TRUE(db.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", table,
                       [&](const Row& r) { out.push_back(*r.get<std::string>(0)); }));
  return out;
}

// A catalogue as an earlier version left it: folders without status and
// error columns, the costly index, providers without a last-use time.
void writeOldCatalogue(const std::filesystem::path& file) {
  auto db = *Db::open(file);
  // A fatal assertion can only stand in a function returning void, and it leaves this helper
  // alone, not the test that called it.
  ASSERT_TRUE(db->execScript(R"(
    CREATE TABLE provider (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, base_url TEXT,
      last_cursor TEXT, access_token TEXT, refresh_token TEXT, token_issued_at TIMESTAMP, token_expires TIMESTAMP,
      created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, last_used_at TIMESTAMP);
    CREATE TABLE folders (id INTEGER PRIMARY KEY, provider_id INTEGER NOT NULL, remote_id TEXT NOT NULL,
      parent_remote TEXT, path TEXT NOT NULL, created_time TIMESTAMP, modified_time TIMESTAMP,
      UNIQUE (provider_id, remote_id) ON CONFLICT REPLACE);
    CREATE TABLE files (id INTEGER PRIMARY KEY, provider_id INTEGER NOT NULL, folder_remote TEXT, name TEXT NOT NULL,
      size INTEGER, md5 TEXT, sha1 TEXT, mime_type TEXT, created_time TIMESTAMP, modified_time TIMESTAMP,
      status TEXT DEFAULT 'seen', hash_ok BOOL, error_message TEXT, error_code TEXT,
      UNIQUE (provider_id, folder_remote, name));
    CREATE INDEX idx_file_provider_md5 ON files(provider_id, md5);
    INSERT INTO folders (provider_id, remote_id, path) VALUES (1, 'A', 'A'), (1, 'B', 'B');
    INSERT INTO provider (name, kind, token_issued_at, created_at) VALUES
      ('Dropbox', 'dropbox', '2024-05-01 10:00:00 +0200 CEST', '2024-04-01 08:00:00'),
      ('Box', 'box', NULL, '2024-04-02 09:00:00');
  )"));
}

TEST(Schema, NewFileGetsEveryTableIndexAndSetting) {
  test::TempDir dir;
  // The capture starts before the open because the schema message is logged while the database is
  // being opened.
  log::Capture cap;
  auto db = test::mustOpen(dir / "catalogue.db");
  ASSERT_TRUE(db);
  EXPECT_TRUE(cap.contains("[schema] Database schema applied successfully"));
  // The whole list is compared, so a table added to the schema has to be added here too, in
  // alphabetical order.
  EXPECT_EQ(names(*db, "table"),
            (std::vector<std::string>{"config", "files", "folders", "local_roots", "not_imported", "pass_changes",
                                      "passes", "provider", "unfinished_cataloguing"}));
  EXPECT_EQ(names(*db, "index"),
            (std::vector<std::string>{"idx_files_status", "idx_folders_path", "idx_local_roots_provider",
                                      "idx_passes_provider", "idx_provider_last_used"}));
  // WAL mode is stored in the database file, but the settings checked after it belong to a
  // connection. They must be read through the connection that openCatalogue or its wrapper set up,
  // not through a second one.
  EXPECT_EQ(*db->queryRow<std::string>("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(*db->queryRow<int64_t>("PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(*db->queryRow<int64_t>("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*db->queryRow<int64_t>("PRAGMA temp_store"), 2);  // MEMORY
  // A negative cache size counts KiB instead of pages: 65536 KiB is 64 MiB.
  EXPECT_EQ(*db->queryRow<int64_t>("PRAGMA cache_size"), -65536);
  auto folderColumns = columns(*db, "folders");
  for (const char* c : {"status", "error_message", "error_code"})
    EXPECT_NE(std::find(folderColumns.begin(), folderColumns.end(), c), folderColumns.end()) << c;
  if (!host::runningUnderWine()) EXPECT_TRUE(host::isOwnerOnly(dir / "catalogue.db"));
}

TEST(Schema, OldCatalogueIsBroughtUpToDate) {
  test::TempDir dir;
  writeOldCatalogue(dir / "catalogue.db");
  log::Capture cap;
  auto db = test::mustOpen(dir / "catalogue.db");
  ASSERT_TRUE(db);
  Repo repo(db);
  // Opening alone is not the whole upgrade: both migrations are called explicitly here, and the
  // checks below describe the state after all three steps.
  ASSERT_TRUE(repo.MigrateFoldersStatusColumn(Cancel::none()));
  ASSERT_TRUE(repo.MigratePerformanceIndexes(Cancel::none()));

  EXPECT_TRUE(cap.contains("[migration] Adding status column to folders table"));
  EXPECT_TRUE(cap.contains("[migration] Status column added successfully"));
  EXPECT_TRUE(cap.contains("[migration] Dropping performance-costly index if present: idx_file_provider_md5"));
  EXPECT_TRUE(cap.contains("[migration] Performance index migration completed"));
  // Both old folder rows, A and B, were written without a status, so the new column must also give
  // existing rows the value 'pending'.
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT COUNT(*) FROM folders WHERE status = 'pending'"), 2);
  auto folderColumns = columns(*db, "folders");
  EXPECT_NE(std::find(folderColumns.begin(), folderColumns.end(), "error_code"), folderColumns.end());
  // The same list as for a new file: the old md5 index is gone and the five current ones are
  // there, so old and new catalogues end up alike.
  EXPECT_EQ(names(*db, "index"),
            (std::vector<std::string>{"idx_files_status", "idx_folders_path", "idx_local_roots_provider",
                                      "idx_passes_provider", "idx_provider_last_used"}));

  // The last-use time falls back to the token time, then to the creation time.
  auto lastUsed = [&](const char* name) {
    // COALESCE takes the first value that is not NULL. Dropbox has a token time and so expects
    // that one; Box has none and expects its creation time.
    return *db->queryRow<std::string, std::string>(
        "SELECT last_used_at, COALESCE(token_issued_at, created_at) FROM provider WHERE name = ?", name);
  };
  for (const char* name : {"Dropbox", "Box"}) {
    // The two are compared as text, so the Dropbox value must keep its "+0200 CEST" ending
    // unchanged.
    auto [used, expected] = lastUsed(name);
    EXPECT_EQ(used, expected) << name;
  }
  // The loop compares two values from the same row and would still pass if both had been altered
  // alike. This literal ties the result to what was inserted.
  EXPECT_EQ(std::get<0>(lastUsed("Box")), "2024-04-02 09:00:00");
}

TEST(Schema, SecondStartChangesNothing) {
  test::TempDir dir;
  writeOldCatalogue(dir / "catalogue.db");
  // Each call is one program start: it opens the file, runs both migrations and returns the schema
  // and the migrated rows as one text. Any difference between two calls means that a repeated
  // start changed something.
  auto snapshot = [&] {
    auto db = test::mustOpen(dir / "catalogue.db");
    Repo repo(db);
    EXPECT_TRUE(repo.MigrateFoldersStatusColumn(Cancel::none()));
    EXPECT_TRUE(repo.MigratePerformanceIndexes(Cancel::none()));
    std::string all;
    // Automatic indexes have a NULL sql column, and in SQLite joining text with NULL gives NULL.
    // Without COALESCE the dereference below would have no string to read.
    EXPECT_TRUE(db->query("SELECT type || name || COALESCE(sql, '') FROM sqlite_master ORDER BY name",
                          [&](const Row& r) { all += *r.get<std::string>(0) + "\n"; }));
    // No COALESCE here: a folder without a status would give NULL, so this relies on the migration
    // having filled the column. The first row reads "1Apending".
    EXPECT_TRUE(db->query("SELECT id || path || status FROM folders ORDER BY id",
                          [&](const Row& r) { all += *r.get<std::string>(0) + "\n"; }));
    EXPECT_TRUE(db->query("SELECT name || last_used_at FROM provider ORDER BY id",
                          [&](const Row& r) { all += *r.get<std::string>(0) + "\n"; }));
    return all;
  };
  std::string first = snapshot();
  // Created after the first snapshot, so that the message checked below has to come from the
  // second run.
  log::Capture cap;
  EXPECT_EQ(snapshot(), first);
  EXPECT_TRUE(cap.contains("[migration] Status column already exists in folders table"));
}

TEST(Schema, FilesThatAreNoCatalogueFailToOpen) {
  test::TempDir dir;
  // The file needs content, since SQLite takes an empty file for a new database. These bytes lack
  // the SQLite header, which is noticed when the file is first read.
  test::writeFile(dir / "text.db", std::string(4096, 'x'));
  struct Case {
    std::filesystem::path file;
    std::string fragment;
  } cases[] = {
      {dir / "text.db", "file is not a database"},
      {dir / "missing" / "catalogue.db", "unable to open database file"},
  };
  for (const auto& c : cases) {
    auto db = openCatalogue(c.file);
    // Fatal, because the error read below exists only when opening failed.
    ASSERT_FALSE(db) << c.file;
    // The message must carry both SQLite's reason and the path of the file, so that a log line
    // alone tells which database failed.
    EXPECT_NE(db.error().message().find(c.fragment), std::string::npos) << db.error().message();
    EXPECT_NE(db.error().message().find(c.file.string()), std::string::npos) << db.error().message();
  }
}

}  // namespace
}  // namespace ozmir::catalogue

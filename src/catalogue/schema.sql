PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS provider (
  id              INTEGER PRIMARY KEY,
  name            TEXT NOT NULL UNIQUE,
  kind            TEXT NOT NULL,
  base_url        TEXT,
  last_cursor     TEXT,
  access_token    TEXT,
  refresh_token   TEXT,
  token_issued_at TIMESTAMP,
  token_expires   TIMESTAMP,
  created_at      TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  last_used_at    TIMESTAMP
);

CREATE TABLE IF NOT EXISTS config (
  id              INTEGER PRIMARY KEY,
  account_label   TEXT NOT NULL UNIQUE,
  access_token    TEXT,
  refresh_token   TEXT,
  token_issued_at TIMESTAMP,
  token_expires   TIMESTAMP
);

CREATE TABLE IF NOT EXISTS folders (
  id            INTEGER PRIMARY KEY,
  provider_id   INTEGER NOT NULL,
  remote_id     TEXT NOT NULL,
  parent_remote TEXT,
  path          TEXT NOT NULL,
  created_time  TIMESTAMP,
  modified_time TIMESTAMP,
  status        TEXT DEFAULT 'pending',
  error_message TEXT,
  error_code    TEXT,
  UNIQUE (provider_id, remote_id) ON CONFLICT REPLACE
);

CREATE TABLE IF NOT EXISTS files (
  id            INTEGER PRIMARY KEY,
  provider_id   INTEGER NOT NULL,
  folder_remote TEXT,
  name          TEXT NOT NULL,
  size          INTEGER,
  md5           TEXT,
  sha1          TEXT,
  mime_type     TEXT,
  created_time  TIMESTAMP,
  modified_time TIMESTAMP,
  status        TEXT DEFAULT 'seen',
  hash_ok       BOOL,
  error_message TEXT,
  error_code    TEXT,
  UNIQUE (provider_id, folder_remote, name)
);

-- Every start fills a missing last-use time, so resume candidates order well.
UPDATE provider
   SET last_used_at = COALESCE(token_issued_at, created_at, CURRENT_TIMESTAMP)
 WHERE last_used_at IS NULL;

CREATE INDEX IF NOT EXISTS idx_provider_last_used ON provider(last_used_at);

PRAGMA journal_mode = WAL;

CREATE TABLE IF NOT EXISTS local_roots (
  id          INTEGER PRIMARY KEY,
  provider_id INTEGER NOT NULL,
  root_name   TEXT NOT NULL,
  root_uri    TEXT NOT NULL,
  created_at  TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (provider_id, root_name) ON CONFLICT REPLACE
);

CREATE INDEX IF NOT EXISTS idx_local_roots_provider ON local_roots(provider_id);

-- The counts by status and the files left to send. Ordered by row after the
-- status (not by size): a copy marks files in about the order they were
-- catalogued, so each batch of marks moves entries between neighbouring
-- pages instead of one page per file across the whole index, which at a
-- million files wrote ten times the catalogue's size to disk during a copy.
CREATE INDEX IF NOT EXISTS idx_files_status ON files(provider_id, status);

-- The status writer marks a created folder by its path: without this index
-- every mark reads all of the provider's folders (54 folders/s at 100,000).
CREATE INDEX IF NOT EXISTS idx_folders_path ON folders(provider_id, path);

-- A provider listed here has a cataloguing that began and never finished:
-- its rows are a part of the chosen folders only, so it must not be resumed
-- as if they were all. Written before the first rows, removed in the same
-- transaction as the last.
CREATE TABLE IF NOT EXISTS unfinished_cataloguing (
  provider_id INTEGER PRIMARY KEY,
  started_at  TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

-- One row per import pass of a selection: the first import, then each
-- incremental pass. `finished_at` stays NULL while a pass has not ended.
CREATE TABLE IF NOT EXISTS passes (
  id          INTEGER PRIMARY KEY,
  provider_id INTEGER NOT NULL,
  kind        TEXT NOT NULL,
  started_at  TIMESTAMP NOT NULL,
  finished_at TIMESTAMP,
  added       INTEGER NOT NULL DEFAULT 0,
  changed     INTEGER NOT NULL DEFAULT 0,
  removed     INTEGER NOT NULL DEFAULT 0,
  retried     INTEGER NOT NULL DEFAULT 0,
  failed      INTEGER NOT NULL DEFAULT 0,
  complete    BOOL NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_passes_provider ON passes(provider_id, id);

-- What an incremental pass found: each path added, changed, removed from the
-- source, or retried after failing before.
CREATE TABLE IF NOT EXISTS pass_changes (
  pass_id INTEGER NOT NULL,
  type    TEXT NOT NULL,
  path    TEXT NOT NULL,
  change  TEXT NOT NULL,
  folder  TEXT,  -- a file's folder and name, as the files table has them
  name    TEXT,
  PRIMARY KEY (pass_id, type, path)
);

-- Elements of the chosen folders that cannot be imported (links, special
-- files): never sent and never failed, but each named to the user in the
-- end summary and the report. `path` is the catalogue path.
CREATE TABLE IF NOT EXISTS not_imported (
  id          INTEGER PRIMARY KEY,
  provider_id INTEGER NOT NULL,
  path        TEXT NOT NULL,
  reason      TEXT NOT NULL,
  UNIQUE (provider_id, path) ON CONFLICT REPLACE
);

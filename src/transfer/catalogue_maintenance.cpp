// The catalogue around transfers, as the front-end reads and clears it:
// forwards to the status service, remaining counts, the wipes and the
// import report.
#include <thread>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "transfer/catalogue_records.h"
#include "transfer/ntfs_resume_state.h"

namespace ozmir::rclone {

namespace {
constexpr const char* kNoSyncer = "syncer service not initialized";

// Runs f on the status service, or fails when there is none. The return type is taken from f, so
// the same helper serves methods that return a plain Status and those that return a Result with a
// value.
template <typename F>
auto withSyncer(Rclone& rc, F&& f) -> decltype(f(*rc.syncer())) {
  auto* svc = rc.syncer();
  if (!svc) return fail(kNoSyncer);
  return f(*svc);
}
}  // namespace

Status Rclone::ResetTransfer(int64_t providerID) {
  return withSyncer(*this, [&](status::Service& s) { return s.ResetTransfer(Cancel::none(), providerID); });
}
// While a long write publishes its counts for this provider, the service answers from those and
// does not wait for the catalogue connection; the file count and the transfer statistics work the
// same way.
Result<int64_t> Rclone::GetSeenCount(int64_t providerID) {
  return withSyncer(*this, [&](status::Service& s) { return s.GetSeenCount(Cancel::none(), providerID); });
}
Result<std::vector<std::string>> Rclone::GetRemainingFolders(int64_t providerID) {
  return withSyncer(*this, [&](status::Service& s) { return s.GetRemainingFolders(Cancel::none(), providerID); });
}
Result<int64_t> Rclone::GetFileCount(int64_t providerID) {
  return withSyncer(*this, [&](status::Service& s) { return s.GetFileCount(Cancel::none(), providerID); });
}
Result<std::vector<status::FailedFile>> Rclone::GetFailedFiles(int64_t providerID) {
  return withSyncer(*this, [&](status::Service& s) { return s.GetFailedFiles(Cancel::none(), providerID); });
}
Result<status::TransferStats> Rclone::GetTransferStats(int64_t providerID) {
  return withSyncer(*this, [&](status::Service& s) { return s.GetTransferStats(Cancel::none(), providerID); });
}

// Adds files still 'seen' to folders still 'pending': 3 such files and 2 such folders give 5.
// Failed items are not part of the sum.
Result<int64_t> Rclone::GetRemainingElementsCount(int64_t providerID) {
  auto* svc = syncer();
  if (!svc) return fail(kNoSyncer);
  // The two numbers come from separate reads, so a status that changes between them can show in
  // one and not in the other. An error in either read ends the method without a partial sum.
  auto seen = OZ_TRY(svc->GetSeenCount(Cancel::none(), providerID));
  auto pending = OZ_TRY(svc->Repo().QueryRowContext<int64_t>(
      Cancel::none(), "SELECT COUNT(*) FROM folders WHERE provider_id = ? AND status = 'pending'", providerID));
  return seen + pending;
}

Status Rclone::DebugFolders(int64_t providerID) {
  auto* svc = syncer();
  if (!svc) return fail(kNoSyncer);
  OZ_LOG("[DebugFolders] All folders for provider {}:", providerID);
  return svc->Repo().db().query("SELECT path, status FROM folders WHERE provider_id = ? ORDER BY path", providerID,
                                [](const catalogue::Row& r) {
                                  std::optional<std::string> path, st;
                                  // Both columns are read as optional, so a NULL path or status is
                                  // printed as an empty string. A row that cannot be scanned is
                                  // left out and the listing goes on.
                                  if (r.scan(path, st))
                                    OZ_LOG("[DebugFolders] Path: '{}', Status: '{}'", path.value_or(""), st.value_or(""));
                                });
}

// Wipes the provider's catalogue, then drops the saved NTFS resume state if it belongs to the same
// provider. The catalogue goes first: if that fails, the method returns and the resume state is
// still there to match it.
Status Rclone::WipeCatalogue(int64_t providerID) {
  auto* svc = syncer();
  if (!svc) return fail(kNoSyncer);
  OZ_CHECK(svc->WipeCatalogue(Cancel::none(), providerID));
  auto file = transfer::ntfsResumeStateFile();
  auto state = transfer::loadNtfsResumeState(file);
  if (!state) {
    // From here on problems are only logged, because the catalogue is already wiped and the caller
    // is told so. No saved state, or one for another provider, is left as it is.
    OZ_LOG("[NTFS] Warning: failed to load resume state during wipe: {}", state.error());
  } else if (*state && (*state)->ProviderID == providerID) {
    if (auto st = transfer::clearNtfsResumeState(file); !st)
      OZ_LOG("[NTFS] Warning: failed to clear resume state during wipe: {}", st.error());
  }
  return {};
}

Status Rclone::doWipeAllCatalogues() {
  auto* svc = syncer();
  if (!svc) return fail(kNoSyncer);
  // The order matters: the old tables go first, then they are created empty, and the indexes come
  // last because they need their tables. Dropping a table also drops its indexes, which is why
  // they are created again here. The table unfinished_cataloguing is emptied, not dropped, so it
  // must already exist.
  static constexpr const char* kStatements[] = {
      "DROP TABLE IF EXISTS files",
      "DROP TABLE IF EXISTS folders",
      "DROP TABLE IF EXISTS local_roots",
      "DELETE FROM unfinished_cataloguing",
      "CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY, provider_id INTEGER NOT NULL, folder_remote TEXT, "
      "name TEXT NOT NULL, size INTEGER, md5 TEXT, sha1 TEXT, mime_type TEXT, created_time TIMESTAMP, "
      "modified_time TIMESTAMP, status TEXT DEFAULT 'seen', hash_ok BOOL, error_message TEXT, error_code TEXT, "
      "UNIQUE (provider_id, folder_remote, name))",
      "CREATE TABLE IF NOT EXISTS folders (id INTEGER PRIMARY KEY, provider_id INTEGER NOT NULL, "
      "remote_id TEXT NOT NULL, parent_remote TEXT, path TEXT NOT NULL, created_time TIMESTAMP, "
      "modified_time TIMESTAMP, status TEXT DEFAULT 'pending', error_message TEXT, error_code TEXT, "
      "UNIQUE (provider_id, remote_id) ON CONFLICT REPLACE)",
      "CREATE TABLE IF NOT EXISTS local_roots (id INTEGER PRIMARY KEY, provider_id INTEGER NOT NULL, "
      "root_name TEXT NOT NULL, root_uri TEXT NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
      "UNIQUE (provider_id, root_name) ON CONFLICT REPLACE)",
      "CREATE INDEX IF NOT EXISTS idx_local_roots_provider ON local_roots(provider_id)",
      "CREATE INDEX IF NOT EXISTS idx_files_capacity ON files(provider_id, status, size)",
      "CREATE INDEX IF NOT EXISTS idx_folders_path ON folders(provider_id, path)",
  };
  for (const char* sql : kStatements) {
    auto start = std::chrono::steady_clock::now();
    // The first failing statement ends the loop, and the ones before it are not undone here. The
    // IF EXISTS and IF NOT EXISTS forms let a later run start again from the top over a
    // half-finished one.
    if (auto r = svc->Repo().db().exec(sql); !r) return std::unexpected(Error::wrap("doWipeAllCatalogues", r.error()));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    OZ_LOG("[WipeAllCatalogues] {}ms \u2014 {}", ms, std::string_view(sql).substr(0, 60));
  }
  // Reached only when every statement succeeded, and clears the resume state whichever provider it
  // belongs to.
  return transfer::clearNtfsResumeState(transfer::ntfsResumeStateFile());
}

// Returns as soon as the background work has started, so success here does not mean that the
// tables are gone. An error of the wipe itself reaches only the log.
Status Rclone::WipeAllCatalogues() {
  if (!syncer()) return fail(kNoSyncer);
  // Raised before the background work starts, so there is no gap in which the method has returned
  // and the signal is not yet up. Each path below must end it once.
  auto signal = beginWipeSignal();
  bool started = startBackground([this, signal](std::stop_token) {
    OZ_LOG("[WipeAllCatalogues] starting background drop+create");
    auto start = std::chrono::steady_clock::now();
    if (auto st = doWipeAllCatalogues(); !st) {
      OZ_LOG("[WipeAllCatalogues] error: {}", st.error());
    } else {
      OZ_LOG("[WipeAllCatalogues] done in {}ms",
             std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    // Runs after a failed wipe as well as after a good one; otherwise the signal would stay up.
    endWipeSignal(signal);
  });
  if (!started) {
    // The background function did not start and so cannot end the signal itself.
    endWipeSignal(signal);
    return fail("the program is shutting down");
  }
  return {};
}

// Returns files and folders in one list sorted by path, so folder a comes before its file a/x.txt.
// A file's path is joined from folder and name: a/b and c.txt give a/b/c.txt, while a NULL, empty
// or '.' folder gives c.txt alone.
Result<std::vector<transfer::CsvRow>> Rclone::GetAllFilesForCSV(int64_t providerID) {
  auto* svc = syncer();
  if (!svc) return fail(kNoSyncer);
  // A connection of its own: the report does not wait behind a transfer's
  // writes on the shared one.
  auto db = OZ_TRY(catalogue::Db::open(svc->Repo().db().file()));
  std::vector<transfer::CsvRow> rows;
  auto rs = db->rows(
      "SELECT 'file', CASE WHEN folder_remote IS NULL OR folder_remote = '' OR folder_remote = '.' THEN name "
      "ELSE folder_remote || '/' || name END AS p, COALESCE(status, 'unknown'), COALESCE(error_message, '') "
      "FROM files WHERE provider_id = ?1 "
      "UNION ALL SELECT 'folder', COALESCE(path, ''), COALESCE(status, 'unknown'), COALESCE(error_message, '') "
      "FROM folders WHERE provider_id = ?1 ORDER BY 2",
      providerID);
  if (!rs) return std::unexpected(rs.error());
  while (rs->next()) {
    transfer::CsvRow r;
    // A row that cannot be read fails the whole report, so the caller never gets a list with
    // silent gaps.
    if (auto st = rs->row().scan(r.type, r.path, r.status, r.error_message); !st) return std::unexpected(st.error());
    rows.push_back(std::move(r));
  }
  // next() returns false at the end and also on an error; only the status tells a complete list
  // from one cut short.
  if (!rs->status()) return std::unexpected(rs->status().error());
  return rows;
}

// There are two levels of absence: an error means the state could not be loaded, an empty optional
// that none is saved.
Result<std::optional<transfer::NtfsResumeState>> Rclone::GetNtfsResumeState() {
  return transfer::loadNtfsResumeState(transfer::ntfsResumeStateFile());
}
Status Rclone::SaveNtfsResumeState(const transfer::NtfsResumeState& state) {
  return transfer::saveNtfsResumeState(transfer::ntfsResumeStateFile(), state);
}
// Takes no provider, so it clears the state of whichever one saved it; WipeCatalogue compares the
// provider first.
Status Rclone::ClearNtfsResumeState() { return transfer::clearNtfsResumeState(transfer::ntfsResumeStateFile()); }

}  // namespace ozmir::rclone

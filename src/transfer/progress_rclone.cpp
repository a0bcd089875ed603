// The Rclone side of the live progress: reset and seeding, counting, the
// active-transfer marker, the source totals and the per-run status writer.
#include <unordered_set>

#include "core/logger.h"
#include "core/path_text.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "transfer/progress.h"
#include "transfer/status_writer.h"

namespace ozmir::rclone {

// The counters and the start time sit behind different locks, so a reader may briefly see cleared
// counters beside the old start time.
void Rclone::ResetTransferProgress() {
  transfer::transferProgress().reset();
  rateLimitCount.store(0);
  {
    std::lock_guard lock(mu);
    transferStartTime = std::chrono::steady_clock::now();
  }
  OZ_LOG("[TransferProgress] Reset to 0");
}

std::tuple<int64_t, int64_t, int64_t, std::string> Rclone::GetRealTimeProgress() {
  auto s = transfer::transferProgress().snapshot();
  return {s.copiedFiles, s.failedCount, s.createdFolders, s.currentFile};
}

// Every early return comes before the call to seed, so a failed query or an unreadable row leaves
// the live counters as they were instead of half replaced.
void Rclone::SeedTransferProgressFromDatabase(const Cancel& cancel, int64_t providerID) {
  auto* svc = syncer();
  if (!svc || providerID <= 0) return;
  auto stats = svc->GetTransferStats(cancel, providerID);
  if (!stats) {
    OZ_LOG("[TransferProgress] failed to seed from DB for provider {}: {}", providerID, stats.error());
    return;
  }
  auto rows = svc->Repo().QueryContext(cancel, "SELECT path FROM folders WHERE provider_id = ? AND status = 'created'",
                                       providerID);
  if (!rows) {
    OZ_LOG("[TransferProgress] failed to load created folders for provider {}: {}", providerID, rows.error());
    return;
  }
  std::unordered_set<std::string> unique;
  std::vector<std::string> paths;
  while (rows->next()) {
    auto path = rows->row().get<std::string>(0);
    if (!path) {
      OZ_LOG("[TransferProgress] failed to scan created folder for provider {}: {}", providerID, path.error());
      return;
    }
    std::string p = trimSlashes(toSlash(*path));
    if (p.empty()) continue;
    // The insert copies the string and only then is it moved into the list, so one folder stored
    // in two spellings reaches seed once.
    if (unique.insert(p).second) paths.push_back(std::move(p));
  }
  if (!rows->status()) {
    OZ_LOG("[TransferProgress] failed while reading created folders for provider {}: {}", providerID,
           rows->status().error());
    return;
  }
  rows->close();
  // The successful total includes created folders, so they are taken off to get files: 120
  // successful with 20 folders gives 100 files. 3 with 5 gives 0 rather than a negative count.
  int64_t files = std::max<int64_t>(stats->Successful - stats->CreatedFolders, 0);
  transfer::transferProgress().seed(files, stats->Failed, stats->CreatedFolders, paths);
  OZ_LOG("[TransferProgress] Seeded from DB for provider {}: files={} failed={} folders={}", providerID, files,
         stats->Failed, stats->CreatedFolders);
}

bool Rclone::recordSuccessfulFileProgress(std::string_view key, std::string_view display) {
  return transfer::transferProgress().recordSuccessfulFile(key, display);
}

bool Rclone::recordCreatedFolderProgress(std::string_view path) {
  return transfer::transferProgress().recordCreatedFolder(path);
}

// Only the provider that holds the marker can clear it: if 5 started after 3, a late end of 3
// changes nothing and 5 stays active. The ID is kept after the end, so it means something only
// together with the flag.
void Rclone::setTransferActive(int64_t providerID, bool active) {
  std::lock_guard lock(mu);
  if (active) {
    activeTransferID = providerID;
    transferActive = true;
  } else if (activeTransferID == providerID) {
    transferActive = false;
  }
}

bool Rclone::isTransferActive(int64_t providerID) {
  std::lock_guard lock(mu);
  return transferActive && activeTransferID == providerID;
}

bool Rclone::anyTransferActive() {
  std::lock_guard lock(mu);
  return transferActive;
}

// The two limits differ: a file total of 0 is ignored and keeps the earlier value, while a folder
// total of 0 is stored, and only a negative one is ignored.
void Rclone::seedTransferTotals(int64_t files, int64_t folders) {
  std::lock_guard lock(mu);
  if (files > 0) sourceCount = files;
  if (folders >= 0) sourceFolderCount = folders;
}

void Rclone::seedTransferTotalsFromStats(const Cancel& cancel, int64_t providerID) {
  auto* svc = syncer();
  if (!svc || providerID <= 0) return;
  auto stats = svc->GetTransferStats(cancel, providerID);
  if (!stats) {
    OZ_LOG("[transfer] failed to seed totals for provider {}: {}", providerID, stats.error());
    return;
  }
  // The lock is taken inside this call, after the statistics were fetched, so it is not held
  // during the catalogue query.
  seedTransferTotals(stats->TotalFiles, stats->TotalFolders);
}

// A writer is returned even without a service; the error then appears when a batch is flushed. The
// callback holds the service as a plain pointer, so the service must outlive the writer, while the
// cancel handle is captured by value.
std::unique_ptr<transfer::StatusWriter> Rclone::startTransferStatusWriter(const Cancel& cancel, int64_t providerID,
                                                                          const std::string& label) {
  auto* svc = syncer();
  transfer::BatchFlush flush = [svc, cancel, providerID](const status::TransferStatusBatch& batch)
      -> Result<status::TransferStatusBatchResult> {
    if (!svc) return fail("syncer service not initialized");
    return svc->ApplyTransferStatusBatch(cancel, providerID, batch);
  };
  return std::make_unique<transfer::StatusWriter>(std::move(flush), label);
}

}  // namespace ozmir::rclone

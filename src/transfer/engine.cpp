// The engine: reset and seeding of the live progress, the active-transfer
// mark, the source totals from the catalogue and the per-run status writer.
#include <unordered_set>

#include "core/logger.h"
#include "core/path_text.h"
#include "sources/cataloguer.h"
#include "status/service.h"
#include "transfer/engine.h"
#include "transfer/progress.h"
#include "transfer/status_writer.h"

namespace ozmir::transfer {

Engine::Engine(status::Service& catalogue, sources::Cataloguer& sources) : svc_(catalogue), sources_(sources) {}

void Engine::ResetTransferProgress() {
  progress_.reset();
  rateLimits_.store(0);
  {
    std::lock_guard lock(rateMu_);
    startTime_ = Clock::now();
  }
  OZ_LOG("[TransferProgress] Reset to 0");
}

std::chrono::steady_clock::duration Engine::elapsed() const {
  std::lock_guard lock(rateMu_);
  return startTime_ == Clock::time_point{} ? Clock::duration{} : Clock::now() - startTime_;
}

std::tuple<int64_t, int64_t, int64_t, std::string> Engine::GetRealTimeProgress() const {
  auto s = progress_.snapshot();
  return {s.copiedFiles, s.failedCount, s.createdFolders, s.currentFile};
}

void Engine::SeedTransferProgressFromDatabase(const Cancel& cancel, int64_t providerID) {
  if (providerID <= 0) return;
  // Both reads come before the counters are touched, so a failed one leaves the live progress as
  // it was.
  auto stats = svc_.GetTransferStats(cancel, providerID);
  if (!stats) {
    OZ_LOG("[TransferProgress] failed to seed from DB for provider {}: {}", providerID, stats.error());
    return;
  }
  auto created = svc_.GetCreatedFolderPaths(cancel, providerID);
  if (!created) {
    OZ_LOG("[TransferProgress] failed to load created folders for provider {}: {}", providerID, created.error());
    return;
  }
  std::unordered_set<std::string> unique;
  std::vector<std::string> paths;
  for (const auto& path : *created) {
    // Brought to one form before comparing, so that "/a/b" and "a/b/" are seeded as one folder.
    std::string p = trimSlashes(toSlash(path));
    if (p.empty()) continue;
    if (unique.insert(p).second) paths.push_back(std::move(p));
  }
  // Successful includes the created folders: 120 with 20 folders seeds 100 files. The floor of 0
  // covers a folder count larger than the total.
  int64_t files = std::max<int64_t>(stats->Successful - stats->CreatedFolders, 0);
  progress_.seed(files, stats->Failed, stats->CreatedFolders, paths);
  OZ_LOG("[TransferProgress] Seeded from DB for provider {}: files={} failed={} folders={}", providerID, files,
         stats->Failed, stats->CreatedFolders);
}

void Engine::setTransferActive(int64_t providerID, bool active) {
  std::lock_guard lock(activeMu_);
  if (active) {
    // There is one mark for the whole engine: a second provider set active replaces the first.
    activeID_ = providerID;
    active_ = true;
  } else if (activeID_ == providerID) {
    active_ = false;
  }
}

bool Engine::isTransferActive(int64_t providerID) const {
  std::lock_guard lock(activeMu_);
  // activeID_ keeps its value after the mark is cleared, so the id alone proves nothing.
  return active_ && activeID_ == providerID;
}

bool Engine::anyTransferActive() const {
  std::lock_guard lock(activeMu_);
  return active_;
}

void Engine::seedTransferTotalsFromStats(const Cancel& cancel, int64_t providerID) {
  if (providerID <= 0) return;
  auto stats = svc_.GetTransferStats(cancel, providerID);
  // A failed read is only logged, and the totals stay as they are.
  if (!stats) {
    OZ_LOG("[transfer] failed to seed totals for provider {}: {}", providerID, stats.error());
    return;
  }
  sources_.raiseSourceTotals(stats->TotalFiles, stats->TotalFolders);
}

std::unique_ptr<StatusWriter> Engine::startTransferStatusWriter(const Cancel& cancel, int64_t providerID,
                                                                const std::string& label) {
  // Cancel and the id are held by value, so the writer may outlive the arguments of this call. The
  // service is held by address and must outlive the writer.
  BatchFlush flush = [svc = &svc_, cancel, providerID](const status::TransferStatusBatch& batch) {
    return svc->ApplyTransferStatusBatch(cancel, providerID, batch);
  };
  return std::make_unique<StatusWriter>(std::move(flush), label);
}

}  // namespace ozmir::transfer

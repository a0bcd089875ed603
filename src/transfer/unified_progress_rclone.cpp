// GetUnifiedProgress: the one read-out the progress screen polls.
#include "core/logger.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "transfer/unified_progress.h"

namespace ozmir::rclone {

namespace {
using Clock = std::chrono::steady_clock;

// A counter that fell below its last sample, or no time elapsed, gives 0 and not a negative or
// infinite rate.
double perSecond(int64_t delta, Clock::duration elapsed) {
  double s = std::chrono::duration<double>(elapsed).count();
  if (s <= 0 || delta < 0) return 0;
  return static_cast<double>(delta) / s;
}
}  // namespace

// Takes the live snapshot first, updates the speed samples under the lock, then builds the record
// by one of three routes, chosen by provider. The samples are not kept per provider, so polls for
// different providers move the same baseline.
Result<transfer::UnifiedProgress> Rclone::GetUnifiedProgress(int64_t providerID) {
  const auto live = transfer::transferProgress().snapshot();
  const int64_t f = live.copiedFiles;

  double rate = 0;
  std::optional<std::tuple<int64_t, double>> minuteLog;
  transfer::SourceTotals totals;
  {
    std::lock_guard lock(mu);
    auto now = Clock::now();
    // 25 files in 2 s give 12.5. The first poll has no earlier sample, and one within 100 ms
    // reports no rate, though it still moves the baseline.
    if (rateLastTime != Clock::time_point{} && now - rateLastTime >= std::chrono::milliseconds(100))
      rate = perSecond(f - rateLastSuccessful, now - rateLastTime);
    rateLastSuccessful = f;
    rateLastTime = now;
    if (rateLogTime == Clock::time_point{}) {
      rateLogTime = now;
      rateLogSuccessful = f;
    } else if (now - rateLogTime >= std::chrono::seconds(60)) {
      // Divides by the real span, which may exceed a minute because it is checked only on a poll.
      // The line is logged after the lock is released.
      minuteLog = std::tuple{f - rateLogSuccessful, perSecond(f - rateLogSuccessful, now - rateLogTime)};
      rateLogSuccessful = f;
      rateLogTime = now;
    }
    totals = {.files = sourceCount, .folders = sourceFolderCount};
  }
  if (minuteLog)
    OZ_LOG("[transfer] last 60s: {} files \u2192 mean {:.1f} files/s | cumulative: {} files", std::get<0>(*minuteLog),
           std::get<1>(*minuteLog), f);

  transfer::UnifiedProgress p;
  if (providerID > 0 && isTransferActive(providerID)) {
    p = transfer::liveProgress(live, totals);
  } else if (providerID == -1) {
    p = transfer::memoryProgress(live, totals);
  } else {
    auto* svc = syncer();
    if (!svc) return fail("syncer service not initialized");
    const Cancel none;
    auto stats = svc->GetTransferStats(none, providerID);
    if (!stats) return std::unexpected(stats.error());
    auto seen = svc->GetSeenCount(none, providerID);
    if (!seen) return std::unexpected(seen.error());
    transfer::CatalogueCounts db{.files = stats->TotalFiles,
                                 .folders = stats->TotalFolders,
                                 .elements = stats->TotalElements,
                                 .successful = stats->Successful,
                                 .failed = stats->Failed,
                                 .seen = *seen};
    auto pf = svc->GetProcessedFileCount(none, providerID);
    auto pd = svc->GetProcessedFolderCount(none, providerID);
    // Either count may fail without failing the poll: figures already read with the statistics
    // stand in, unlike the two reads above, whose errors are returned.
    db.processed = (pf ? *pf : stats->Successful + stats->Failed) + (pd ? *pd : stats->CreatedFolders);
    p = transfer::catalogueProgress(db, live, totals);
  }
  p.TransferRate = transfer::formatTransferRate(rate);
  return p;
}

}  // namespace ozmir::rclone

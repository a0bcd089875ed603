// GetUnifiedProgress: the one read-out the progress screen polls.
#include "core/logger.h"
#include "sources/cataloguer.h"
#include "transfer/engine.h"
#include "status/service.h"
#include "transfer/unified_progress.h"

namespace ozmir::transfer {

namespace {
using Clock = std::chrono::steady_clock;

double perSecond(int64_t delta, Clock::duration elapsed) {
  double s = std::chrono::duration<double>(elapsed).count();
  // A count that went back, as it can after ResetTransferProgress, gives 0 and not a negative
  // rate.
  if (s <= 0 || delta < 0) return 0;
  return static_cast<double>(delta) / s;
}
}  // namespace

Result<UnifiedProgress> Engine::GetUnifiedProgress(int64_t providerID) {
  // One snapshot serves the rate and the figures below, so both speak of the same moment.
  const auto live = progress_.snapshot();
  const int64_t f = live.copiedFiles;

  double rate = 0;
  // Carries the figures out of the locked block, so that the log is written without holding
  // rateMu_.
  std::optional<std::tuple<int64_t, double>> minuteLog;
  const SourceTotals totals = sources_.sourceTotals();
  {
    std::lock_guard lock(rateMu_);
    auto now = Clock::now();
    // The rate compares this call with the one before, whichever provider either asked for: 500
    // files, then 530 two seconds later, give 15 per second. It stays 0 on the first call and
    // within 100 ms of the last.
    if (rateLastTime_ != Clock::time_point{} && now - rateLastTime_ >= std::chrono::milliseconds(100))
      rate = perSecond(f - rateLastSuccessful_, now - rateLastTime_);
    rateLastSuccessful_ = f;
    rateLastTime_ = now;
    // The first call only opens the minute; a later one, at least 60 seconds on, reports it and
    // opens the next.
    if (rateLogTime_ == Clock::time_point{}) {
      rateLogTime_ = now;
      rateLogSuccessful_ = f;
    } else if (now - rateLogTime_ >= std::chrono::seconds(60)) {
      minuteLog = std::tuple{f - rateLogSuccessful_, perSecond(f - rateLogSuccessful_, now - rateLogTime_)};
      rateLogSuccessful_ = f;
      rateLogTime_ = now;
    }
  }
  if (minuteLog)
    OZ_LOG("[transfer] last 60s: {} files \u2192 mean {:.1f} files/s | cumulative: {} files", std::get<0>(*minuteLog),
           std::get<1>(*minuteLog), f);

  UnifiedProgress p;
  if (providerID > 0 && isTransferActive(providerID)) {
    p = liveProgress(live, totals);
  } else if (providerID == -1) {
    p = memoryProgress(live, totals);
  } else {
    // These reads cannot be cancelled by the caller, as the method takes no Cancel.
    const Cancel none;
    auto stats = svc_.GetTransferStats(none, providerID);
    if (!stats) return std::unexpected(stats.error());
    auto seen = svc_.GetSeenCount(none, providerID);
    if (!seen) return std::unexpected(seen.error());
    CatalogueCounts db{.files = stats->TotalFiles,
                                 .folders = stats->TotalFolders,
                                 .elements = stats->TotalElements,
                                 .successful = stats->Successful,
                                 .failed = stats->Failed,
                                 .seen = *seen,
                                 .retryable = stats->Retryable,
                                 .notImported = stats->NotImported};
    auto pf = svc_.GetProcessedFileCount(none, providerID);
    auto pd = svc_.GetProcessedFolderCount(none, providerID);
    // Unlike the reads above, a failure here does not end the call: each count falls back on its
    // own to figures already in stats.
    db.processed = (pf ? *pf : stats->Successful + stats->Failed) + (pd ? *pd : stats->CreatedFolders);
    p = catalogueProgress(db, live, totals);
  }
  // Set last because each branch assigns p as a whole; the live rate thus goes with a catalogue
  // read-out too.
  p.TransferRate = formatTransferRate(rate);
  return p;
}

}  // namespace ozmir::transfer

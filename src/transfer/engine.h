#pragma once
// Engine: the state of the running transfer — the live counters the log
// trackers fill, the rate, the 429 count, the active-transfer mark — and
// the read-outs the progress screen polls. The source totals belong to the
// cataloguer; the engine reads them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "core/cancel.h"
#include "core/result.h"
#include "transfer/progress.h"
#include "transfer/unified_progress.h"

namespace ozmir::status {
class Service;
}
namespace ozmir::sources {
class Cataloguer;
}

namespace ozmir::transfer {

class StatusWriter;

class Engine {
public:
  Engine(status::Service& catalogue, sources::Cataloguer& sources);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- read-outs and reset (engine.cpp, engine_progress.cpp) ----
  void ResetTransferProgress();
  // providerID > 0 with its transfer running: live counters; -1: live
  // counters only; otherwise the catalogue.
  Result<UnifiedProgress> GetUnifiedProgress(int64_t providerID);
  // copied files, failed count, created folders, current file.
  std::tuple<int64_t, int64_t, int64_t, std::string> GetRealTimeProgress() const;
  // The counters from the catalogue of `providerID`.
  void SeedTransferProgressFromDatabase(const Cancel& cancel, int64_t providerID);
  // The source totals from the catalogue of `providerID`.
  void seedTransferTotalsFromStats(const Cancel& cancel, int64_t providerID);

  // ---- counting, for the log trackers ----
  TransferProgress& progress() { return progress_; }
  void countRateLimit() { rateLimits_.fetch_add(1); }
  int64_t rateLimits() const { return rateLimits_.load(); }
  // Time since the last reset; zero before the first.
  std::chrono::steady_clock::duration elapsed() const;

  // ---- the active-transfer mark ----
  void setTransferActive(int64_t providerID, bool active);
  bool isTransferActive(int64_t providerID) const;
  bool anyTransferActive() const;

  // One per transfer run; producers put into ->queue(), the owner calls
  // ->close() after the last producer ended.
  std::unique_ptr<StatusWriter> startTransferStatusWriter(const Cancel& cancel, int64_t providerID,
                                                          const std::string& label);

private:
  status::Service& svc_;
  sources::Cataloguer& sources_;
  TransferProgress progress_;
  std::atomic<int64_t> rateLimits_{0};  // HTTP 429 events of the current transfer

  mutable std::mutex activeMu_;  // guards activeID_ and active_
  int64_t activeID_ = 0;
  bool active_ = false;

  using Clock = std::chrono::steady_clock;
  mutable std::mutex rateMu_;  // guards the rate samples and the start time
  Clock::time_point startTime_;
  int64_t rateLastSuccessful_ = 0;
  Clock::time_point rateLastTime_;
  int64_t rateLogSuccessful_ = 0;
  Clock::time_point rateLogTime_;
};

// Marks a provider's transfer active for as long as the object lives, so the
// mark is cleared on every way out of a copy.
class ActiveTransferMark {
public:
  ActiveTransferMark(Engine& engine, int64_t providerID) : engine_(engine), providerID_(providerID) {
    engine_.setTransferActive(providerID_, true);
  }
  ~ActiveTransferMark() { engine_.setTransferActive(providerID_, false); }
  ActiveTransferMark(const ActiveTransferMark&) = delete;
  ActiveTransferMark& operator=(const ActiveTransferMark&) = delete;

private:
  Engine& engine_;
  int64_t providerID_;
};

}  // namespace ozmir::transfer

/*
 * Turns counters into the progress record by three routes that work from their arguments alone.
 * The two live routes share figures worked out once from the counters and the source totals. The
 * catalogue route takes its counts from the database and leans on the live figures where the
 * catalogue is empty or behind the source. The transfer rate stays empty here, for the caller to
 * fill in.
 */
#include "transfer/unified_progress.h"

#include <algorithm>

#include <fmt/format.h>

namespace ozmir::transfer {

namespace {

struct Derived {
  int64_t f, x, d, r, w;
  bool inMemory;
  int64_t B, FT, C;
  std::string defaultPhase;
};

Derived derive(const ProgressSnapshot& live, SourceTotals totals) {
  Derived v{};
  v.f = live.copiedFiles;
  v.x = live.failedCount;
  v.d = live.createdFolders;
  v.r = v.f + v.d;
  v.w = v.f + v.x;
  v.inMemory = v.r >= 1 || v.x > 0;
  // With no source total, the files settled so far stand in: 3 copied and 1 failed give 4.
  v.B = totals.files != 0 ? totals.files : v.w;
  v.FT = std::max<int64_t>(totals.folders, 0);
  v.C = v.B + v.FT;
  v.defaultPhase = v.inMemory ? "transferring" : "preparing";
  return v;
}

int64_t percent(int64_t done, int64_t total) {
  if (total < 1) return 0;
  return std::min<int64_t>(done * 100 / total, 100);
}

UnifiedProgress base(const ProgressSnapshot& live) {
  UnifiedProgress p;
  p.CurrentFile = live.currentFile.empty() ? "\u2014" : live.currentFile;
  return p;
}

// The totals both live read-outs report alike.
template <typename Derived>
UnifiedProgress liveBase(const ProgressSnapshot& live, const Derived& v) {
  UnifiedProgress p = base(live);
  p.TotalFiles = v.B;
  p.TotalFolders = v.FT;
  p.TotalElements = v.C;
  p.Successful = v.r;
  p.Failed = v.x;
  return p;
}

}  // namespace

UnifiedProgress liveProgress(const ProgressSnapshot& live, SourceTotals totals) {
  auto v = derive(live, totals);
  UnifiedProgress p = liveBase(live, v);
  // For 10 files and 2 folders with 4 copied, 1 created and 1 failed, 12 - 5 - 1 leaves 6, at 50
  // percent. IsComplete stays false here even at 100.
  p.Remaining = v.r + v.x >= v.C ? 0 : v.C - v.r - v.x;
  p.ProgressPercent = percent(v.r + v.x, v.C);
  p.Phase = v.defaultPhase;
  p.HasErrors = v.x > 0;
  return p;
}

UnifiedProgress memoryProgress(const ProgressSnapshot& live, SourceTotals totals) {
  auto v = derive(live, totals);
  UnifiedProgress p = liveBase(live, v);
  p.ProgressPercent = percent(v.f, v.B);
  // Failures count towards the end but not towards the percentage: 8 copied and 2 failed of 10
  // read as completed at 80 percent.
  if (v.B >= 1 && v.w >= v.B) {
    p.Phase = "completed";
    p.IsComplete = true;
  } else {
    p.Phase = v.defaultPhase;
  }
  p.HasErrors = v.x > 0;
  return p;
}

UnifiedProgress catalogueProgress(const CatalogueCounts& db, const ProgressSnapshot& live, SourceTotals totals) {
  auto v = derive(live, totals);
  UnifiedProgress p = base(live);
  const int64_t SC = totals.files;
  int64_t TF = db.files;
  // A failure that may pass keeps the import interrupted: the next run
  // sends it again.
  bool complete = db.retryable == 0 &&
                  ((db.elements > 0 && db.processed >= db.elements) || (db.seen == 0 && db.files > 0) ||
                   (db.elements > 0 && db.successful >= db.elements));
  if (complete) {
    p.Phase = "completed";
    p.IsComplete = true;
    p.DatabaseReady = true;
  } else if (db.files == 0) {
    p.Phase = v.defaultPhase;
  } else if (SC > 0 && SC > db.files) {
    // Reached with, say, 500 files counted in the source and 200 catalogued: the live counters
    // choose the phase, the figures still come from the catalogue.
    p.Phase = v.defaultPhase;
    p.DatabaseReady = true;
  } else {
    p.IsComplete = db.retryable == 0 && db.successful + db.failed >= db.elements;
    p.Phase = p.IsComplete ? "completed" : "transferring";
    p.DatabaseReady = true;
  }
  // Only the branch for a catalogue without files leaves DatabaseReady false.
  if (!p.DatabaseReady && v.inMemory) TF = SC > 0 ? SC : v.w;
  p.TotalFiles = std::max(TF, db.successful + db.failed);
  p.TotalFolders = db.folders;
  p.TotalElements = db.elements;
  p.Successful = db.successful;
  p.Failed = db.failed;
  p.Remaining = db.seen + db.retryable;
  p.Retryable = db.retryable;
  p.NotImported = db.notImported;
  p.ProgressPercent = percent(std::min(db.processed, db.elements), db.elements);
  p.HasErrors = db.failed > 0;
  return p;
}

std::string formatTransferRate(double filesPerSecond) {
  // Written as a negation so that NaN also gives the empty text.
  if (!(filesPerSecond > 0)) return "";
  return fmt::format("{:.1f} files/s", filesPerSecond);
}

}  // namespace ozmir::transfer

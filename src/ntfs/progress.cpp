/*
 * Keeps the progress counters behind one mutex so that workers can update them while the front-end
 * polls. markScanning or reset starts a run by replacing the whole state, the adders and increment
 * then move it, and complete closes it.
 */
#include "ntfs/progress.h"

namespace ozmir::ntfs {

void to_json(nlohmann::json& j, const NtfsRightsProgress& p) {
  j = nlohmann::json{{"totalFolders", p.TotalFolders},     {"processedFolders", p.ProcessedFolders},
                     {"inProgress", p.InProgress},         {"completed", p.Completed},
                     {"scanning", p.Scanning},             {"failedRequests", p.FailedRequests},
                     {"unresolvedFolders", p.UnresolvedFolders}, {"skippedDenyRules", p.SkippedDenyRules},
                     {"limitedFolders", p.LimitedFolders}, {"scannedFolders", p.ScannedFolders}};
}

void RightsProgress::markScanning() {
  std::lock_guard lock(progressMu_);
  // Fields not named here return to zero, the total included, so increment does nothing until
  // reset gives a total.
  p_ = NtfsRightsProgress{.InProgress = true, .Scanning = true};
}

void RightsProgress::reset(int64_t total) {
  std::lock_guard lock(progressMu_);
  // With total 0 there is nothing to wait for, and increment could not finish the run, so it is
  // completed here.
  p_ = NtfsRightsProgress{.TotalFolders = total, .InProgress = total > 0, .Completed = total == 0};
}

void RightsProgress::increment(int64_t n) {
  std::lock_guard lock(progressMu_);
  if (n <= 0 || p_.TotalFolders == 0) return;
  p_.ProcessedFolders += n;
  if (p_.ProcessedFolders >= p_.TotalFolders) {
    // Clamps an overshoot: 9 of 10 plus 3 is shown as 10, not 12.
    p_.ProcessedFolders = p_.TotalFolders;
    p_.InProgress = false;
    p_.Completed = true;
  }
}

void RightsProgress::complete() {
  std::lock_guard lock(progressMu_);
  p_.ProcessedFolders = p_.TotalFolders;
  p_.InProgress = false;
  p_.Completed = true;
}

void RightsProgress::addLimitedFolders(int64_t n) {
  std::lock_guard lock(progressMu_);
  p_.LimitedFolders += n;
}

void RightsProgress::setScanned(int64_t n) {
  std::lock_guard lock(progressMu_);
  // Sets the figure instead of adding, so callers pass a running total.
  p_.ScannedFolders = n;
}

void RightsProgress::addFailedRequests(int64_t n) {
  std::lock_guard lock(progressMu_);
  p_.FailedRequests += n;
}

void RightsProgress::addUnresolvedFolders(int64_t n) {
  std::lock_guard lock(progressMu_);
  p_.UnresolvedFolders += n;
}

void RightsProgress::addSkippedDenyRules(int64_t n) {
  std::lock_guard lock(progressMu_);
  p_.SkippedDenyRules += n;
}

NtfsRightsProgress RightsProgress::snapshot() const {
  std::lock_guard lock(progressMu_);
  // Returns a copy made under the lock, so the counters in it belong to one moment.
  return p_;
}

}  // namespace ozmir::ntfs

#pragma once
// The progress of a rights application and of the scans that read the
// rights, polled by the front-end.
#include <cstdint>
#include <mutex>

#include <nlohmann/json.hpp>

namespace ozmir::ntfs {

struct NtfsRightsProgress {
  int64_t TotalFolders = 0;      // "totalFolders": roots plus all their sub-folders
  int64_t ProcessedFolders = 0;  // "processedFolders": done or skipped, never above the total
  bool InProgress = false;       // "inProgress"
  bool Completed = false;        // "completed"
  bool Scanning = false;         // "scanning": the total is not counted yet
  int64_t FailedRequests = 0;    // "failedRequests": rights requests refused or failed
  int64_t UnresolvedFolders = 0; // "unresolvedFolders": folders not found on the platform
  int64_t SkippedDenyRules = 0;  // "skippedDenyRules": Deny rules not sent
  int64_t LimitedFolders = 0;    // "limitedFolders": folders where a Deny cut an account's rights down
  int64_t ScannedFolders = 0;    // "scannedFolders": folders the rights scan running now has read; 0 when none runs
  bool operator==(const NtfsRightsProgress&) const = default;
};
void to_json(nlohmann::json& j, const NtfsRightsProgress& p);

class RightsProgress {
public:
  // Scanning, nothing counted; the three tallies start again.
  void markScanning();
  // `total` folders to go (0: completed at once); the tallies start again.
  void reset(int64_t total);
  // Nothing when n <= 0 or no total; completes on reaching the total.
  void increment(int64_t n);
  // Every folder counted, not running; `scanning` unchanged.
  void complete();
  void addFailedRequests(int64_t n);
  void addUnresolvedFolders(int64_t n);
  void addSkippedDenyRules(int64_t n);
  void addLimitedFolders(int64_t n);
  // What the running scan has read so far (a scan's end sets 0). A scan
  // before the copy runs while nothing else is counted, so only this moves.
  void setScanned(int64_t n);
  NtfsRightsProgress snapshot() const;

private:
  mutable std::mutex progressMu_;  // guards p_
  NtfsRightsProgress p_;
};

}  // namespace ozmir::ntfs

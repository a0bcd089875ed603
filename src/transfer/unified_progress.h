#pragma once
// The progress record the front-end polls during a transfer, and the pure
// rules that build it from the live counters or from the catalogue.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "sources/source_totals.h"
#include "transfer/progress.h"

namespace ozmir::transfer {

struct UnifiedProgress {
  std::string Phase;            // "phase": "preparing", "transferring" or "completed"
  int64_t TotalFiles = 0;       // "totalFiles"
  int64_t TotalFolders = 0;     // "totalFolders"
  int64_t TotalElements = 0;    // "totalElements"
  int64_t Successful = 0;       // "successful": copied files plus created folders
  int64_t Failed = 0;           // "failed"
  int64_t Remaining = 0;        // "remaining": files still to send, failures that may pass among them
  int64_t Retryable = 0;        // "retryable": failed elements the next run sends again
  int64_t NotImported = 0;      // "notImported": links and special files left out
  int64_t ProgressPercent = 0;  // "progressPercent", 0..100
  bool IsComplete = false;      // "isComplete"
  bool HasErrors = false;       // "hasErrors"
  bool DatabaseReady = false;   // "databaseReady"
  std::string CurrentFile;      // "currentFile", omitted when empty
  std::string TransferRate;     // "transferRate", omitted when empty
  std::string EstimatedTime;    // "estimatedTime", omitted when empty
};

inline void to_json(nlohmann::json& j, const UnifiedProgress& p) {
  j = nlohmann::json{{"phase", p.Phase},
                     {"totalFiles", p.TotalFiles},
                     {"totalFolders", p.TotalFolders},
                     {"totalElements", p.TotalElements},
                     {"successful", p.Successful},
                     {"failed", p.Failed},
                     {"remaining", p.Remaining},
                     {"retryable", p.Retryable},
                     {"notImported", p.NotImported},
                     {"progressPercent", p.ProgressPercent},
                     {"isComplete", p.IsComplete},
                     {"hasErrors", p.HasErrors},
                     {"databaseReady", p.DatabaseReady}};
  if (!p.CurrentFile.empty()) j["currentFile"] = p.CurrentFile;
  if (!p.TransferRate.empty()) j["transferRate"] = p.TransferRate;
  if (!p.EstimatedTime.empty()) j["estimatedTime"] = p.EstimatedTime;
}

// The cataloguer's totals of the chosen source.
using SourceTotals = sources::SourceTotals;

// What the catalogue says about the provider.
struct CatalogueCounts {
  int64_t files = 0, folders = 0, elements = 0;  // totals
  int64_t successful = 0, failed = 0;            // copied files + created folders, failed files + folders
  int64_t seen = 0;                              // files still to copy
  int64_t retryable = 0;                         // failed elements whose failure may pass
  int64_t notImported = 0;                       // elements left out
  int64_t processed = 0;                         // files not 'seen' plus folders not 'pending'
};

// A transfer of this provider is running: the live counters only.
UnifiedProgress liveProgress(const ProgressSnapshot& live, SourceTotals totals);
// Provider -1: the live counters, finished once everything is counted.
UnifiedProgress memoryProgress(const ProgressSnapshot& live, SourceTotals totals);
// Otherwise: the catalogue, with the live counters when it is not ready.
UnifiedProgress catalogueProgress(const CatalogueCounts& db, const ProgressSnapshot& live, SourceTotals totals);

// "12.5 files/s", or empty when nothing moved.
std::string formatTransferRate(double filesPerSecond);

}  // namespace ozmir::transfer

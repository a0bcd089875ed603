#pragma once
// Rights: the object behind the page's NTFS rights calls. It owns the trees
// of the last pre-scan, the progress record, the failure list and the
// background application; the transfer reaches it as its rights step.
#include <filesystem>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cancel.h"
#include "core/result.h"
#include "core/worker_group.h"
#include "ntfs/failures.h"
#include "ntfs/matching.h"
#include "ntfs/principals.h"
#include "ntfs/progress.h"
#include "ntfs/rights_tree.h"
#include "ntfs/user_mapping.h"
#include "transfer/catalogue_records.h"
#include "transfer/rights_step.h"

namespace ozmir::rclone {
class Rclone;
}
namespace ozmir::sources {
class Cataloguer;
}

namespace ozmir::ntfs {

// Windows, or elsewhere with the test setting AV_TEST_NTFS=1 (a stand-in
// `powershell` on PATH reads the rights).
bool ntfsSupported();

// Options as the page sends them; null counts as all false.
transfer::TransferOptions optionsFrom(const nlohmann::json& j);

using Trees = std::map<std::string, NTFSRightsInfo>;

class Rights : public transfer::RightsStep {
public:
  // `dataDir` holds the mapping file, the failure list and the rights resume file.
  Rights(rclone::Rclone& rc, sources::Cataloguer& sources, std::filesystem::path dataDir);
  ~Rights() override;
  Rights(const Rights&) = delete;
  Rights& operator=(const Rights&) = delete;

  // ---- scanning (prescan.cpp, diagnostic.cpp) ----
  bool IsNTFSSupported() const { return ntfsSupported(); }
  // Scans each root, keeps the trees for the application and returns the
  // distinct principals. Never fails: a root that cannot be scanned is
  // logged and left out.
  NtfsScanSummary PreScanNTFS(const Cancel& cancel, const std::vector<std::string>& paths);
  Status TestNTFSRights(const Cancel& cancel, const std::string& source);

  // ---- matching and the mapping file (match.cpp) ----
  Result<PrincipalMatchResult> MatchNtfsPrincipals(const Cancel& cancel, const NtfsScanSummary& summary);
  Status SaveNtfsUserMapping(const std::vector<PrincipalOverride>& mappings);
  Result<std::vector<PrincipalOverride>> LoadNtfsUserMapping();

  // ---- application (rights.cpp) ----
  NtfsRightsProgress GetNtfsRightsProgress() const { return progress_.snapshot(); }
  // Returns at once; the work runs in the background. While one runs, a
  // second start follows it instead of sending everything twice.
  Status StartNtfsRightsApplication(const std::vector<std::string>& paths, const std::string& dest,
                                    const transfer::TransferOptions& options);
  // One tree onto one platform folder, on the caller's thread.
  Status ApplyNtfsRightsToArvello(const Cancel& cancel, const NTFSRightsInfo& tree, const std::string& folderID,
                                  const transfer::TransferOptions& options);

  // ---- failures (retry.cpp) ----
  Result<std::vector<NtfsRightsFailure>> GetNtfsRightsFailures() { return failures_.list(); }
  // Sends again, in the background, what failed; what fails again stays.
  Status RetryNtfsRightsFailures();
  // The report lines of the failures.
  Result<std::vector<transfer::CsvRow>> failureRows();

  // ---- the transfer's rights step ----
  Result<std::shared_ptr<Scans>> scanBeforeCopy(const Cancel& cancel, const std::vector<std::string>& paths) override;
  void startAfterCopy(const std::vector<std::string>& paths, const std::string& dest,
                      const transfer::TransferOptions& options, std::shared_ptr<Scans> scans) override;
  Status startAfterResume(const std::vector<std::string>& paths, const std::string& dest,
                          const transfer::TransferOptions& options) override;

  // Shut-down: the background work stops (the resume file stays, so the
  // next start continues) and is waited for.
  void StopBackgroundWork();

  // The rights-reading program; tests point it elsewhere.
  std::string powershell = "powershell";

private:
  Status checkConfigured() const;
  // One root's scan, its folders counted into the progress on top of
  // `scanned` (what the scan's earlier roots read), which grows by the tree.
  Result<NTFSRightsInfo> scanCounted(const Cancel& cancel, const std::string& root, int64_t& scanned);
  // Starts the background application unless one runs.
  Status startRun(std::vector<std::string> paths, std::string dest, transfer::TransferOptions options,
                std::optional<Trees> trees);
  void runApplication(std::stop_token stop, const std::vector<std::string>& paths, const std::string& dest,
                      const transfer::TransferOptions& options, std::optional<Trees> trees);
  void runRetry(std::stop_token stop, std::vector<NtfsRightsFailure> list);

  rclone::Rclone& rc_;
  sources::Cataloguer& sources_;
  const std::filesystem::path dataDir_;
  RightsProgress progress_;
  FailureLog failures_;

  std::mutex scanCacheMu_;  // guards scanCache_
  Trees scanCache_;

  std::atomic<bool> running_{false};  // an application or a retry runs
  WorkerGroup workers_;
};

}  // namespace ozmir::ntfs

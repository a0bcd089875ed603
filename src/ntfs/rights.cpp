// The rights application: roots in parallel, the progress, the resume file's
// stages and the failure list.
#include "ntfs/rights.h"

#include <algorithm>
#include <thread>

#include "core/logger.h"
#include "core/text.h"
#include "ntfs/apply.h"
#include "ntfs/rights_platform.h"
#include "ntfs/scanner.h"
#include "host/host.h"
#include "rclone/rclone.h"
#include "sources/cataloguer.h"
#include "transfer/ntfs_resume_state.h"

namespace ozmir::ntfs {

bool ntfsSupported() {
#ifdef _WIN32
  return true;
#else
  return host::envVar("AV_TEST_NTFS").value_or("") == "1";
#endif
}

transfer::TransferOptions optionsFrom(const nlohmann::json& j) {
  if (!j.is_object()) return transfer::TransferOptions{.PreserveInheritance = false, .IncludeDenyPermissions = false};
  return j.get<transfer::TransferOptions>();
}

namespace {

// Carries the trees through the transfer, which sees only the base type: scanBeforeCopy fills it
// and startAfterCopy casts it back.
struct TreeScans : transfer::RightsStep::Scans {
  Trees trees;
};

int64_t foldersOf(const NTFSRightsInfo& tree) { return 1 + static_cast<int64_t>(tree.Children.size()); }

std::string lastLocalPart(const std::string& path) {
  auto parts = localPathParts(path);
  return parts.empty() ? path : parts.back();
}

}  // namespace

// failures_ reads the member dataDir_, not the moved-from parameter; that works because the class
// declares dataDir_ before failures_.
Rights::Rights(rclone::Rclone& rc, sources::Cataloguer& sources, std::filesystem::path dataDir)
    : rc_(rc), sources_(sources), dataDir_(std::move(dataDir)), failures_(failuresFile(dataDir_)) {}

// Background jobs reach the members through `this`, so they must have ended before the members are
// destroyed.
Rights::~Rights() { StopBackgroundWork(); }

void Rights::StopBackgroundWork() { workers_.stopAndJoin(); }

Status Rights::checkConfigured() const {
  auto info = rc_.session().values();
  if (trimSpace(info.ArvelloToken).empty() || trimSpace(info.ArvelloPlatform).empty())
    return fail("Arvello not configured");
  return {};
}

// Checks the request, records the rights stage, takes over the pre-scan's trees and hands the run
// to startRun. running_ is looked at this early so that a refused start leaves the resume state,
// the cache and the current progress alone; startRun makes the binding claim.
Status Rights::StartNtfsRightsApplication(const std::vector<std::string>& paths, const std::string& dest,
                                          const transfer::TransferOptions& options) {
  if (paths.empty()) return fail("no local paths provided");
  if (!options.CopyNtfsRights) return fail("CopyNtfsRights must be true");
  OZ_CHECK(checkConfigured());
  OZ_LOG("[NTFS] StartNtfsRightsApplication requested for {} local paths", paths.size());
  // Two applications at once would share one progress and one failure list:
  // the second is refused, and the page says so.
  if (running_) return fail("a rights application is already running: start this one once it has ended");
  // Written before the work begins, so that a run cut off midway is found at the rights stage. A
  // failed write is only logged and the run still starts.
  if (auto st = transfer::updateNtfsResumeStateStage(transfer::ntfsResumeStateFile(dataDir_), sources_.localProviderID(),
                                                     "rights");
      !st)
    OZ_LOG("[NTFS] Warning: failed to update resume state before starting rights application: {}", st.error());
  Trees taken;
  {
    std::lock_guard lock(scanCacheMu_);
    // The swap leaves the cache empty: one pre-scan serves one start, and a later start without a
    // new one scans its roots again.
    taken.swap(scanCache_);
  }
  if (taken.empty()) {
    progress_.markScanning();
  } else {
    OZ_LOG("[NTFS] Reusing pre-scan cache ({} paths) from Step 3", taken.size());
    // A first total over the cached roots; runApplication sets it again for the roots asked for.
    // Cached trees with 2 and 4 children give 3 + 5 = 8, each root counting as a folder.
    int64_t total = 0;
    for (const auto& [path, tree] : taken) total += foldersOf(tree);
    progress_.reset(total);
  }
  return startRun(paths, dest, options, std::move(taken));
}

Status Rights::startRun(std::vector<std::string> paths, std::string dest, transfer::TransferOptions options,
                        std::optional<Trees> trees) {
  bool idle = false;
  // Test and claim are one atomic step, so of two starts arriving together just one gets past. The
  // claim is given back at the end of the job, or below when the job cannot be started.
  if (!running_.compare_exchange_strong(idle, true))
    return fail("a rights application is already running: start this one once it has ended");
  // The job outlives this call, so it owns its arguments; `mutable` lets it move the trees on.
  bool started = workers_.start([this, paths = std::move(paths), dest = std::move(dest), options,
                                 trees = std::move(trees)](std::stop_token stop) mutable {
    runApplication(stop, paths, dest, options, std::move(trees));
    running_ = false;
  });
  if (!started) {
    running_ = false;
    return fail("the program is closing");
  }
  return {};
}

void Rights::runApplication(std::stop_token stop, const std::vector<std::string>& paths, const std::string& dest,
                            const transfer::TransferOptions& options, std::optional<Trees> given) {
  OZ_LOG("[NTFS] Starting asynchronous NTFS rights application to Arvello...");
  const Cancel cancel(stop);
  failures_.clear();
  Trees trees = given ? std::move(*given) : Trees{};
  int64_t scanned = 0;
  for (const auto& p : paths) {
    // Skips roots that already have a tree, which also covers a path listed twice. Once cancelled,
    // the rest of the list is passed over without scanning.
    if (p.empty() || trees.contains(p) || cancel.done()) continue;
    auto tree = scanCounted(cancel, p, scanned);
    if (tree) trees.emplace(p, std::move(*tree));
    else OZ_LOG("[NTFS] Warning: Failed to scan rights for {}: {}", p, tree.error());
  }
  // Counted per entry of `paths`, by the same rule as the tasks below, so the total matches the
  // work handed out; a tree for a root not in `paths` counts in neither.
  int64_t total = 0;
  for (const auto& p : paths) {
    auto it = trees.find(p);
    if (p.empty() || it == trees.end()) continue;
    OZ_LOG("[NTFS] Folder count for {}: root=1, all subdirectories in flat list={}, total={}", p,
           it->second.Children.size(), foldersOf(it->second));
    total += foldersOf(it->second);
  }
  progress_.reset(total);
  OZ_LOG("[NTFS] Total folders to process: {} (across {} root paths)", total, paths.size());

  // Pointers into the map's elements: `trees` must not be changed or destroyed while the workers
  // run.
  std::vector<const NTFSRightsInfo*> tasks;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    if (auto it = trees.find(p); it != trees.end()) tasks.push_back(&it->second);
  }

  auto mappings = loadUserMapping(userMappingFile(dataDir_));
  if (!mappings) OZ_LOG("[NTFS-Apply] Warning: Failed to load mappings: {}", mappings.error());
  const TargetMap targets(mappings ? *mappings : std::vector<PrincipalOverride>{});
  // includeDenyPermissions is carried only: the platform's rights cannot
  // deny, and a Deny rule sent as a grant would open what the file server
  // closed.
  (void)options;
  // A bare name gets the colon, so "arvello" becomes "arvello:"; "arvello:Team" stays as it is.
  const std::string remote = dest.find(':') == std::string::npos ? dest + ":" : dest;
  auto platform = restRightsPlatform(rc_, cancel);
  ApplyRun run{*platform, targets, progress_, failures_, cancel, remote};

  std::atomic<size_t> next{0};
  const size_t workers = std::min<size_t>(tasks.size(), kRootWorkers);
  OZ_LOG("[NTFS] Starting {} root workers", workers);
  auto work = [&](int worker) {
    // The shared counter hands each index to one worker, so a worker with small trees soon takes
    // the next root. After a cancel no further root is begun.
    for (size_t i = next++; i < tasks.size() && !cancel.done(); i = next++) {
      const NTFSRightsInfo& tree = *tasks[i];
      const std::string name = lastLocalPart(tree.Path);
      auto id = platform->resolveRoot(remote, name);
      if (!id) {
        OZ_LOG("[NTFS] Warning: Cannot resolve destination folder ID for {}: {} (marking {} folder(s) as skipped)",
               tree.Path, id.error(), foldersOf(tree));
        // The whole tree is marked and the worker goes on: one missing destination does not hold
        // up the other roots.
        markRootUnresolved(run, tree, id.error().message());
        continue;
      }
      applyTree(run, tree, *id);
      OZ_LOG("[NTFS] Worker {}: Successfully applied rights to Arvello folder {}", worker, *id);
    }
  };
  {
    // This thread works as number 0, so 4 workers need 3 extra threads. The closing brace joins
    // them, which must happen before the failures are persisted and the progress is read.
    std::vector<std::jthread> pool;
    for (size_t w = 1; w < workers; w++) pool.emplace_back(work, static_cast<int>(w));
    if (workers > 0) work(0);
  }

  if (auto st = failures_.persist(); !st) OZ_LOG("[NTFS] Warning: failed to keep the rights failures: {}", st.error());
  if (cancel.done()) {
    // The program is closing: the resume file stays so that the next start
    // continues the rights.
    OZ_LOG("[NTFS] Rights application stopped before its end; it continues at the next start");
    return;
  }
  auto p = progress_.snapshot();
  OZ_LOG("[NTFS] NTFS rights application phase completed: {} failed request(s), {} folder(s) not found on the "
         "platform, {} Deny rule(s) not sent",
         p.FailedRequests, p.UnresolvedFolders, p.SkippedDenyRules);
  progress_.complete();
  // Failed requests do not keep the resume state: the run counts as ended, and they are left to
  // the failure list for a retry.
  if (auto st = transfer::clearNtfsResumeState(transfer::ntfsResumeStateFile(dataDir_)); !st)
    OZ_LOG("[NTFS] Warning: failed to clear resume state after NTFS rights completion: {}", st.error());
}

// Only a missing configuration is returned as an error; trouble with the mapping or the failure
// file is logged and the call still succeeds.
Status Rights::ApplyNtfsRightsToArvello(const Cancel& cancel, const NTFSRightsInfo& tree, const std::string& folderID,
                                        const transfer::TransferOptions& options) {
  OZ_CHECK(checkConfigured());
  (void)options;
  auto mappings = loadUserMapping(userMappingFile(dataDir_));
  if (!mappings) OZ_LOG("[NTFS-Apply] Warning: Failed to load mappings: {}", mappings.error());
  const TargetMap targets(mappings ? *mappings : std::vector<PrincipalOverride>{});
  auto platform = restRightsPlatform(rc_, cancel);
  failures_.clear();
  ApplyRun run{*platform, targets, progress_, failures_, cancel, "arvello:"};
  applyTree(run, tree, folderID);
  if (auto st = failures_.persist(); !st) OZ_LOG("[NTFS] Warning: failed to keep the rights failures: {}", st.error());
  return {};
}

// A root that cannot be scanned is logged and left out; runApplication then finds no tree for it
// and scans it again. Only a cancel ends the whole scan with an error.
Result<std::shared_ptr<transfer::RightsStep::Scans>> Rights::scanBeforeCopy(const Cancel& cancel,
                                                                          const std::vector<std::string>& paths) {
  OZ_LOG("[NTFS] Pre-scanning NTFS rights...");
  auto scans = std::make_shared<TreeScans>();
  int64_t scanned = 0;
  // Resets the scanned count on each way out, the early returns included.
  struct Done {
    RightsProgress& progress;
    ~Done() { progress.setScanned(0); }
  } done{progress_};
  for (const auto& p : paths) {
    if (p.empty()) continue;
    OZ_CHECK(cancel.check());
    auto tree = scanCounted(cancel, p, scanned);
    if (!tree) {
      if (cancel.done()) return std::unexpected(tree.error());
      OZ_LOG("[NTFS] Warning: Failed to scan rights for {}: {}", p, tree.error());
      continue;
    }
    OZ_LOG("[NTFS] Scanned rights for {}: {} ACLs, {} total subdirectories in flat list (all levels)", p,
           tree->ACLs.size(), tree->Children.size());
    scans->trees.emplace(p, std::move(*tree));
  }
  return std::shared_ptr<Scans>(std::move(scans));
}

void Rights::startAfterCopy(const std::vector<std::string>& paths, const std::string& dest,
                            const transfer::TransferOptions& options, std::shared_ptr<Scans> scans) {
  std::optional<Trees> trees;
  // A null `scans` or another type gives no trees, and runApplication then scans the roots itself.
  if (auto* s = dynamic_cast<TreeScans*>(scans.get())) trees = std::move(s->trees);
  // Checked before markScanning, which would otherwise overwrite the running application's
  // progress.
  if (running_) {
    // The resume state stays at the rights stage: the page starts them again.
    OZ_LOG("[NTFS] Warning: rights not started after the copy: a rights application is already running");
    return;
  }
  progress_.markScanning();
  if (auto st = startRun(paths, dest, options, std::move(trees)); !st)
    OZ_LOG("[NTFS] Warning: rights not started after the copy: {}", st.error());
}

Status Rights::startAfterResume(const std::vector<std::string>& paths, const std::string& dest,
                                const transfer::TransferOptions& options) {
  return StartNtfsRightsApplication(paths, dest, options);
}

}  // namespace ozmir::ntfs

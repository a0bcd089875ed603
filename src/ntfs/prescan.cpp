// The pre-scan: every chosen folder's rights read once, kept for the
// application, and summed up as distinct principals for the matching.
#include "core/logger.h"
#include "ntfs/rights.h"
#include "ntfs/scanner.h"

namespace ozmir::ntfs {

NtfsScanSummary Rights::PreScanNTFS(const Cancel& cancel, const std::vector<std::string>& paths) {
  OZ_LOG("[NTFS-PreScan] Starting pre-scan for {} local paths", paths.size());
  NtfsScanSummary summary{.roots = paths};
  Trees trees;
  std::vector<const NTFSRightsInfo*> scanned;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    OZ_LOG("[NTFS-PreScan] Scanning {}", p);
    auto tree = ScanRights(cancel, p, powershell);
    if (!tree) {
      OZ_LOG("[NTFS-PreScan] Warning: Failed to scan {}: {}", p, tree.error());
      continue;
    }
    trees.insert_or_assign(p, std::move(*tree));
  }
  for (const auto& p : paths)
    if (auto it = trees.find(p); it != trees.end()) scanned.push_back(&it->second);
  summary.principals = collectPrincipals(scanned);
  {
    std::lock_guard lock(scanCacheMu_);
    scanCache_ = std::move(trees);
  }
  OZ_LOG("[NTFS-PreScan] Found {} unique principals", summary.principals.size());
  return summary;
}

}  // namespace ozmir::ntfs

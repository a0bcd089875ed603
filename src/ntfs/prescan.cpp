// The pre-scan: every chosen folder's rights read once, kept for the
// application, and summed up as distinct principals for the matching.
#include "core/logger.h"
#include "ntfs/rights.h"
#include "ntfs/scanner.h"

namespace ozmir::ntfs {

Result<NTFSRightsInfo> Rights::scanCounted(const Cancel& cancel, const std::string& root, int64_t& scanned) {
  const int64_t before = scanned;
  auto tree = ScanRights(cancel, root, powershell, [this, before](int64_t n) { progress_.setScanned(before + n); });
  if (tree) {
    scanned += 1 + static_cast<int64_t>(tree->Children.size());
    progress_.setScanned(scanned);
  }
  return tree;
}

NtfsScanSummary Rights::PreScanNTFS(const Cancel& cancel, const std::vector<std::string>& paths) {
  OZ_LOG("[NTFS-PreScan] Starting pre-scan for {} local paths", paths.size());
  NtfsScanSummary summary{.roots = paths};
  Trees trees;
  std::vector<const NTFSRightsInfo*> scanned;
  int64_t folders = 0;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    if (cancel.done()) break;
    OZ_LOG("[NTFS-PreScan] Scanning {}", p);
    auto tree = scanCounted(cancel, p, folders);
    if (!tree) {
      OZ_LOG("[NTFS-PreScan] Warning: Failed to scan {}: {}", p, tree.error());
      continue;
    }
    trees.insert_or_assign(p, std::move(*tree));
  }
  progress_.setScanned(0);
  if (cancel.done()) {
    // Stopped: no tree is kept, so the application reads every root itself
    // rather than trusting a pre-scan that left some out.
    OZ_LOG("[NTFS-PreScan] Pre-scan stopped: its trees are not kept");
    trees.clear();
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

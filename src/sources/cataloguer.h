#pragma once
// Cataloguer: the chosen source and its catalogue — the local provider, the
// walk of local folders, the listings and cataloguing of a cloud source,
// the cataloguing status the page polls, the source totals, and the signal
// of a full wipe that cataloguing waits for.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "rclone/rclone_item.h"
#include "sources/cataloging_status.h"
#include "sources/source_totals.h"

namespace ozmir::rclone {
class Rclone;
}
namespace ozmir::status {
class Service;
}
namespace ozmir::catalogue {
class Repo;
struct Provider;
}

namespace ozmir::sources {

struct ConnectResult;
struct LocalTransferPrepResult;

class Cataloguer {
public:
  Cataloguer(rclone::Rclone& rclone, catalogue::Repo& repo, status::Service& service);
  Cataloguer(const Cataloguer&) = delete;
  Cataloguer& operator=(const Cataloguer&) = delete;

  // ---- cataloguing status (cataloging_status.cpp) ----
  CatalogingStatus GetCatalogingStatus() const;
  // ready, total files, processed roots, total roots.
  std::tuple<bool, int64_t, int64_t, int64_t> GetCatalogingProgress() const;
  bool IsCatalogingReady() const;
  CatalogingStatusRecord& status() { return status_; }

  // ---- local source (local_provider.cpp) ----
  Result<int64_t> EnsureLocalProvider(const Cancel& cancel);
  Result<LocalTransferPrepResult> PrepareLocalTransfer(const Cancel& cancel, const std::vector<std::string>& paths);
  // Files under the paths (the totals keep the folders too); a cancelled
  // count fails and leaves the totals as they were.
  Result<int64_t> CountLocalFiles(const Cancel& cancel, const std::vector<std::string>& paths);
  // The local provider of the last EnsureLocalProvider; 0 before.
  int64_t localProviderID() const;
  void setLocalProviderID(int64_t id);

  // ---- cloud listings and source counts (remote_listing.cpp) ----
  Result<std::vector<rclone::RcloneItem>> ListRemoteFolderShallow(const Cancel& cancel, const std::string& remote,
                                                                  const std::string& path);
  Result<std::vector<rclone::RcloneItem>> ListRemoteFolder(const Cancel& cancel, const std::string& remote,
                                                           const std::string& path);
  Result<std::vector<rclone::RcloneItem>> ListRemoteFiles(const Cancel& cancel, const std::string& remote,
                                                          const std::string& path);
  Status SetSourceRoots(const Cancel& cancel, const std::string& remote, const std::vector<std::string>& roots);
  int64_t GetSourceCount() const;
  int64_t GetSourceFolderCount() const;
  void SetSourceCount(int64_t n);
  void ResetSourceCount();
  // The cloud source the next cataloguing lists (SetSourceRoots sets it).
  void setCurrentRemote(std::string remote);
  std::string currentRemote() const;
  SourceTotals sourceTotals() const;
  // Files are taken when above zero, folders when not negative.
  void raiseSourceTotals(int64_t files, int64_t folders);

  // ---- cloud cataloguing (remote_cataloguing.cpp, connect_providers.cpp) ----
  Status IndexChosenFolders(const Cancel& cancel, const std::vector<std::string>& paths);
  Status IndexSelection(const Cancel& cancel, catalogue::Provider& provider, const std::vector<std::string>& paths);
  // Lists the chosen folders again and writes what changed since as an
  // incremental pass (one transaction; nothing written when a folder could
  // not be listed). Returns the pass.
  Result<int64_t> IndexSelectionChanges(const Cancel& cancel, catalogue::Provider& provider,
                                        const std::vector<std::string>& paths);
  Result<ConnectResult> ConnectAndIndex(const Cancel& cancel, const std::string& displayName);

  // ---- full wipes (wipe_signal.cpp) ----
  struct WipeSignal;
  // Cataloguing waits here while a full wipe runs in the background.
  void waitForWipeDone();
  std::shared_ptr<WipeSignal> beginWipeSignal();
  void endWipeSignal(const std::shared_ptr<WipeSignal>& signal);

private:
  rclone::Rclone& rc_;
  catalogue::Repo& repo_;
  status::Service& svc_;
  CatalogingStatusRecord status_;

  mutable std::mutex sourceMu_;  // guards the chosen source's fields below
  std::string currentRemote_;
  int64_t localProviderID_ = 0;
  SourceTotals totals_;

  std::mutex wipeMu_;  // guards wipeDone_
  std::shared_ptr<WipeSignal> wipeDone_;  // set while a full wipe runs
};

}  // namespace ozmir::sources

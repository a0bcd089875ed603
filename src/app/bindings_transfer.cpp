// The local import, progress, cataloguing status, catalogue upkeep and the
// rights resume file, as the front-end calls them on "Rclone".
#include "app/bindings.h"
#include "rclone/rclone.h"
#include "sources/cataloging_status.h"
#include "sources/local_prep_result.h"
#include "status/records.h"
#include "transfer/catalogue_records.h"
#include "transfer/failed_review.h"
#include "transfer/ntfs_resume_state.h"
#include "transfer/transfer_options.h"
#include "transfer/unified_progress.h"

namespace ozmir::app {

void bindTransfer(bridge::Registry& r, rclone::Rclone& rc, CancelSource cancel) {
  using Id = int64_t;
  using Paths = std::vector<std::string>;
  // Cataloguing.
  r.bind("Rclone", "EnsureLocalProvider", [&rc]() { return rc.EnsureLocalProvider(); });
  r.bind("Rclone", "PrepareLocalTransfer", [&rc](Paths paths) { return rc.PrepareLocalTransfer(paths); });
  r.bind("Rclone", "CountLocalFiles", [&rc](Paths paths) { return rc.CountLocalFiles(paths); });
  r.bind("Rclone", "GetCatalogingStatus", [&rc]() { return rc.GetCatalogingStatus(); });
  r.bind("Rclone", "GetCatalogingProgress", [&rc]() { return rc.GetCatalogingProgress(); });
  r.bind("Rclone", "IsCatalogingReady", [&rc]() { return rc.IsCatalogingReady(); });
  // Copies and progress.
  r.bind("Rclone", "CopyLocalToArvello", [&rc](Paths paths, std::string dest) { return rc.CopyLocalToArvello(paths, dest); });
  r.bind("Rclone", "CopyLocalToArvelloWithNTFS", [&rc](Paths paths, std::string dest, bool rights) {
    return rc.CopyLocalToArvelloWithNTFS(paths, dest, rights);
  });
  r.bind("Rclone", "CopyLocalToArvelloWithOptions", [&rc](Paths paths, std::string dest, transfer::TransferOptions o) {
    return rc.CopyLocalToArvelloWithOptions(paths, dest, o);
  });
  r.bind("Rclone", "CopyQueuedFiles",
         [&rc](Id p, std::string dest, int concurrency) { return rc.CopyQueuedFiles(p, dest, concurrency); });
  r.bind("Rclone", "ResetTransferProgress", [&rc]() { rc.ResetTransferProgress(); });
  r.bind("Rclone", "GetUnifiedProgress", [&rc](Id p) { return rc.GetUnifiedProgress(p); });
  r.bind("Rclone", "GetRealTimeProgress", [&rc]() { return rc.GetRealTimeProgress(); });
  // Catalogue reads and upkeep.
  r.bind("Rclone", "ResetTransfer", [&rc](Id p) { return rc.ResetTransfer(p); });
  r.bind("Rclone", "GetSeenCount", [&rc](Id p) { return rc.GetSeenCount(p); });
  r.bind("Rclone", "GetRemainingFolders", [&rc](Id p) { return rc.GetRemainingFolders(p); });
  r.bind("Rclone", "GetFileCount", [&rc](Id p) { return rc.GetFileCount(p); });
  r.bind("Rclone", "GetFailedFiles", [&rc](Id p) { return rc.GetFailedFiles(p); });
  r.bind("Rclone", "GetTransferStats", [&rc](Id p) { return rc.GetTransferStats(p); });
  r.bind("Rclone", "GetRemainingElementsCount", [&rc](Id p) { return rc.GetRemainingElementsCount(p); });
  r.bind("Rclone", "DebugFolders", [&rc](Id p) { return rc.DebugFolders(p); });
  r.bind("Rclone", "WipeCatalogue", [&rc](Id p) { return rc.WipeCatalogue(p); });
  r.bind("Rclone", "WipeAllCatalogues", [&rc]() { return rc.WipeAllCatalogues(); });
  // Bound on "Service" as the page knows it; it needs the platform, which
  // only the transfer side can read.
  r.bind("Service", "VerifyFailedFiles", [&rc, cancel](Id p) -> Status {
    OZ_CHECK(transfer::verifyFailedFilesOnPlatform(rc, cancel(), p, "arvello"));
    return {};
  });
  // An empty list is sent as null, as the page expects.
  r.bind("Rclone", "GetAllFilesForCSV", [&rc](Id p) -> Result<nlohmann::json> {
    auto rows = OZ_TRY(rc.GetAllFilesForCSV(p));
    return rows.empty() ? nlohmann::json(nullptr) : nlohmann::json(rows);
  });
  r.bind("Rclone", "ListArvelloIndexDatabases", [&rc]() { return rc.ListArvelloIndexDatabases(); });
  r.bind("Rclone", "DeleteArvelloIndexDatabases", [&rc]() { return rc.DeleteArvelloIndexDatabases(); });
  // The rights resume file.
  // No stored state is sent as null.
  r.bind("Rclone", "GetNtfsResumeState", [&rc]() -> Result<nlohmann::json> {
    auto s = OZ_TRY(rc.GetNtfsResumeState());
    return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
  });
  r.bind("Rclone", "SaveNtfsResumeState",
         [&rc](transfer::NtfsResumeState s) { return rc.SaveNtfsResumeState(s); });
  r.bind("Rclone", "ClearNtfsResumeState", [&rc]() { return rc.ClearNtfsResumeState(); });
}

}  // namespace ozmir::app

// The local import, progress, cataloguing status, catalogue upkeep and the
// rights resume file, as the front-end calls them on "Rclone".
#include "app/backend.h"
#include "app/bindings.h"
#include "catalogue/repo.h"
#include "core/providers.h"
#include "status/service.h"
#include "sources/cataloging_status.h"
#include "sources/local_prep_result.h"
#include "status/records.h"
#include "transfer/catalogue_records.h"
#include "transfer/failed_review.h"
#include "transfer/incremental_pass.h"
#include "transfer/ntfs_resume_state.h"
#include "transfer/transfer_options.h"
#include "transfer/unified_progress.h"

namespace ozmir::app {

void bindTransfer(bridge::Registry& r, Backend& b, CancelSource cancel) {
  sources::Cataloguer& cat = b.sources;
  transfer::Engine& engine = b.engine;
  transfer::Importer& im = b.importer;
  transfer::CatalogueUpkeep& upkeep = b.upkeep;
  using Id = int64_t;
  using Paths = std::vector<std::string>;
  // Cataloguing.
  r.bind("Rclone", "EnsureLocalProvider", [&cat, cancel]() { return cat.EnsureLocalProvider(cancel()); });
  r.bind("Rclone", "PrepareLocalTransfer", [&cat, cancel](Paths paths) { return cat.PrepareLocalTransfer(cancel(), paths); });
  r.bind("Rclone", "GetCatalogingStatus", [&cat]() { return cat.GetCatalogingStatus(); });
  // Copies and progress.
  // Each import of a local selection is recorded as a pass, so that a
  // later incremental pass can say since when it brings the changes.
  r.bind("Rclone", "CopyLocalToArvello", [&im, &cat, cancel](Paths paths, std::string dest) {
    return transfer::copyAsFirstPass(im, cancel(), cat.localProviderID(),
                                     [&] { return im.CopyLocalToArvello(cancel(), paths, dest); });
  });
  r.bind("Rclone", "CopyLocalToArvelloWithNTFS", [&im, &cat, cancel](Paths paths, std::string dest, bool rights) {
    return transfer::copyAsFirstPass(im, cancel(), cat.localProviderID(),
                                     [&] { return im.CopyLocalToArvelloWithNTFS(cancel(), paths, dest, rights); });
  });
  r.bind("Rclone", "CopyLocalToArvelloWithOptions",
         [&im, &cat, cancel](Paths paths, std::string dest, transfer::TransferOptions o) {
           return transfer::copyAsFirstPass(im, cancel(), cat.localProviderID(), [&] {
             return im.CopyLocalToArvelloWithOptions(cancel(), paths, dest, o);
           });
         });
  r.bind("Rclone", "CopyQueuedFiles", [&im, cancel](Id p, std::string dest, int concurrency) {
    Status copied = im.CopyQueuedFiles(cancel(), p, dest, concurrency);
    transfer::endOpenPass(im, cancel(), p);
    return copied;
  });
  // Incremental passes of a selection already imported.
  r.bind("Rclone", "StartIncrementalPass", [&im, cancel](Id p, std::string dest) -> Result<nlohmann::json> {
    return nlohmann::json(OZ_TRY(transfer::runIncrementalPass(im, cancel(), p, dest)));
  });
  r.bind("Rclone", "GetLastPass", [&im, cancel](Id p) -> Result<nlohmann::json> {
    auto last = OZ_TRY(transfer::lastPass(im, cancel(), p));
    return last ? nlohmann::json(*last) : nlohmann::json(nullptr);
  });
  r.bind("Rclone", "GetLastImport", [&im, cancel]() { return transfer::lastImport(im, cancel()); });
  r.bind("Rclone", "ResetTransferProgress", [&engine]() { engine.ResetTransferProgress(); });
  r.bind("Rclone", "GetUnifiedProgress", [&engine](Id p) { return engine.GetUnifiedProgress(p); });
  // Catalogue reads and upkeep.
  r.bind("Rclone", "GetFileCount", [&upkeep, cancel](Id p) { return upkeep.GetFileCount(cancel(), p); });
  r.bind("Rclone", "GetFailedFiles", [&upkeep, cancel](Id p) { return upkeep.GetFailedFiles(cancel(), p); });
  r.bind("Rclone", "GetTransferStats", [&upkeep, cancel](Id p) { return upkeep.GetTransferStats(cancel(), p); });
  r.bind("Rclone", "GetRemainingElementsCount",
         [&upkeep, cancel](Id p) { return upkeep.GetRemainingElementsCount(cancel(), p); });
  r.bind("Rclone", "WipeCatalogue", [&upkeep, cancel](Id p) { return upkeep.WipeCatalogue(cancel(), p); });
  r.bind("Rclone", "WipeAllCatalogues", [&upkeep]() { return upkeep.WipeAllCatalogues(); });
  // Bound on "Service" as the page knows it; it needs the platform, which
  // only the transfer side can read.
  // An empty list is sent as null, as the page expects.
  // The rights that could not be set belong to the report of the local
  // import they followed.
  r.bind("Rclone", "GetAllFilesForCSV", [&upkeep, &b, cancel](Id p) -> Result<bridge::RawJson> {
    std::vector<transfer::CsvRow> rights;
    auto provider = b.repo.ProviderByID(cancel(), p);
    if (provider && provider->Kind == core::kLocalProviderKind) rights = OZ_TRY(b.rights.failureRows());
    return bridge::RawJson{OZ_TRY(upkeep.ReportRowsJson(cancel(), p, rights))};
  });
  r.bind("Rclone", "DeleteArvelloIndexDatabases", [&upkeep]() { return upkeep.DeleteArvelloIndexDatabases(); });
  // The rights resume file.
  // No stored state is sent as null.
  r.bind("Rclone", "GetNtfsResumeState", [&upkeep]() -> Result<nlohmann::json> {
    auto s = OZ_TRY(upkeep.GetNtfsResumeState());
    return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
  });
  r.bind("Rclone", "SaveNtfsResumeState",
         [&upkeep](transfer::NtfsResumeState s) { return upkeep.SaveNtfsResumeState(s); });
}

}  // namespace ozmir::app

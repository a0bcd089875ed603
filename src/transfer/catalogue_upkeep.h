#pragma once
// CatalogueUpkeep: the catalogue around transfers as the page reads and
// clears it — counts and failed files, the wipes (a full one runs on a
// worker of this object while cataloguing waits), the import report, the
// index databases and the rights resume file.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/json_text.h"
#include "core/result.h"
#include "core/worker_group.h"
#include "status/records.h"
#include "transfer/catalogue_records.h"
#include "transfer/ntfs_resume_state.h"

namespace ozmir::catalogue {
class Repo;
}
namespace ozmir::status {
class Service;
}
namespace ozmir::sources {
class Cataloguer;
}

namespace ozmir::transfer {

class Engine;

class CatalogueUpkeep {
public:
  // `dataDir` holds the rights resume file.
  CatalogueUpkeep(catalogue::Repo& repo, status::Service& catalogue, sources::Cataloguer& sources,
                  const Engine& engine, std::filesystem::path dataDir);
  CatalogueUpkeep(const CatalogueUpkeep&) = delete;
  CatalogueUpkeep& operator=(const CatalogueUpkeep&) = delete;

  Status ResetTransfer(const Cancel& cancel, int64_t providerID);
  Result<int64_t> GetSeenCount(const Cancel& cancel, int64_t providerID);
  Result<std::vector<std::string>> GetRemainingFolders(const Cancel& cancel, int64_t providerID);
  Result<int64_t> GetFileCount(const Cancel& cancel, int64_t providerID);
  Result<std::vector<status::FailedFile>> GetFailedFiles(const Cancel& cancel, int64_t providerID);
  Result<status::TransferStats> GetTransferStats(const Cancel& cancel, int64_t providerID);
  Result<int64_t> GetRemainingElementsCount(const Cancel& cancel, int64_t providerID);
  Status DebugFolders(const Cancel& cancel, int64_t providerID);
  Status WipeCatalogue(const Cancel& cancel, int64_t providerID);
  // Returns at once; cataloguing waits until the wipe is done.
  Status WipeAllCatalogues();
  Status doWipeAllCatalogues();
  // The import report's rows as the text of a JSON array ("null" when there
  // are none), written row by row: at a million files the rows as a JSON
  // document would take about a gigabyte. `extra` rows come last.
  Result<core::PiecedText> ReportRowsJson(const Cancel& cancel, int64_t providerID, const std::vector<CsvRow>& extra);
  // The same rows, one at a time, by path; `cancel` is heard between rows.
  Status ForEachReportRow(const Cancel& cancel, int64_t providerID, const std::function<Status(const CsvRow&)>& each);
  // The report of an import that has ended, whatever ended it.
  Result<std::vector<CsvRow>> GetAllFilesForCSV(int64_t providerID);

  // ---- index databases (index_cache.cpp) ----
  Result<std::vector<IndexDatabase>> ListArvelloIndexDatabases();
  Result<IndexCleanupResult> DeleteArvelloIndexDatabases();

  // ---- the rights resume file ----
  Result<std::optional<NtfsResumeState>> GetNtfsResumeState();
  Status SaveNtfsResumeState(const NtfsResumeState& state);
  Status ClearNtfsResumeState();

  // Shut-down: a running full wipe finishes its statement and is waited
  // for; later ones do not start.
  void StopBackgroundWork() { background_.stopAndJoin(); }

private:
  catalogue::Repo& repo_;
  status::Service& svc_;
  sources::Cataloguer& sources_;
  const Engine& engine_;
  const std::filesystem::path dataDir_;
  WorkerGroup background_;  // last: joined before the fields its workers use go
};

}  // namespace ozmir::transfer

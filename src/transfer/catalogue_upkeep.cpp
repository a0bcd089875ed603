// The catalogue around transfers, as the front-end reads and clears it:
// forwards to the status service, remaining counts, the wipes and the
// import report.
#include <thread>

#include "catalogue/repo.h"
#include "core/json_text.h"
#include "core/logger.h"
#include "sources/cataloguer.h"
#include "transfer/catalogue_upkeep.h"
#include "status/service.h"
#include "transfer/catalogue_records.h"
#include "transfer/ntfs_resume_state.h"

namespace ozmir::transfer {

// The status service is held by reference and must outlive this object. The data directory is
// where the methods below look for the NTFS resume state.
CatalogueUpkeep::CatalogueUpkeep(catalogue::Repo& repo, status::Service& catalogue, sources::Cataloguer& sources,
                                 const Engine& engine, std::filesystem::path dataDir)
    : repo_(repo), svc_(catalogue), sources_(sources), engine_(engine), dataDir_(std::move(dataDir)) {}

// This and the forwards after it hand the caller's cancel on; the service checks it before it runs
// a statement.
Status CatalogueUpkeep::ResetTransfer(const Cancel& cancel, int64_t providerID) {
  return svc_.ResetTransfer(cancel, providerID);
}
Result<int64_t> CatalogueUpkeep::GetSeenCount(const Cancel& cancel, int64_t providerID) {
  return svc_.GetSeenCount(cancel, providerID);
}
Result<std::vector<std::string>> CatalogueUpkeep::GetRemainingFolders(const Cancel& cancel, int64_t providerID) {
  return svc_.GetRemainingFolders(cancel, providerID);
}
Result<int64_t> CatalogueUpkeep::GetFileCount(const Cancel& cancel, int64_t providerID) {
  return svc_.GetFileCount(cancel, providerID);
}
Result<std::vector<status::FailedFile>> CatalogueUpkeep::GetFailedFiles(const Cancel& cancel, int64_t providerID) {
  return svc_.GetFailedFiles(cancel, providerID);
}
Result<status::TransferStats> CatalogueUpkeep::GetTransferStats(const Cancel& cancel, int64_t providerID) {
  return svc_.GetTransferStats(cancel, providerID);
}

// Files still 'seen' plus folders still 'pending', so 4 files and 1 folder give 5. They are two
// reads, not one snapshot, and an error or a cancel in either gives no sum at all.
Result<int64_t> CatalogueUpkeep::GetRemainingElementsCount(const Cancel& cancel, int64_t providerID) {
  auto seen = OZ_TRY(svc_.GetSeenCount(cancel, providerID));
  auto pending = OZ_TRY(svc_.GetPendingFolderCount(cancel, providerID));
  return seen + pending;
}

Status CatalogueUpkeep::DebugFolders(const Cancel& cancel, int64_t providerID) {
  OZ_LOG("[DebugFolders] All folders for provider {}:", providerID);
  // If the read fails, the method returns its error with only the heading line logged.
  for (const auto& [path, status] : OZ_TRY(repo_.FolderStatuses(cancel, providerID)))
    OZ_LOG("[DebugFolders] Path: '{}', Status: '{}'", path, status);
  return {};
}

// The catalogue is wiped first, and an error or a cancel there leaves the resume state untouched.
// After that the wipe counts as done: trouble with the resume state is logged and not returned.
Status CatalogueUpkeep::WipeCatalogue(const Cancel& cancel, int64_t providerID) {
  OZ_CHECK(svc_.WipeCatalogue(cancel, providerID));
  auto file = ntfsResumeStateFile(dataDir_);
  auto state = loadNtfsResumeState(file);
  if (!state) {
    OZ_LOG("[NTFS] Warning: failed to load resume state during wipe: {}", state.error());
  } else if (*state && (*state)->ProviderID == providerID) {
    if (auto st = clearNtfsResumeState(file); !st)
      OZ_LOG("[NTFS] Warning: failed to clear resume state during wipe: {}", st.error());
  }
  return {};
}

Status CatalogueUpkeep::doWipeAllCatalogues() {
  // The callback only logs how long a statement took, with its text cut to 60 characters. An error
  // from the drop returns at once, before the resume state is cleared.
  OZ_CHECK(repo_.DropAllCatalogues([](std::string_view sql, std::chrono::milliseconds took) {
    OZ_LOG("[WipeAllCatalogues] {}ms \u2014 {}", took.count(), sql.substr(0, 60));
  }));
  return clearNtfsResumeState(ntfsResumeStateFile(dataDir_));
}

// Success means that the wipe has started, not that it has finished; its own error is only logged.
// The lambda uses this object, which must stay alive until the background work ends.
Status CatalogueUpkeep::WipeAllCatalogues() {
  // The signal goes up before the work starts, so it already stands when this method returns. It
  // is ended once: by the background function after success or error, or below when that function
  // never started.
  auto signal = sources_.beginWipeSignal();
  bool started = background_.start([this, signal](std::stop_token) {
    OZ_LOG("[WipeAllCatalogues] starting background drop+create");
    auto start = std::chrono::steady_clock::now();
    if (auto st = doWipeAllCatalogues(); !st) {
      OZ_LOG("[WipeAllCatalogues] error: {}", st.error());
    } else {
      OZ_LOG("[WipeAllCatalogues] done in {}ms",
             std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    sources_.endWipeSignal(signal);
  });
  if (!started) {
    sources_.endWipeSignal(signal);
    return fail("the program is shutting down");
  }
  return {};
}

Status CatalogueUpkeep::ForEachReportRow(const Cancel& cancel, int64_t providerID,
                                         const std::function<Status(const CsvRow&)>& each) {
  // One record is reused for every row, so the reference passed to each holds its values only
  // until the next row; a caller that wants to keep a row must copy it.
  CsvRow r;
  return repo_.ForEachExportRow(providerID, [&](const catalogue::ExportRow& e) -> Status {
    // A report of a million rows takes seconds to read.
    OZ_CHECK(cancel.check());
    r.type = e.type;
    r.path = e.path;
    r.status = e.status;
    r.error_message = e.errorMessage;
    return each(r);
  });
}

// Holds the whole report in memory, with push_back copying each row out of the reused record. An
// error on the way returns no rows.
Result<std::vector<CsvRow>> CatalogueUpkeep::GetAllFilesForCSV(int64_t providerID) {
  std::vector<CsvRow> rows;
  // The import command writes its report after an interruption too: the
  // rows say what the interrupted import left.
  OZ_CHECK(ForEachReportRow(Cancel::none(), providerID, [&](const CsvRow& r) -> Status {
    rows.push_back(r);
    return {};
  }));
  return rows;
}

// Builds the report as one JSON array without first collecting the rows: the catalogue's rows in
// the order they are read, then those in extra. On an error or a cancel the unfinished text is
// dropped.
Result<core::PiecedText> CatalogueUpkeep::ReportRowsJson(const Cancel& cancel, int64_t providerID,
                                                         const std::vector<CsvRow>& extra) {
  core::PiecedText text;
  bool any = false;
  // The keys in the order a JSON object of the row would write them; names
  // need not be valid UTF-8, and what is not is replaced.
  auto add = [&](const CsvRow& r) {
    std::string& out = text.tail();
    // The first row opens the array and later ones bring their own comma, so two rows give
    // [{...},{...} until the closing bracket is added at the end.
    out += any ? "," : "[";
    any = true;
    out += "{\"error_message\":";
    core::appendJsonString(out, r.error_message);
    out += ",\"path\":";
    core::appendJsonString(out, r.path);
    out += ",\"status\":";
    core::appendJsonString(out, r.status);
    out += ",\"type\":";
    core::appendJsonString(out, r.type);
    out += '}';
  };
  OZ_CHECK(ForEachReportRow(cancel, providerID, [&](const CsvRow& r) -> Status {
    add(r);
    return {};
  }));
  for (const auto& e : extra) add(e);
  // With no row at all the bracket was never opened, so the answer is null and not an empty array.
  if (!any) return core::PiecedText("null");
  text.tail() += ']';
  return text;
}

// An empty optional means that no state is saved; a failed load comes back as an error.
Result<std::optional<NtfsResumeState>> CatalogueUpkeep::GetNtfsResumeState() {
  return loadNtfsResumeState(ntfsResumeStateFile(dataDir_));
}
Status CatalogueUpkeep::SaveNtfsResumeState(const NtfsResumeState& state) {
  return saveNtfsResumeState(ntfsResumeStateFile(dataDir_), state);
}
// Clears the state without asking which provider it belongs to, unlike WipeCatalogue.
Status CatalogueUpkeep::ClearNtfsResumeState() { return clearNtfsResumeState(ntfsResumeStateFile(dataDir_)); }

}  // namespace ozmir::transfer

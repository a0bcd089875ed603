/*
 * Brings the catalogue in line with what the rclone runs achieved. settleFolderRuns() first passes
 * known failures down to files, then handles each run by how it ended: a clean end leads to a
 * lookup of the unmentioned files, any other end to a listing of the destination that
 * settleFromDestination() compares with the catalogue. Closing cascades then spread failures
 * between files and folders. A step that fails is logged and the later ones still run, while
 * unsettledUnder() separately counts what is left.
 */
#include "transfer/local_settle.h"

#include <algorithm>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/text.h"
#include "status/audit.h"
#include "status/service.h"
#include "transfer/status_writer.h"

namespace ozmir::transfer {

namespace {

template <typename F>
void step(F&& f, std::string_view failureLog) {
  if (auto st = f(); !st) OZ_LOG("{}: {}", failureLog, st.error());
}

// Needs a path at or below folder, which is not checked. With folder "A/B", "A/B/c" gives "c" by
// cutting four characters, the slash included, and "A/B" itself gives an empty string.
std::string relativeTo(const std::string& folder, const std::string& path) {
  if (folder.empty()) return path;
  if (path == folder) return "";
  return path.substr(folder.size() + 1);
}

}  // namespace

Result<int64_t> settleFromDestination(status::Service& svc, int64_t pid, const std::string& folder,
                                      const DestinationTree& tree) {
  // Changes are gathered first and applied together at the end, so if either query fails nothing
  // has been written.
  status::TransferStatusBatch batch;
  const Cancel none;  // part of settleFolderRuns, which no cancellation cuts
  for (auto& f : OZ_TRY(svc.GetSeenFilesUnder(none, pid, folder))) {
    std::string rel = relativeTo(folder, f.folder);
    auto it = tree.files.find(rel.empty() ? f.name : rel + "/" + f.name);
    // A file without a known size cannot be compared and stays 'seen', as does one whose size
    // differs, such as a partly written copy. An empty file with a known size of 0 can still
    // match.
    if (it == tree.files.end() || !f.size || it->second != *f.size) continue;
    batch.CopiedFiles.push_back({.FolderRemote = std::move(f.folder), .Name = std::move(f.name), .Size = *f.size});
  }
  for (auto& p : OZ_TRY(svc.GetPendingFoldersUnder(none, pid, folder))) {
    // The listing answered, so the listed folder itself exists.
    std::string rel = relativeTo(folder, p);
    if (rel.empty() || tree.folders.contains(rel)) batch.CreatedFolders.push_back(std::move(p));
  }
  return applyInSlices(svc, pid, batch);
}

Result<int64_t> unsettledUnder(status::Service& svc, int64_t pid, const std::vector<std::string>& folders) {
  // The counts are added per folder, so a folder listed twice or lying inside another listed one
  // is counted again. One failed count gives up the whole sum.
  int64_t n = 0;
  for (const auto& f : folders) {
    // Counted after a cancelled run too: the answer says how much is left.
    n += OZ_TRY(svc.CountUnsettledUnder(Cancel::none(), pid, f));
  }
  return n;
}

void settleFolderRuns(status::Service& svc, int64_t pid, const std::vector<FolderRun>& runs, bool writerOk,
                      const DestinationLister& listDestination, const FileLookup& lookUp, const std::string& tag) {
  // Settled after a cancelled run too: what the runs reported before they
  // ended is recorded, and the rest stays for the resume.
  const Cancel none;
  const std::string warn = tag + " \u26A0\uFE0F ";
  step([&] { return svc.CascadeFailedFoldersToFiles(none, pid); }, warn + "CascadeFailedFoldersToFiles failed");
  // Only the work per run is left out in this case; the cascades after the loop still take place.
  if (!writerOk) {
    OZ_LOG("{}status writer failed: unreported files stay 'seen' for a resume", warn);
  } else {
    for (const auto& run : runs) {
      if (run.ended) {
        auto n = settleUnreportedFiles(svc, none, pid, {run.folder, run.source, run.destination}, lookUp);
        if (!n)
          OZ_LOG("{}the files of {} rclone did not mention stay unsent for a resume: {}", warn, quote(run.folder),
                 n.error());
        else if (auto said = describe(*n); !said.empty())
          OZ_LOG("{} {}: {}", tag, quote(run.folder), said);
        // Does not depend on the lookup above: if that failed, the folders of a cleanly ended run
        // are still marked.
        step([&] { return svc.MarkPendingFoldersCreatedUnder(none, pid, run.folder); }, warn + "folder cleanup failed");
        continue;
      }
      // A missing lister is turned into a failed listing, so both cases leave the folder unsettled
      // through the same branch.
      auto tree = listDestination ? listDestination(run.folder) : Result<DestinationTree>(fail("no destination"));
      if (!tree) {
        OZ_LOG("{}{} stays unsettled for a resume: {}", warn, quote(run.folder), tree.error());
        continue;
      }
      // Has to precede the source check below: a file that arrived and was then deleted locally
      // counts as copied, not as gone. If this fails, the source check is skipped too.
      if (auto n = settleFromDestination(svc, pid, run.folder, *tree); !n) {
        OZ_LOG("{}settling {} from the platform failed: {}", warn, quote(run.folder), n.error());
        continue;
      } else {
        OZ_LOG("{} {} read back from the platform: {} element(s) found there", tag, quote(run.folder), *n);
      }
      // What the platform lacks and the source no longer has will never
      // arrive, however the run ended.
      auto gone = settleUnreportedFiles(svc, none, pid, {run.folder, run.source, run.destination}, lookUp, {}, true);
      if (!gone)
        OZ_LOG("{}the unsent files of {} stay for a resume: {}", warn, quote(run.folder), gone.error());
      else if (gone->gone > 0)
        OZ_LOG("{} {}: {} unsent file(s) are no longer in the source", tag, quote(run.folder), gone->gone);
    }
  }
  // The order matters from here: files fail their folders, those folders fail their descendants,
  // and only then can the files below be reached.
  step([&] { return svc.CascadeFailedFilesToFolders(none, pid); }, warn + "CascadeFailedFilesToFolders failed");
  step([&] { return svc.CascadeFailedFoldersToDescendants(none, pid); },
       warn + "CascadeFailedFoldersToDescendants failed");
  // The files of the folders failed just now, at any depth below the failure.
  step([&] { return svc.CascadeFailedFoldersToFiles(none, pid); }, warn + "CascadeFailedFoldersToFiles failed");
  step([&] { return svc.MarkFoldersOfCopiedFilesCreated(none, pid); },
       warn + "marking the folders of copied files failed");
}

}  // namespace ozmir::transfer

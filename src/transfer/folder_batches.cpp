/*
 * Copies the chosen folders of a cloud source to the platform and then brings the catalogue in
 * line with the result. CopyFoldersConcurrently resolves the provider and the roots and hands them
 * to runFolderBatch, which runs one rclone copy per root on its own thread, bounded by a
 * semaphore. All runs feed one status writer, and each leaves its report in its own slot of
 * `outcomes`. Only after the threads have joined and the writer has closed does finalise read
 * those reports, because it builds on the statuses already written.
 */
#include "transfer/folder_batches.h"

#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "catalogue/repo.h"
#include "core/logger.h"
#include "core/path_text.h"
#include "core/text.h"
#include "rclone/places.h"
#include "rclone/rclone.h"
#include "transfer/engine.h"
#include "transfer/importer.h"
#include "sources/remote_listing.h"
#include "status/audit.h"
#include "status/service.h"
#include "transfer/local_copy.h"
#include "transfer/remote_copy.h"
#include "transfer/transfer_roots.h"
#include "transfer/unreported_files.h"

namespace ozmir::transfer {

namespace {

struct RootOutcome {
  // Set together with the report; finalise skips a root while this is false.
  bool done = false;
  RemoteRunReport report;
};

// Follows the chain of causes to its end. The result refers into `e`, so it must not outlive it.
const Error& innermost(const Error& e) {
  const Error* at = &e;
  while (at->cause()) at = at->cause();
  return *at;
}

// The catalogue settled after the copies; every failure is only logged.
void finalise(status::Service& svc, int64_t id, const std::vector<FolderPlaces>& roots,
              const std::vector<RootOutcome>& outcomes, bool writerFailed, const FileLookup& lookUp) {
  // Settled after a cancelled copy too: what the runs reported before they
  // ended is recorded, and the rest stays for the resume.
  const Cancel none = Cancel::none();
  if (auto st = svc.CascadeFailedFoldersToFiles(none, id); !st)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: cascade folder failures failed: {}", st.error());

  OZ_LOG("[CopyFoldersConcurrently] \U0001F50D Looking up the files rclone did not mention...");
  Status marked;
  if (writerFailed) {
    // Reports were dropped: which files arrived is unknown, so all stay
    // unsent and a resume checks them again.
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: status writer failed; unreported files stay 'seen'");
  } else {
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (!outcomes[i].done || !outcomes[i].report.status) continue;  // failed runs keep theirs for a resume
      const auto& unsettled = outcomes[i].report.unsettled;
      // The service calls take `none`, but lookUp was built with the caller's cancellation, so the
      // two can differ after a cancel.
      auto n = settleUnreportedFiles(svc, none, id, roots[i], lookUp, {unsettled.begin(), unsettled.end()});
      // Keeps the first error only and goes on, so one root that cannot be settled does not hold
      // up the others.
      if (!n && marked) marked = std::unexpected(n.error());
      if (auto said = n ? describe(*n) : std::string(); !said.empty())
        OZ_LOG("[CopyFoldersConcurrently] {}: {}", quote(roots[i].folder), said);
    }
  }
  if (!marked)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: files rclone did not mention stay unsent: {}", marked.error());
  else OZ_LOG("[CopyFoldersConcurrently] \u2705 Seen files cleanup done");

  // Failures first climb from files to folders, then go down to the folders below, and last reach
  // the files there. Each step works on what the one before it marked, so the order must stay.
  if (auto st = svc.CascadeFailedFilesToFolders(none, id); !st)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: cascade file failures to folders failed: {}", st.error());
  if (auto st = svc.CascadeFailedFoldersToDescendants(none, id); !st)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: cascade ancestor failures failed: {}", st.error());
  // The files of the folders failed just now, at any depth below the failure.
  if (auto st = svc.CascadeFailedFoldersToFiles(none, id); !st)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: cascade folder failures failed: {}", st.error());
  OZ_LOG("[CopyFoldersConcurrently] \U0001F50D Starting final cleanup for remaining 'pending' folders...");
  // Only a run that ended well, or a file that arrived below it, shows that
  // a folder exists on the platform; the rest stay 'pending' for a resume.
  Status created;
  // With reports dropped, a run that ended well no longer proves its folders. The marking by
  // copied files further down still runs, since it rests on what the catalogue did record.
  if (!writerFailed) {
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (!outcomes[i].done || !outcomes[i].report.status) continue;
      if (auto st = svc.MarkPendingFoldersCreatedUnder(none, id, roots[i].folder); !st && created) created = st;
    }
  }
  if (auto st = svc.MarkFoldersOfCopiedFilesCreated(none, id); !st && created) created = st;
  if (!created)
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Warning: folder cleanup failed: {}", created.error());
  else
    OZ_LOG("[CopyFoldersConcurrently] \u2705 Folder cleanup completed - folders of finished runs marked as 'created'");
}
}  // namespace

// Single failed roots are logged and the batch still succeeds. An error comes back when every root
// failed, or when the writer failed because the data disk is full. The catalogue is settled before
// either is returned.
Status runFolderBatch(Importer& im, const Cancel& cancel, const catalogue::Provider& provider,
                      const std::vector<std::string>& roots, const std::string& dest, const DestinationOf& destinationOf) {
  status::Service& svc = im.catalogue();
  const int64_t id = provider.ID;

  // At least one slot: with none, the first acquire below would wait forever.
  int parallel = std::max(1, im.tuning().transfers);
  std::unordered_set<std::string> names;
  for (const auto& root : roots) {
    std::string name = transferDestName(destinationOf(root));
    // Runs that share a destination name must not create that folder at the same time, so a single
    // clash makes the whole batch serial. Once parallel is 1, further clashes are not logged.
    if (!names.insert(name).second && parallel > 1) {
      OZ_LOG("[CopyFoldersConcurrently] Duplicate destination name {} detected; serializing folder copy jobs to avoid "
             "duplicate destination folders",
             quote(name));
      parallel = 1;
    }
  }

  auto writer = im.engine().startTransferStatusWriter(cancel, id, "remote-transfer");
  // Sized before any thread starts and never resized, so each worker can write its own element
  // without a lock.
  std::vector<RootOutcome> outcomes(roots.size());
  std::vector<Error> errors;
  std::mutex errorsMu;  // guards errors
  {
    // Declared before `workers` on purpose: the threads are destroyed first, which joins them, so
    // no worker can release a semaphore that is gone. The closing brace of this block is where the
    // batch waits for all copies.
    std::counting_semaphore<> slots(parallel);
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < roots.size(); ++i) {
      const std::string sourcePath = provider.Kind + ":" + trimSlashes(roots[i]);
      const std::string where = destinationOf(roots[i]);
      const std::string destPath = dest + ":" + where;
      // Taken before the thread is created, so the loop itself waits. With 2 slots and 3 roots,
      // the third thread starts when one of the first two releases its slot.
      slots.acquire();
      // The index and both paths are copied because they change or end with each turn of the loop;
      // what is captured by reference outlives the threads.
      workers.emplace_back([&, i, sourcePath, destPath] {
        auto report = runRemoteCopy(im, cancel, id, sourcePath, destPath, &writer->queue());
        if (!report.status) {
          std::lock_guard lock(errorsMu);
          // Errors stand in the order the runs failed, not in the order of the roots, and a root
          // adds at most one.
          errors.push_back(Error::wrap(fmt::format("{} \u2192 {}", sourcePath, destPath), report.status.error()));
        }
        // The report is moved away here, so its status has to be read before this line.
        outcomes[i] = {true, std::move(report)};
        slots.release();
      });
    }
  }
  bool writerFailed = false;
  // Closed only after the join above, when no worker can still put reports into the queue. The
  // status is kept because the check for a full disk needs it again.
  const Status writerStatus = writer->close();
  if (const Status& st = writerStatus; !st) {
    writerFailed = true;
    OZ_LOG("[CopyFoldersConcurrently] batched DB writer encountered an error earlier: {}", st.error());
  }

  for (const auto& e : errors) OZ_LOG("[CopyFoldersConcurrently] \u274c Folder transfer failed: {}", e);
  if (!errors.empty())
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f Transfer had errors. Root cause: {}", innermost(errors.front()));

  // Built in the order of `roots`, since finalise pairs places and outcomes by index.
  std::vector<FolderPlaces> places;
  for (const auto& root : roots)
    places.push_back({.folder = root,
                      .source = provider.Kind + ":" + trimSlashes(root),
                      .destination = dest + ":" + destinationOf(root)});
  finalise(svc, id, places, outcomes, writerFailed, rcloneFileLookup(im.rclone().runner(), cancel, im.dataDir()));

  // Results were lost for want of room: say so, rather than let the files
  // look unsent through the platform's fault.
  if (writerFailed) {
    // A writer failure with another cause does not fail the batch by itself; it has been logged,
    // and finalise has left the unreported files alone.
    if (auto full = dataDiskFull(writerStatus, im.dataDir())) return std::unexpected(*full);
  }
  // As each root adds at most one error, equal counts mean that none succeeded. With 3 roots, 2
  // errors only log "2 out of 3" and the batch succeeds.
  if (!errors.empty() && errors.size() == roots.size()) {
    OZ_LOG("[CopyFoldersConcurrently] \u274c All {} folders failed", roots.size());
    return wrapErr("all folder transfers failed", errors.front());
  }
  if (!errors.empty())
    OZ_LOG("[CopyFoldersConcurrently] \u26a0\ufe0f {} out of {} folders failed", errors.size(), roots.size());
  return {};
}

}  // namespace ozmir::transfer

namespace ozmir::transfer {

Status Importer::CopyFoldersConcurrently(const Cancel& cancel, const std::string& source, const std::vector<std::string>& roots,
                                       const std::string& dest, int /*concurrency: rclone_transfers decides*/) {
  OZ_CHECK(rclone::checkRemote(rclone::Side::Platform, dest));
  auto provider = repo_.ProviderByKind(cancel, source);
  if (!provider) return wrapErr(fmt::format("unknown provider {}", quote(source)), provider.error());
  OZ_CHECK(rclone::checkRemote(rclone::Side::Source, source));

  engine_.seedTransferTotalsFromStats(cancel, provider->ID);
  // Lives until the function returns, so it spans the copies and the settling of the catalogue.
  ActiveTransferMark active(engine_, provider->ID);

  std::vector<std::string> chosen = roots;
  // A single empty root stands for the whole drive and is replaced by the top folders in the
  // catalogue, which gives one run per folder. If these cannot be read or there are none, the
  // empty root stays and one run copies everything.
  if (chosen.size() == 1 && chosen[0].empty()) {
    OZ_LOG("[CopyFoldersConcurrently] Empty root detected - getting actual root folders from database");
    auto top = svc_.GetRootFolders(cancel, provider->ID);
    if (!top) {
      OZ_LOG("[CopyFoldersConcurrently] Failed to get root folders: {}", top.error());
      OZ_LOG("[CopyFoldersConcurrently] Falling back to copying entire drive");
    } else if (!top->empty()) {
      OZ_LOG("[CopyFoldersConcurrently] Found {} root folders: {}", top->size(), sources::logList(*top));
      chosen = *top;
    }
  }
  auto normalized = normalizeTransferRoots(chosen);
  if (normalized.empty()) return {};
  return runFolderBatch(*this, cancel, *provider, normalized, dest,
                                  [](const std::string& root) { return transferDestName(root); });
}

}  // namespace ozmir::transfer

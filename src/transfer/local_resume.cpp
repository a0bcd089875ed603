// Resuming a local import from the catalogue alone: each chosen folder that
// still holds unsent files or folders is mapped back to its local folder
// through the stored roots, and rclone is handed exactly what is left of it.
#include <future>
#include <map>
#include <optional>
#include <set>

#include "catalogue/repo.h"
#include "core/base_dir.h"
#include "core/logger.h"
#include "core/path_text.h"
#include "core/path_utf8.h"
#include "core/providers.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/places.h"
#include "rclone/destination_probe.h"
#include "rclone/rclone.h"
#include "sources/file_uri.h"
#include "status/service.h"
#include "sources/cataloguer.h"
#include "transfer/engine.h"
#include "transfer/importer.h"
#include "transfer/failed_review.h"
#include "transfer/local_copy.h"
#include "transfer/local_run.h"
#include "transfer/local_settle.h"
#include "transfer/ntfs_resume_state.h"
#include "transfer/rights_step.h"
#include "transfer/transfer_options.h"
#include "transfer/resume_selection.h"
#include "transfer/status_writer.h"

namespace ozmir::transfer {

using rclone::appendOperands;

namespace {
// The local folder of a catalogue folder below a root's local path.
std::string localFolder(const std::string& rootPath, const std::string& rest) {
  // The root's own folder is returned just as it was stored, trailing separator included.
  if (rest.empty()) return rootPath;
  // The system is read from the path's own text, a "\\" start or a drive letter, not from the
  // system the program runs on. "C:\Data" with "a/b" gives "C:\Data\a\b"; "/srv/data/" with "a/b"
  // gives "/srv/data/a/b".
  bool windows = rootPath.starts_with("\\\\") || (rootPath.size() >= 2 && rootPath[1] == ':');
  std::string sep = windows ? "\\" : "/";
  std::string base = rootPath;
  while (base.size() > 1 && (base.ends_with('/') || base.ends_with('\\'))) base.pop_back();
  return base + sep + (windows ? toBackslash(rest) : rest);
}
}  // namespace

// The task uses this importer on another thread, with its own copies of the cancel and the
// destination. A future from std::async waits in its destructor, so even one that is dropped
// unread holds its owner until the probe has ended.
std::future<bool> Importer::startDestinationProbe(const Cancel& cancel, const std::string& dest) {
  return std::async(std::launch::async, [this, cancel, dest] { return probeDestination(cancel, dest); });
}

bool Importer::probeDestination(const Cancel& cancel, const std::string& dest) {
  return rclone::checkDestinationEmpty(rc_.runner(), cancel, dest, destinationProbeLimit);
}

// Runs one rclone copy for a catalogued folder. `selection` holds the extra arguments that narrow
// the run; when it is empty the whole folder is copied. An invalid `destinationEmpty` means no
// probe was started ahead.
Status Importer::copyLocalPathToDestWithDB(const Cancel& cancel, int64_t providerID, const std::string& localPath,
                                           const std::string& dest, StatusQueue* queue,
                                           const std::string& folderPath, std::future<bool> destinationEmpty,
                                           const std::vector<std::string>& selection) {
  if (!destinationEmpty.valid()) destinationEmpty = startDestinationProbe(cancel, dest);
  std::string level = tuning_.logLevel.empty() ? "INFO" : tuning_.logLevel;
  std::vector<std::string> args{"--log-level", level, "--stats", "1s", "--stats-one-line", "--use-json-log"};
  for (auto& a : rc_.runner().concurrencyArgs()) args.push_back(a);
  // Waits for the probe. The answer decides whether rclone may skip comparing with the
  // destination, which is right only while nothing is there.
  if (destinationEmpty.get()) args.push_back("--no-check-dest");
  for (const char* a : {"--retries", "1", "copy"}) args.push_back(a);
  // A run with a selection states for itself whether empty folders are made: the file list run
  // does without them, the folder rules run passes the flag in its own arguments.
  if (selection.empty()) args.push_back("--create-empty-src-dirs");
  for (const auto& a : selection) args.push_back(a);
  appendOperands(args, {localPath, dest});

  // With `resume` set the base is the catalogued folder, and the parser does not strip the root's
  // name from a logged "fullPath=" value as it does for a first import.
  LocalRunTracker tracker(engine_, {.localPath = localPath, .base = folderPath, .resume = true},
                          {.queue = queue, .direct = &svc_, .providerID = providerID});
  auto exit = rc_.runner().run(cancel, args, [&](std::span<const std::string> lines) {
    for (const auto& l : lines) tracker.line(l);
  });
  // Logged once per rclone run, so one folder can give two summaries: one for its files and one
  // for its empty folders.
  logRunSummary(engine_, tuning_);
  if (!exit) return std::unexpected(Error::wrap("rclone copy failed for " + localPath, exit.error()));
  if (!exit->success()) return failf("rclone copy failed for {}: {}", localPath, exit->describe());
  return {};
}

// Sends what is left of one chosen folder in up to three steps: the listed files, the folders that
// need creating on their own, and the root folder itself. A step that fails ends the function, and
// the later steps are left for the next resume.
Status Importer::resumeLocalRoot(const Cancel& cancel, int64_t providerID, const ResumeRoot& root, StatusQueue* queue,
                                 std::future<bool> destinationEmpty) {
  // The lists name the unsent files by their paths: they stay in the data
  // folder, readable by this user only, for the time of the runs.
  const auto& dir = dataDir_;
  // The tag is the same for every root of the provider. The roots run one after another, and the
  // cleanup below removes one root's lists before the next root's are written.
  auto sel = writeResumeSelection(svc_, cancel, providerID, root.folder, dir, fmt::format("resume-{}", providerID));
  // Removes the lists on every way out, the early returns of OZ_CHECK included. It is declared
  // after `sel`, so it is destroyed first and its pointer is still valid then; it is null when the
  // lists could not be made. A failed removal is ignored.
  struct Cleanup {
    const ResumeSelection* s;
    ~Cleanup() {
      std::error_code ec;
      if (s && !s->fileList.empty()) std::filesystem::remove(s->fileList, ec);
      if (s && !s->folderRules.empty()) std::filesystem::remove(s->folderRules, ec);
    }
  } cleanup{sel ? &*sel : nullptr};
  if (!sel) return std::unexpected(Error::wrap("cannot list what is left of " + quote(root.folder), sel.error()));
  // rclone reads its list one name per line, so a name with a line break cannot be written there.
  // No selection is passed, which also brings back the creation of empty folders.
  if (sel->wholeFolder) {
    OZ_LOG("[local-resume] {} holds a name with a line break: copying the whole folder", quote(root.folder));
    return copyLocalPathToDestWithDB(cancel, providerID, root.localPath, root.destination, queue, root.folder,
                                     std::move(destinationEmpty));
  }
  OZ_LOG("[local-resume] {}: {} file(s) to send, {} folder(s) to create on their own", quote(root.folder), sel->files,
         sel->folders);
  // A std::future can be read only once, but up to two runs below need the answer. It is read
  // here, and `known` hands each run a fresh future that is already set.
  const bool empty = destinationEmpty.valid() ? destinationEmpty.get() : probeDestination(cancel, root.destination);
  auto known = [empty] {
    std::promise<bool> p;
    p.set_value(empty);
    return p.get_future();
  };
  if (!sel->fileList.empty()) {
    // --no-traverse: the destination is asked about the listed files only,
    // not listed whole.
    OZ_CHECK(copyLocalPathToDestWithDB(cancel, providerID, root.localPath, root.destination, queue, root.folder,
                                       known(), {"--files-from-raw", core::pathToUtf8(sel->fileList), "--no-traverse"}));
  }
  // Passes --create-empty-src-dirs itself, because copyLocalPathToDestWithDB adds it only when the
  // selection is empty; without it rclone would not create folders that hold no files.
  if (!sel->folderRules.empty()) {
    OZ_CHECK(copyLocalPathToDestWithDB(cancel, providerID, root.localPath, root.destination, queue, root.folder,
                                       known(),
                                       {"--create-empty-src-dirs", "--filter-from", core::pathToUtf8(sel->folderRules)}));
  }
  // The copies above cover what lies below the root; a root that has to be made on its own gets a
  // plain mkdir, which does not fail when the folder exists.
  if (sel->makeRoot) {
    std::vector<std::string> args{"mkdir"};
    appendOperands(args, {root.destination});
    auto run = rc_.runner().capture(cancel, args);
    if (auto st = run.asStatus(); !st)
      return std::unexpected(Error::wrap("cannot create " + quote(root.destination), st.error()));
  }
  return {};
}

// Maps the folders left in the catalogue back to their roots, runs one resume per root, then
// closes the writer, checks the failed files on the platform, settles the runs and lets
// endOfLocalRuns judge the result.
Status Importer::CopyQueuedLocalFiles(const Cancel& cancel, int64_t providerID, const std::string& dest) {
  engine_.seedTransferTotalsFromStats(cancel, providerID);
  ActiveTransferMark active(engine_, providerID);
  sources_.setLocalProviderID(providerID);
  auto writer = engine_.startTransferStatusWriter(cancel, providerID, "local-resume");
  // Used only when there is nothing to copy. The main path closes the writer itself, because it
  // needs the resulting status for the settling.
  auto closeWriter = [&] {
    if (auto st = writer->close(); !st)
      OZ_LOG("[local-resume] batched DB writer encountered an error earlier: {}", st.error());
  };

  auto roots = repo_.ListLocalRoots(cancel, providerID);
  if (!roots) return std::unexpected(roots.error());
  std::map<std::string, std::string> localOf;
  // One stored URI that cannot be read stops the whole resume before anything is copied, even if
  // its root has nothing left to send.
  for (const auto& r : *roots) {
    auto p = sources::pathFromFileURI(r.RootURI);
    if (!p) return std::unexpected(Error::wrap("invalid local root URI for " + quote(r.RootName), p.error()));
    localOf[r.RootName] = *p;
  }
  if (localOf.empty()) return failf("cannot resume local transfer: no local roots stored for provider {}", providerID);

  // A folder below which a file arrived exists on the platform; what stays
  // 'pending' after that (empty folders above all) still needs a run.
  if (auto st = svc_.MarkFoldersOfCopiedFilesCreated(cancel, providerID); !st)
    OZ_LOG("[local-resume] \u26A0\uFE0F marking the folders of copied files failed: {}", st.error());
  // Read after the marking above, so folders already proved by their files are not in it. The list
  // is taken once and used again at the end, to judge the same folders the resume set out to
  // finish.
  auto folders = repo_.FoldersLeftToCopy(cancel, providerID);
  if (!folders) return std::unexpected(folders.error());
  if (folders->empty()) {
    closeWriter();
    return {};
  }

  // One run per chosen folder with something left, whatever the depth of
  // what is left in it: starting rclone costs more than copying a small
  // file, so a resume that started one copy per unfinished subfolder spent
  // its time starting processes. An unknown root name is an error.
  std::vector<Result<ResumeRoot>> jobs;
  // "Photos/2020", "Photos/May/raw" and "Docs" give two jobs, Photos and Docs: only the first
  // folder met below a root adds one.
  std::set<std::string> seenRoots;
  for (const auto& raw : *folders) {
    std::string folder = trimSlashes(raw);
    if (folder.empty()) continue;
    // A folder without "/" is a root itself: find() gives npos and substr() then keeps the whole
    // name.
    std::string rootName = folder.substr(0, folder.find('/'));
    if (!seenRoots.insert(rootName).second) continue;
    // An unknown root becomes a job that holds an error, so the loop below reports it in its turn
    // and the other roots are still copied.
    auto it = localOf.find(rootName);
    if (it == localOf.end())
      jobs.push_back(failf("cannot resume local transfer: missing local root mapping for {}", quote(rootName)));
    else
      jobs.push_back(ResumeRoot{rootName, localFolder(it->second, ""), dest + ":" + rootName + "/"});
  }
  // Passes over jobs that hold an error, since they have no destination to probe. The pointer it
  // returns stays valid because `jobs` no longer grows.
  auto nextCopy = [&](size_t i) -> const ResumeRoot* {
    for (size_t j = i + 1; j < jobs.size(); j++)
      if (jobs[j]) return &*jobs[j];
    return nullptr;
  };
  // As in the first import, one folder that fails does not stop the others.
  // The chosen folders are disjoint, so the next one's destination is probed
  // while the current one copies.
  std::vector<FolderRun> runs;
  std::vector<Error> errors;
  std::future<bool> probeAhead;
  for (size_t i = 0; i < jobs.size(); i++) {
    if (!jobs[i]) {
      OZ_LOG("[local-resume] \u274c {}", jobs[i].error());
      errors.push_back(jobs[i].error());
      continue;
    }
    OZ_CHECK(cancel.check());
    const ResumeRoot& job = *jobs[i];
    // The probe for this job has to be moved out before the next one takes its place. For jobs A,
    // an error and C, the probe for C starts while A copies, stays untouched when the error is
    // passed over, and is taken when C's turn comes. The first copy has none and probes for
    // itself.
    std::future<bool> probe = std::move(probeAhead);
    if (const ResumeRoot* next = nextCopy(i)) probeAhead = startDestinationProbe(cancel, next->destination);
    auto st = resumeLocalRoot(cancel, providerID, job, &writer->queue(), std::move(probe));
    if (!st) {
      OZ_LOG("[local-resume] \u274c {}", st.error());
      errors.push_back(st.error());
    }
    // Failed runs are kept too, so that the settling can look at their folders; only the jobs
    // without a local root are missing here.
    runs.push_back({.folder = job.folder,
                    .ended = static_cast<bool>(st),
                    .source = job.localPath,
                    .destination = job.destination});
  }
  if (probeAhead.valid()) probeAhead.wait();
  // Closed before the checks below, which work from the catalogue and need the queued results in
  // it. Its status goes both to the settling and to the final verdict.
  const Status recorded = writer->close();
  const bool writerOk = static_cast<bool>(recorded);
  if (!recorded) OZ_LOG("[local-resume] batched DB writer encountered an error earlier: {}", recorded.error());
  if (auto n = verifyFailedFilesOnPlatform(rc_.runner(), repo_, svc_, cancel, providerID, dest); !n)
    OZ_LOG("[local-resume] \u26A0\uFE0F VerifyFailedFiles failed: {}", n.error());
  settleFolderRuns(svc_, providerID, runs, writerOk, destinationLister(rc_.runner(), cancel, dest),
                   rcloneFileLookup(rc_.runner(), cancel, dataDir_), "[local-resume]");
  // Whatever of the resume's folders is still unsent, ran or not, keeps the
  // import unfinished.
  std::vector<FolderRun> covered;
  // Built from all the folders found at the start, not from `runs`: a root without a local path
  // never ran, yet its unsent files must keep the import from counting as finished. Only the
  // folder names are read from these entries.
  for (const auto& raw : *folders) covered.push_back({.folder = trimSlashes(raw)});
  return endOfLocalRuns(*this, cancel, providerID, covered, errors, recorded);
}

// The entry point for resuming any provider: prepares the counters and the failed rows, then
// passes on to the cloud or the local copy. Only a local resume goes on to the file rights.
Status Importer::CopyQueuedFiles(const Cancel& cancel, int64_t providerID, const std::string& dest,
                                 int /*concurrency*/) {
  OZ_CHECK(rclone::checkRemote(rclone::Side::Platform, dest));
  engine_.ResetTransferProgress();
  ActiveTransferMark active(engine_, providerID);

  auto provider = repo_.ProviderByID(cancel, providerID);
  if (!provider) return std::unexpected(provider.error());
  // The resume works from the catalogue alone, so files not yet catalogued would be left out
  // without a word; such a provider is refused.
  if (OZ_TRY(repo_.CataloguingUnfinished(cancel, providerID))) {
    OZ_LOG("[resume] refused: the cataloguing of provider {} did not finish", providerID);
    return fail("the cataloguing of the chosen folders did not finish: choose the folders again");
  }
  // A failure that may pass (the source or the platform out of reach for a
  // while) is sent again; refused names and files gone stay as they are.
  if (auto n = svc_.ReopenRetryableFailures(cancel, providerID); !n)
    OZ_LOG("[resume] \u26A0\uFE0F the failed files to try again could not be reopened: {}", n.error());
  else if (*n > 0)
    OZ_LOG("[resume] {} failed element(s) whose failure may pass are tried again", *n);
  engine_.seedTransferTotalsFromStats(cancel, providerID);
  engine_.SeedTransferProgressFromDatabase(cancel, providerID);
  if (provider->Kind != core::kLocalProviderKind) return copyQueuedCloudFiles(cancel, *provider, dest);

  // An unfinished copy returns here, so the rights are never started on a half-sent tree.
  OZ_CHECK(CopyQueuedLocalFiles(cancel, providerID, dest));
  // From here on the files are copied, so trouble with the rights or their saved state is only
  // logged and the resume still returns success.
  auto state = loadNtfsResumeState(ntfsResumeStateFile(dataDir_));
  if (!state) {
    OZ_LOG("[NTFS] Warning: failed to load resume state after local resume: {}", state.error());
    return {};
  }
  // The saved state may be absent or belong to another import; it is used only when the provider
  // matches, rights were asked for and there are folders to apply them to.
  if (*state && (*state)->ProviderID == providerID && (*state)->CopyNtfsRights && !(*state)->LocalPaths.empty()) {
    if (auto st = updateNtfsResumeStateStage(ntfsResumeStateFile(dataDir_), providerID, "rights"); !st)
      OZ_LOG("[NTFS] Warning: failed to update resume state to rights stage: {}", st.error());
    // The caller passes only a provider and a destination, so the folders and the rights options
    // have to come from what the first import saved.
    const NtfsResumeState& saved = **state;
    if (!rights_) {
      OZ_LOG("[NTFS] Warning: rights application is not available on this system; the resume state keeps the request");
    } else if (auto st = rights_->startAfterResume(saved.LocalPaths, dest,
                                                   TransferOptions{.CopyNtfsRights = true,
                                                                   .PreserveInheritance = saved.PreserveInheritance,
                                                                   .IncludeDenyPermissions = saved.IncludeDenyPermissions,
                                                                   .ScanBeforeCopy = saved.ScanBeforeCopy});
               !st) {
      OZ_LOG("[NTFS] Warning: failed to auto-resume NTFS rights after local resume: {}", st.error());
    }
  }
  return {};
}

}  // namespace ozmir::transfer

// The local import: one rclone copy per chosen folder into the platform
// remote, its log turned into status changes and live counters, then the
// catalogue settled.
#include "transfer/local_copy.h"

#include <future>
#include <optional>

#include "core/base_dir.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/places.h"
#include "rclone/rclone.h"
#include "sources/local_walk.h"
#include "status/service.h"
#include "sources/cataloguer.h"
#include "transfer/engine.h"
#include "transfer/importer.h"
#include "transfer/local_run.h"
#include "transfer/destination_tree.h"
#include "transfer/local_settle.h"
#include "transfer/ntfs_resume_state.h"
#include "transfer/progress.h"
#include "transfer/rights_step.h"
#include "transfer/run_summary.h"
#include "transfer/status_writer.h"
#include "transfer/transfer_options.h"

namespace ozmir::transfer {

void logRunSummary(Engine& engine, const TransferTuning& tuning) {
  auto live = engine.progress().snapshot();
  OZ_LOG("{}", runSummaryLine({.transfers = tuning.transfers,
                               .checkers = tuning.checkers,
                               .filesOk = live.copiedFiles,
                               .filesFailed = live.failedCount,
                               .elapsed = engine.elapsed(),
                               .rateLimitEvents = engine.rateLimits()}));
}

void logParseSummary(Engine& engine, const std::string& localRoot, const LocalRunTracker& t) {
  const auto& c = t.counters();
  auto live = engine.progress().snapshot();
  OZ_LOG("[rclone][DIAG] Parse summary for {}:", localRoot);
  OZ_LOG("[rclone][DIAG]   total lines    : {}", c.totalLines);
  OZ_LOG("[rclone][DIAG]   skipped debug  : {}", c.skippedDebug);
  OZ_LOG("[rclone][DIAG]   skipped stats  : {}", c.skippedStats);
  OZ_LOG("[rclone][DIAG]   skipped noPath : {}", c.skippedNoPath);
  OZ_LOG("[rclone][DIAG]   plain copied   : {}", c.plainCopied);
  OZ_LOG("[rclone][DIAG]   plain failed   : {}", c.plainFailed);
  OZ_LOG("[rclone][DIAG]   json copied    : {}", c.jsonCopied);
  OZ_LOG("[rclone][DIAG]   json failed    : {}", c.jsonFailed);
  OZ_LOG("[rclone][DIAG]   json dir event : {}", c.jsonDirEvent);
  OZ_LOG("[rclone][DIAG]   msg-extracted  : {}", c.msgExtracted);
  OZ_LOG("[rclone][DIAG]   queue waits    : {:.2f} s", c.queueWaitSeconds);
  OZ_LOG("[rclone][DIAG]   rt.Successful  : {}  rt.CreatedFolders: {}", live.copiedFiles, live.createdFolders);
  if (!t.firstLines().empty()) OZ_LOG("[rclone][DIAG]   first raw lines:");
  for (size_t i = 0; i < t.firstLines().size(); i++) OZ_LOG("[rclone][DIAG]     [{}] {}", i, t.firstLines()[i]);
}

// The runner is held by reference and must outlive the returned lister; the cancel and the
// remote's name are copied. With dest "remote", the folder "Photos/2020" is read from
// "remote:Photos/2020/".
DestinationLister destinationLister(rclone::Runner& runner, const Cancel& cancel, const std::string& dest) {
  return [&runner, cancel, dest](const std::string& folder) {
    return listDestinationTree(runner, cancel, dest + ":" + folder + "/");
  };
}

// A status that succeeded is ruled out first, because only a failed one has an error to read. The
// cause is known by its text alone, so any other wording gives nothing.
std::optional<Error> dataDiskFull(const Status& recorded, const std::filesystem::path& dataDir) {
  // SQLite's own words for SQLITE_FULL, whatever wraps them.
  if (recorded || recorded.error().message().find("database or disk is full") == std::string::npos)
    return std::nullopt;
  return Error(fmt::format(
      "the disk holding the program's data is full ({}): not every result of the copy could be recorded. Free some "
      "space there, then resume the import: what already reached the platform is found there and not sent again",
      core::pathToUtf8(dataDir)));
}

// Decides whether the import finished by what the catalogue still holds as unsettled, not by how
// the rclone processes ended. The runs must be settled and the status writer closed before this is
// called.
Status endOfLocalRuns(Importer& im, const Cancel& cancel, int64_t providerID, const std::vector<FolderRun>& runs,
                      const std::vector<Error>& errors, const Status& recorded) {
  // Nothing is known of what was not recorded: the count of what is left
  // would blame the platform for the program's own lack of room.
  if (auto full = dataDiskFull(recorded, im.dataDir())) {
    // This branch returns early, so it seeds the counters itself; they then show what did get
    // recorded.
    im.engine().SeedTransferProgressFromDatabase(cancel, providerID);
    return std::unexpected(*full);
  }
  status::Service& svc = im.catalogue();
  // The live counters take the catalogue's word: per-run counts miss the
  // files rclone found there already and count nothing twice.
  im.engine().SeedTransferProgressFromDatabase(cancel, providerID);
  std::vector<std::string> folders;
  for (const auto& r : runs) folders.push_back(r.folder);
  // A failed count is not taken for zero: it passes over the success branch and ends in the first
  // of the two errors below.
  auto left = unsettledUnder(svc, providerID, folders);
  if (!left) OZ_LOG("[transfer] \u26A0\uFE0F counting what is left failed: {}", left.error());
  // Run errors alone do not fail the import. If rclone ended with an error over one refused file
  // and that file is recorded as failed, nothing is left to send and the result is success.
  if (left && *left == 0) {
    if (!errors.empty())
      OZ_LOG("[transfer] {} run(s) ended with an error; every file is on the platform or recorded as failed",
             errors.size());
    return {};
  }
  // Only the first run error is quoted. With no run error and something still left, the results
  // themselves were not all recorded, and the text says that instead.
  const std::string why = !errors.empty() ? errors.front().message() : "the catalogue could not record every result";
  if (!left) return failf("the import did not finish; resume it to copy what is left ({})", why);
  return failf("the import did not finish: {} element(s) are not on the platform yet; resume it to copy them ({})",
               *left, why);
}

}  // namespace ozmir::transfer

namespace ozmir::transfer {

using rclone::appendOperands;

namespace {

// The future is shared because the copy gets its root as const: get() can be called on a const
// shared_future, but not on a const std::future.
struct RootRun {
  std::string path;
  std::string name;
  std::shared_future<bool> destinationEmpty;
};

// One chosen folder, copied with its own rclone process.
Status copyLocalRoot(Importer& im, const Cancel& cancel, const RootRun& root, const std::string& dest,
                     StatusQueue* queue, int64_t providerID) {
  rclone::Runner& runner = im.rclone().runner();
  OZ_LOG("[rclone] Copying local path: {}", root.path);
  OZ_LOG("[rclone] Creating subfolder '{}' in destination", root.name);
  // The tracker learns about files only from this output: at INFO rclone logs each copied file,
  // and the JSON form keeps path, level and size apart.
  std::vector<std::string> args{"--log-level", "INFO", "--stats", "1s", "--stats-one-line", "--use-json-log"};
  for (auto& a : runner.concurrencyArgs()) args.push_back(a);
  // Waits here until the probe has answered. --no-check-dest makes rclone send everything without
  // looking at the destination, so it is given only for an empty one; elsewhere it would send
  // again what is already there.
  if (root.destinationEmpty.get()) args.push_back("--no-check-dest");
  // One pass only: a file that fails is not tried again within this run but is left to the
  // settling and to a later resume. --create-empty-src-dirs is needed because rclone copy
  // otherwise leaves out folders without files.
  for (const char* a : {"--retries", "1", "--buffer-size", "0", "copy", "--create-empty-src-dirs"}) args.push_back(a);
  // rclone copies the contents of the source, not the folder itself, so the root's name has to be
  // part of the destination: "/data/Photos" goes to "remote:Photos/".
  appendOperands(args, {root.path, dest + ":" + root.name + "/"});

  // The base is the root's name, so a logged "2020/a.jpg" below "/data/Photos" becomes
  // "Photos/2020/a.jpg" in the catalogue. The queue is null when the import has no provider.
  LocalRunTracker tracker(
      im.engine(), {.localPath = root.path, .base = root.name},
      {.queue = queue, .providerID = providerID});
  auto exit = runner.run(cancel, args, [&](std::span<const std::string> lines) {
    for (const auto& l : lines) tracker.line(l);
  });
  // Logged before the exit is looked at, so that a failed run leaves its line counts in the log
  // too.
  logParseSummary(im.engine(), root.path, tracker);
  // Two kinds of failure: the runner could not carry the process through, or rclone ran to its end
  // and reported an unsuccessful exit. Both reach the caller as a failed run of this folder.
  if (!exit) return std::unexpected(Error::wrap("rclone copy failed for " + root.path, exit.error()));
  if (!exit->success()) return failf("rclone copy failed for {}: {}", root.path, exit->describe());
  OZ_LOG("[rclone] \u2705 Successfully copied: {}", root.path);
  return {};
}

}  // namespace

Status Importer::CopyLocalToArvello(const Cancel& cancel, const std::vector<std::string>& paths,
                                  const std::string& dest) {
  return CopyLocalToArvelloWithOptions(cancel, paths, dest, TransferOptions{});
}

// The one flag sets both options, so rights are scanned before the copy exactly when they are to
// be copied.
Status Importer::CopyLocalToArvelloWithNTFS(const Cancel& cancel, const std::vector<std::string>& paths, const std::string& dest,
                                          bool copyNtfsRights) {
  return CopyLocalToArvelloWithOptions(
      cancel, paths, dest, TransferOptions{.CopyNtfsRights = copyNtfsRights, .ScanBeforeCopy = copyNtfsRights});
}

// Goes through fixed stages: check the arguments, start the probes, scan the rights if asked, copy
// the folders one after another, close the status writer, settle the catalogue, and only then
// start on the rights. An import that did not finish returns before the rights stage.
Status Importer::CopyLocalToArvelloWithOptions(const Cancel& cancel, const std::vector<std::string>& paths, const std::string& dest,
                                             const TransferOptions& options) {
  std::string list;
  for (const auto& p : paths) list += (list.empty() ? "" : " ") + p;
  OZ_LOG("[rclone] CopyLocalToArvelloWithOptions: [{}] -> {} (NTFS: {})", list, dest, options.CopyNtfsRights);
  // The three checks come before the transfer is marked active and before any probe or writer
  // starts, so a refused call has nothing to undo.
  OZ_CHECK(rclone::checkRemote(rclone::Side::Platform, dest));
  for (const auto& p : paths)
    if (!p.empty()) OZ_CHECK(rclone::checkLocalFolder(p));
  // Each root is copied into a subfolder with its own name; two roots with the same name would be
  // mixed in one destination and under one catalogue path.
  OZ_CHECK(sources::checkDistinctRootNames(paths));
  // An id of 0 or less means there is no catalogue behind this import: no active mark, no status
  // writer and no settling, and the run errors alone decide the result.
  const int64_t pid = sources_.localProviderID();
  // Held in an optional so that the mark can be left out, yet lives until the function returns
  // when it is set.
  std::optional<ActiveTransferMark> active;
  if (pid > 0) active.emplace(engine_, pid);

  std::unique_ptr<StatusWriter> writer;
  if (pid > 0) writer = engine_.startTransferStatusWriter(cancel, pid, "local-transfer");

  std::vector<RootRun> roots;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    RootRun r{.path = p, .name = sources::localRootName(p)};
    std::string probeDest = dest + ":" + r.name + "/";
    // The probes of all the roots start here and run side by side, also during the rights scan;
    // each copy later waits only for its own answer.
    r.destinationEmpty = startDestinationProbe(cancel, probeDest).share();
    roots.push_back(std::move(r));
  }
  std::shared_ptr<RightsStep::Scans> scans;
  if (options.CopyNtfsRights && options.ScanBeforeCopy) {
    if (rights_) {
      auto scanned = rights_->scanBeforeCopy(cancel, paths);
      if (!scanned) {
        // Nothing is copied yet: the resume state still says so, and the
        // next run starts from the scan again. The writer has had nothing
        // to write, so its close has no error to tell.
        if (writer) (void)writer->close();
        OZ_LOG("[NTFS] Rights scan before the copy stopped: {}", scanned.error());
        return std::unexpected(scanned.error());
      }
      // Handed on to the rights step after the copy. The pointer stays null when no scan was asked
      // for or none is available.
      scans = std::move(*scanned);
    } else {
      OZ_LOG("[NTFS] Warning: rights scanning is not available on this system; copying without pre-scanned rights");
    }
  }

  // One refused file makes rclone end with an error, but single files never
  // stop an import: every chosen folder runs, and a folder whose run failed
  // is read back from the platform afterwards.
  std::vector<FolderRun> runs;
  std::vector<Error> errors;
  for (const auto& root : roots) {
    auto st = copyLocalRoot(*this, cancel, root, dest, writer ? &writer->queue() : nullptr, pid);
    if (!st) {
      OZ_LOG("[rclone] \u274c {}", st.error());
      errors.push_back(st.error());
    }
    // A failed run is listed as well, with `ended` false, because the settling has to look at its
    // folder too.
    runs.push_back({.folder = root.name,
                    .ended = static_cast<bool>(st),
                    .source = root.path,
                    .destination = dest + ":" + root.name + "/"});
  }
  Status recorded;
  if (writer) {
    // The queued results have to be written before the catalogue is settled and counted, or files
    // that did arrive would still look unsent.
    recorded = writer->close();
    if (!recorded) OZ_LOG("[local-transfer] batched DB writer encountered an error earlier: {}", recorded.error());
  }
  if (pid > 0) {
    settleFolderRuns(svc_, pid, runs, static_cast<bool>(recorded), destinationLister(rc_.runner(), cancel, dest),
                     rcloneFileLookup(rc_.runner(), cancel, dataDir_), "[rclone]");
    // An unfinished import returns here, before the resume state moves on to the rights stage.
    if (auto st = endOfLocalRuns(*this, cancel, pid, runs, errors, recorded); !st) {
      logRunSummary(engine_, tuning_);
      return st;
    }
  } else if (!errors.empty()) {
    // With no catalogue to tell what is left, any run error fails the import; the first one is
    // returned, and the others are only in the log.
    logRunSummary(engine_, tuning_);
    return std::unexpected(errors.front());
  } else {
    // Without a catalogue the counters are all there is: rclone says nothing
    // of files that were there already.
    const int64_t total = sources_.sourceTotals().files;
    if (engine_.progress().raiseCopiedTo(total))
      OZ_LOG("[rclone] Local copy finished with no per-file events; marking {} files as already up-to-date", total);
  }

  if (options.CopyNtfsRights) {
    // The stage is saved before the rights step starts, so the stored state already names it while
    // that step works. A failed save is only logged: the files are copied by now.
    if (auto st = updateNtfsResumeStateStage(ntfsResumeStateFile(dataDir_), pid, "rights"); !st)
      OZ_LOG("[NTFS] Warning: failed to update resume state to rights stage: {}", st.error());
    if (rights_) rights_->startAfterCopy(paths, dest, options, std::move(scans));
    else OZ_LOG("[NTFS] Warning: rights application is not available on this system; the resume state keeps the request");
  }
  logRunSummary(engine_, tuning_);
  OZ_LOG("[rclone] \u2705 All local paths copied successfully");
  return {};
}

}  // namespace ozmir::transfer

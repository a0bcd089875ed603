/*
 * Runs one rclone copy between two remotes and turns its log into catalogue changes and live
 * counters. Each output line is parsed into events, a tracker applies them, and the tracker
 * reports to a sink that updates the engine's progress and writes to the queue or the catalogue.
 * The sink also remembers direct writes that failed, so the final report can combine rclone's own
 * result with the catalogue's. The tracker refers to the sink, and both must live until the
 * unsettled files have been dealt with.
 */
#include "transfer/remote_copy.h"

#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/places.h"
#include "rclone/rclone.h"
#include "transfer/engine.h"
#include "transfer/importer.h"
#include "status/service.h"
#include "transfer/progress.h"
#include "transfer/remote_log_parser.h"
#include "transfer/run_summary.h"

namespace ozmir::transfer {

namespace {
using Clock = std::chrono::steady_clock;

// Status changes go to the writer's queue when there is one, else straight
// to the catalogue; folder failures always go straight. A change written
// straight that fails is kept: the run must not end as if its files were
// settled while their rows say otherwise.
class CatalogueSink : public RemoteRunSink {
public:
  // The cancel handle is kept by reference, so the sink must not outlive the call that made it. A
  // null queue selects direct writes.
  CatalogueSink(Importer& im, const Cancel& cancel, int64_t id, StatusQueue* queue, std::string root)
      : engine_(im.engine()), cancel_(cancel), id_(id), queue_(queue), svc_(&im.catalogue()), root_(std::move(root)) {}

  // The full path is the key of the live progress, which counts a repeated key once, whereas the
  // local counter rises with every call. The two can therefore differ for the same run.
  void fileCopied(const std::string& folder, const std::string& name, int64_t size,
                  const std::string& fullPath) override {
    ++copied;
    engine_.progress().recordSuccessfulFile(fullPath, name);
    if (queue_) {
      queue_->put({.copiedFile = status::TransferStatusCopiedFile{.FolderRemote = folder, .Name = name, .Size = size}});
    } else if (svc_) {
      keep(svc_->MarkCopied(cancel_, id_, folder, name, size, "", ""));
    }
  }
  void fileFailed(const std::string& fullPath, const std::string& message) override {
    ++failed;
    engine_.progress().addFailed();
    if (queue_) {
      queue_->put({.failedFile = status::TransferStatusFailedFile{.RemoteID = fullPath, .ErrorMessage = message}});
    } else if (svc_) {
      keep(svc_->MarkFailed(cancel_, id_, fullPath, message));
    }
  }
  void folderCreated(const std::string& path) override {
    if (queue_) queue_->put({.createdFolder = path});
    else if (svc_) keep(svc_->MarkFolderCreated(cancel_, id_, path));
    engine_.progress().recordCreatedFolder(path);
  }
  // This leaves the failed counter alone, which counts files only.
  void folderFailed(const std::string& path, const std::string& message) override {
    if (!svc_) return;
    // The run's own folder may have no row (a whole shared drive chosen):
    // what lies below it fails with it all the same.
    Status st = !root_.empty() && path == root_ ? svc_->FailEverythingUnder(cancel_, id_, path, message)
                                                : svc_->MarkFolderFailed(cancel_, id_, path, message);
    if (!st) OZ_LOG("[rclone] \u26a0\ufe0f the failure of {} could not be recorded: {}", quote(path), st.error());
    keep(std::move(st));
  }
  void rateLimited() override { engine_.countRateLimit(); }

  int64_t copied = 0, failed = 0;
  Status recorded;      // the first catalogue change that could not be written
  int64_t unrecorded = 0;

private:
  // The status starts as success, so only the first failure finds it so and replaces it; later
  // ones just raise the count. Three failed writes leave a count of 3 and the first error.
  void keep(Status st) {
    if (st) return;
    ++unrecorded;
    if (recorded) recorded = std::move(st);
  }

  Engine& engine_;
  const Cancel& cancel_;
  int64_t id_;
  StatusQueue* queue_;
  status::Service* svc_;
  std::string root_;  // the run's chosen folder, catalogue path
};

// The JSON log and the one-second statistics shape the output that the line parser receives. A
// retry count of 1 gives rclone a single pass over the copy. The source and destination are
// appended last, after all flags.
std::vector<std::string> copyArgs(rclone::Runner& runner, const std::string& logLevel, bool noCheckDest,
                                  const std::string& source, const std::string& dest) {
  std::vector<std::string> args{"--log-level", logLevel, "--stats", "1s", "--stats-one-line", "--use-json-log"};
  auto conc = runner.concurrencyArgs();
  args.insert(args.end(), conc.begin(), conc.end());
  if (noCheckDest) args.push_back("--no-check-dest");
  args.insert(args.end(), {"--retries", "1", "--ignore-checksum", "--buffer-size", "0", "copy",
                           "--create-empty-src-dirs"});
  rclone::appendOperands(args, {source, dest});
  return args;
}
}  // namespace

RemoteRunReport runRemoteCopy(Importer& im, const Cancel& cancel, int64_t providerID, const std::string& source,
                              const std::string& dest, StatusQueue* queue) {
  rclone::Rclone& rc = im.rclone();
  // The probe is started early and its answer is collected only when the arguments are built,
  // where get() waits for it. That answer decides whether --no-check-dest is passed.
  auto probe = im.startDestinationProbe(cancel, dest);
  const auto started = Clock::now();
  const RemoteSource src = remoteSourceOf(source);
  CatalogueSink sink(im, cancel, providerID, queue, src.root);
  RemoteRunTracker tracker(sink);
  auto exit = rc.runner().run(cancel, copyArgs(rc.runner(), im.tuning().logLevel, probe.get(), source, dest), [&](std::span<const std::string> lines) {
    for (const auto& line : lines) {
      // One line can yield several events, applied in the order the parser returns them; an event
      // without log text is still applied.
      for (const auto& event : parseRemoteLogLine(line, src)) {
        if (!event.log.empty()) OZ_LOG("{}", event.log);
        tracker.apply(event);
      }
    }
  });

  // The list alternates flag and value, so the numbers sit at positions 1 and 3. A change in its
  // order or length breaks this summary as well as the command line.
  auto conc = rc.runner().concurrencyArgs();
  OZ_LOG("{}", runSummaryLine({.transfers = std::stoi(conc[1]),
                               .checkers = std::stoi(conc[3]),
                               .filesOk = sink.copied,
                               .filesFailed = sink.failed,
                               .elapsed = Clock::now() - started,
                               .rateLimitEvents = im.engine().rateLimits()}));

  // Three outcomes become one status: a clean exit is success, an unsuccessful exit becomes its
  // description, and a process that could not be run passes on its error.
  Status ran = exit ? (exit->success() ? Status{} : fail(exit->describe())) : Status(std::unexpected(exit.error()));
  if (!ran) {
    OZ_LOG("[ERROR] [rclone] Rclone failed with error: {}", ran.error());
    // rclone gave up: a file whose last report was a failure did not arrive.
    if (int n = tracker.failUnsettled(); n > 0)
      OZ_LOG("[transfer] {} file(s) of {} failed with their last reported error", n, source);
  }
  if (!sink.recorded)
    OZ_LOG("[ERROR] [transfer] {} catalogue change(s) of {} could not be written; the first: {}", sink.unrecorded,
           source, sink.recorded.error());
  // rclone's error takes precedence over a catalogue error, which is then only logged. In both
  // cases the unsettled list is returned empty.
  if (!ran) return {fail(ran.error().message()), {}};
  if (!sink.recorded)
    return {wrapErr(fmt::format("{} catalogue change(s) of the copy could not be written", sink.unrecorded),
                    sink.recorded.error()),
            {}};
  return {{}, tracker.unsettledFiles()};
}

}  // namespace ozmir::transfer

namespace ozmir::transfer {

// Both places are checked before any process starts. With no queue, changes are written directly
// to the catalogue, and the list of unsettled files is dropped, so the caller learns only the
// status.
Status Importer::CopyBetweenRemotes(const Cancel& cancel, int64_t providerID, const std::string& source,
                                    const std::string& dest) {
  OZ_CHECK(rclone::checkPlace(rclone::Side::Source, source));
  OZ_CHECK(rclone::checkPlace(rclone::Side::Platform, dest));
  return runRemoteCopy(*this, cancel, providerID, source, dest, nullptr).status;
}

}  // namespace ozmir::transfer

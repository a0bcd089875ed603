#include "transfer/remote_copy.h"

#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/command_line.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "transfer/progress.h"
#include "transfer/remote_log_parser.h"
#include "transfer/run_summary.h"

namespace ozmir::transfer {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::size_t kLineQueue = 256;

// Status changes go to the writer's queue when there is one, else straight
// to the catalogue; folder failures always go straight.
class CatalogueSink : public RemoteRunSink {
public:
  CatalogueSink(rclone::Rclone& rc, const Cancel& cancel, int64_t id, StatusQueue* queue)
      : rc_(rc), cancel_(cancel), id_(id), queue_(queue), svc_(rc.syncer()) {}

  void fileCopied(const std::string& folder, const std::string& name, int64_t size,
                  const std::string& fullPath) override {
    ++copied;
    rc_.recordSuccessfulFileProgress(fullPath, name);
    if (queue_) {
      queue_->put({.copiedFile = status::TransferStatusCopiedFile{.FolderRemote = folder, .Name = name, .Size = size}});
    } else if (svc_) {
      (void)svc_->MarkCopied(cancel_, id_, folder, name, size, "", "");
    }
  }
  void fileFailed(const std::string& fullPath, const std::string& message) override {
    ++failed;
    transferProgress().addFailed();
    if (queue_) {
      queue_->put({.failedFile = status::TransferStatusFailedFile{.RemoteID = fullPath, .ErrorMessage = message}});
    } else if (svc_) {
      (void)svc_->MarkFailed(cancel_, id_, fullPath, message);
    }
  }
  void folderCreated(const std::string& path) override {
    if (queue_) queue_->put({.createdFolder = path});
    else if (svc_) (void)svc_->MarkFolderCreated(cancel_, id_, path);
    rc_.recordCreatedFolderProgress(path);
  }
  void folderFailed(const std::string& path, const std::string& message) override {
    if (svc_) (void)svc_->MarkFolderFailed(cancel_, id_, path, message);
  }
  void rateLimited() override { rc_.rateLimitCount.fetch_add(1); }

  int64_t copied = 0, failed = 0;

private:
  rclone::Rclone& rc_;
  const Cancel& cancel_;
  int64_t id_;
  StatusQueue* queue_;
  status::Service* svc_;
};

std::vector<std::string> copyArgs(rclone::Rclone& rc, bool noCheckDest, const std::string& source,
                                  const std::string& dest) {
  std::vector<std::string> args{"--log-level", core::settings().rcloneLogLevel, "--stats", "1s", "--stats-one-line",
                                "--use-json-log"};
  auto conc = rc.rcloneConcurrencyArgs();
  args.insert(args.end(), conc.begin(), conc.end());
  if (noCheckDest) args.push_back("--no-check-dest");
  args.insert(args.end(), {"--retries", "1", "--ignore-checksum", "--buffer-size", "0", "copy",
                           "--create-empty-src-dirs"});
  rclone::appendOperands(args, {source, dest});
  return args;
}

// Both output streams, line by line, into one bounded queue closed when
// both have ended.
std::vector<std::jthread> startReaders(os::Process& p, Channel<std::string>& lines) {
  auto open = std::make_shared<std::atomic<int>>(2);
  std::vector<std::jthread> readers;
  for (os::OutputStream* s : {p.out(), p.err()}) {
    readers.emplace_back([s, &lines, open] {
      for (;;) {
        auto line = s->readLine();
        if (!line) {
          OZ_LOG("[ERROR] [rclone] scanner error: {}", line.error());
          break;
        }
        if (!*line || !lines.put(std::move(**line))) break;
      }
      if (open->fetch_sub(1) == 1) lines.close();
    });
  }
  return readers;
}
}  // namespace

RemoteRunReport runRemoteCopy(rclone::Rclone& rc, const Cancel& cancel, int64_t providerID, const std::string& source,
                              const std::string& dest, StatusQueue* queue) {
  auto probe = std::async(std::launch::async, [&rc, &cancel, dest] { return rc.checkDestinationEmpty(cancel, dest); });
  auto cmd = rc.newCmd(copyArgs(rc, probe.get(), source, dest));
  if (auto st = cmd.start(); !st) return {wrapErr("start rclone", st.error()), {}};
  rc.trackProcess(cmd);
  const auto started = Clock::now();

  const RemoteSource src = remoteSourceOf(source);
  CatalogueSink sink(rc, cancel, providerID, queue);
  RemoteRunTracker tracker(sink);
  Channel<std::string> lines(kLineQueue);
  {
    auto readers = startReaders(*cmd.process, lines);
    while (auto line = lines.take()) {
      for (const auto& event : parseRemoteLogLine(*line, src)) {
        if (!event.log.empty()) OZ_LOG("{}", event.log);
        tracker.apply(event);
      }
    }
  }
  auto exit = cmd.process->wait();
  rc.untrackProcess(cmd);

  auto conc = rc.rcloneConcurrencyArgs();
  OZ_LOG("{}", runSummaryLine({.transfers = std::stoi(conc[1]),
                               .checkers = std::stoi(conc[3]),
                               .filesOk = sink.copied,
                               .filesFailed = sink.failed,
                               .elapsed = Clock::now() - started,
                               .rateLimitEvents = rc.rateLimitCount.load()}));

  Status ran = exit ? (exit->success() ? Status{} : fail(exit->describe())) : Status(std::unexpected(exit.error()));
  if (!ran) {
    OZ_LOG("[ERROR] [rclone] Rclone failed with error: {}", ran.error());
    // rclone gave up: a file whose last report was a failure did not arrive.
    if (int n = tracker.failUnsettled(); n > 0)
      OZ_LOG("[transfer] {} file(s) of {} failed with their last reported error", n, source);
    return {fail(ran.error().message()), {}};
  }
  return {{}, tracker.unsettledFiles()};
}

}  // namespace ozmir::transfer

namespace ozmir::rclone {

Status Rclone::copyBetweenRemotesWithStatusWriter(const Cancel& cancel, int64_t providerID, const std::string& source,
                                                  const std::string& dest,
                                                  Channel<transfer::LocalTransferStatusUpdate>* queue) {
  return transfer::runRemoteCopy(*this, cancel, providerID, source, dest, queue).status;
}

Status Rclone::CopyBetweenRemotes(const Cancel& cancel, int64_t providerID, const std::string& source,
                                  const std::string& dest) {
  return copyBetweenRemotesWithStatusWriter(cancel, providerID, source, dest, nullptr);
}

}  // namespace ozmir::rclone

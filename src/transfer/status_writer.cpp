/*
 * Collects queued status reports on one worker thread and writes them to the catalogue in batches.
 * Producers fill the queue; the worker moves entries into a pending batch and flushes it when it
 * is large enough or the tick has passed. Closing the queue makes the worker flush the rest and
 * end, after which close() hands out the first flush error. applyInSlices is separate from the
 * thread and cuts one large batch into several smaller ones.
 */
#include "transfer/status_writer.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/logger.h"
#include "status/service.h"

namespace ozmir::transfer {

struct StatusWriter::Worker {
  BatchFlush flush;
  std::string label;
  StatusWriterOptions options;
  std::shared_ptr<StatusQueue> queue;

  std::mutex firstErrorMu;  // guards firstError
  std::optional<Error> firstError;

  // From here to the totals, the fields belong to the worker thread alone and need no lock.
  status::TransferStatusBatch pending;
  size_t pendingCount = 0;
  bool disabled = false;
  int64_t flushes = 0, copied = 0, failed = 0, folders = 0, dropped = 0;
  double flushSeconds = 0, slowestFlush = 0;

  // Declared last so that it is destroyed, and thereby joined, before the members its function
  // uses.
  std::jthread thread;

  void add(LocalTransferStatusUpdate&& u) {
    if (u.copiedFile) pending.CopiedFiles.push_back(std::move(*u.copiedFile)), pendingCount++;
    if (u.failedFile) pending.FailedFiles.push_back(std::move(*u.failedFile)), pendingCount++;
    if (!u.createdFolder.empty()) pending.CreatedFolders.push_back(std::move(u.createdFolder)), pendingCount++;
  }

  void flushPending() {
    if (pendingCount == 0) return;
    // After a failed flush, later entries are still taken and counted as dropped; otherwise the
    // queue would fill up and its producers would wait.
    if (disabled) {
      dropped += static_cast<int64_t>(pendingCount);
    } else if (auto start = std::chrono::steady_clock::now(); auto r = flush(pending)) {
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      flushSeconds += took;
      slowestFlush = std::max(slowestFlush, took);
      flushes++;
      copied += r->CopiedRows;
      failed += r->FailedRows;
      folders += r->CreatedFolderRows;
    } else {
      {
        std::lock_guard lock(firstErrorMu);
        if (!firstError) firstError = r.error();
      }
      OZ_LOG("[{}] disabling batched DB updates after flush failure: {}", label, r.error());
      disabled = true;
      dropped += static_cast<int64_t>(pendingCount);
    }
    // Cleared after a failure too: a failed batch is not tried again.
    pending.CopiedFiles.clear();
    pending.FailedFiles.clear();
    pending.CreatedFolders.clear();
    pendingCount = 0;
  }

  void run() {
    pending.CopiedFiles.reserve(kStatusFlushAt);
    pending.FailedFiles.reserve(128);
    pending.CreatedFolders.reserve(128);
    auto nextTick = std::chrono::steady_clock::now() + options.tick;
    // Woken only when a flush is due (its count or its tick), not per entry.
    std::vector<LocalTransferStatusUpdate> taken;
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      if (now >= nextTick) {
        flushPending();
        nextTick = now + options.tick;
        continue;
      }
      // Never zero, because the loop below flushes as soon as the count is reached. One entry may
      // add up to three changes, so 1023 pending can become 1026 before that flush.
      const size_t room = kStatusFlushAt - pendingCount;  // below the flush count here
      bool open = queue->takeBatch(taken, room, room, nextTick);
      for (auto& entry : taken) {
        add(std::move(entry));
        if (pendingCount >= kStatusFlushAt) flushPending();
      }
      if (!open) break;
    }
    // Writes what was gathered since the last flush, which neither the count nor the tick would
    // trigger any more.
    flushPending();
    OZ_LOG("[{}] batched DB writer summary: flushes={} copied={} failed={} folders={} dropped={} flush time={:.2f} s "
           "slowest={:.3f} s",
           label, flushes, copied, failed, folders, dropped, flushSeconds, slowestFlush);
  }
};

StatusWriter::StatusWriter(BatchFlush flush, std::string label, StatusWriterOptions options)
    : queue_(std::make_shared<StatusQueue>(kStatusQueueCapacity)), worker_(std::make_unique<Worker>()) {
  worker_->flush = std::move(flush);
  worker_->label = std::move(label);
  worker_->options = options;
  worker_->queue = queue_;
  // Started last, when all the fields that run() reads are set.
  worker_->thread = std::jthread([w = worker_.get()] { w->run(); });
}

// An owner that wants the flush's error closes the writer itself; this close
// only ends the worker of one that gave up, whose own error is already out.
StatusWriter::~StatusWriter() { (void)close(); }

Status StatusWriter::close() {
  if (closed_) return *closed_;
  // Must precede the join, as the worker leaves its loop only once the queue is closed.
  queue_->close();
  if (worker_->thread.joinable()) worker_->thread.join();
  std::lock_guard lock(worker_->firstErrorMu);
  closed_ = worker_->firstError ? Status(std::unexpected(*worker_->firstError)) : Status();
  return *closed_;
}

Result<int64_t> applyInSlices(status::Service& svc, int64_t providerID, const status::TransferStatusBatch& all) {
  int64_t changed = 0;
  const size_t longest = std::max({all.CopiedFiles.size(), all.FailedFiles.size(), all.CreatedFolders.size()});
  // Each round takes the same index range from all three lists: 2500 copied and 10 failed files
  // need three rounds, with the failed ones all in the first. If a round fails, the earlier ones
  // stay applied and the error is returned instead of the count.
  for (size_t at = 0; at < longest; at += kStatusFlushAt) {
    status::TransferStatusBatch part;
    auto slice = [&](const auto& from, auto& to) {
      for (size_t i = at; i < std::min(from.size(), at + kStatusFlushAt); i++) to.push_back(from[i]);
    };
    slice(all.CopiedFiles, part.CopiedFiles);
    slice(all.FailedFiles, part.FailedFiles);
    slice(all.CreatedFolders, part.CreatedFolders);
    // Outcomes of files already sent are recorded whatever stopped the run:
    // a resume would send them again otherwise.
    auto r = OZ_TRY(svc.ApplyTransferStatusBatch(Cancel::none(), providerID, part));
    changed += r.CopiedRows + r.FailedRows + r.CreatedFolderRows;
  }
  return changed;
}

}  // namespace ozmir::transfer

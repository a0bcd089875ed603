// The status writer: batching by size and by tick, and what a failed flush
// does to the rest of the run.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/logger.h"
#include "transfer/status_writer.h"

namespace ozmir::transfer {
namespace {
using namespace std::chrono_literals;

// Records each batch's size; the first `failFrom`-th call on fails.
struct FakeFlush {
  std::mutex m;
  std::condition_variable cv;
  std::vector<size_t> sizes;
  int failFrom = -1;

  BatchFlush fn() {
    return [this](const status::TransferStatusBatch& b) -> Result<status::TransferStatusBatchResult> {
      std::lock_guard lock(m);
      sizes.push_back(b.CopiedFiles.size() + b.FailedFiles.size() + b.CreatedFolders.size());
      cv.notify_all();
      if (failFrom >= 0 && static_cast<int>(sizes.size()) > failFrom)
        return fail("database is locked #" + std::to_string(sizes.size()));
      return status::TransferStatusBatchResult{.CopiedRows = static_cast<int64_t>(b.CopiedFiles.size())};
    };
  }
  std::vector<size_t> waitFor(size_t calls) {
    std::unique_lock lock(m);
    cv.wait_for(lock, 20s, [&] { return sizes.size() >= calls; });
    return sizes;
  }
};

LocalTransferStatusUpdate copied(int i) {
  return {.copiedFile = status::TransferStatusCopiedFile{.FolderRemote = "R", .Name = std::to_string(i)}};
}

TEST(StatusWriter, TheTickWritesWhatIsPending) {
  FakeFlush f;
  StatusWriter w(f.fn(), "test", {.tick = 50ms});
  for (int i = 0; i < 1023; i++) ASSERT_TRUE(w.queue().put(copied(i)));
  auto sizes = f.waitFor(1);
  size_t total = 0;
  for (auto s : sizes) total += s;
  // All 1023 went out in tick flushes while the queue stayed open.
  auto later = f.waitFor(sizes.size() + (total < 1023 ? 1 : 0));
  total = 0;
  for (auto s : later) total += s;
  EXPECT_EQ(total, 1023u);
  EXPECT_FALSE(w.queue().closed());
  EXPECT_TRUE(w.close());
}

TEST(StatusWriter, The1024thEntryFlushesAtOnce) {
  FakeFlush f;
  // A tick that never comes during the test: only the size can flush.
  StatusWriter w(f.fn(), "test", {.tick = 1h});
  for (int i = 0; i < 1023; i++) ASSERT_TRUE(w.queue().put(copied(i)));
  ASSERT_TRUE(w.queue().put(copied(1023)));
  auto sizes = f.waitFor(1);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], 1024u);
  // An entry may carry several items; each counts. Close writes the rest.
  ASSERT_TRUE(w.queue().put({.copiedFile = status::TransferStatusCopiedFile{.Name = "x"}, .createdFolder = "R/a"}));
  ASSERT_TRUE(w.close());
  EXPECT_EQ(f.waitFor(2), (std::vector<size_t>{1024, 2}));
}

TEST(StatusWriter, AFailedFlushDisablesTheWriterAndCloseReturnsTheFirstError) {
  log::Capture cap;
  FakeFlush f;
  f.failFrom = 0;
  StatusWriter w(f.fn(), "local-transfer", {.tick = 1h});
  for (int i = 0; i < 1024; i++) ASSERT_TRUE(w.queue().put(copied(i)));
  f.waitFor(1);
  for (int i = 0; i < 10; i++) ASSERT_TRUE(w.queue().put(copied(i)));
  auto st = w.close();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "database is locked #1");
  EXPECT_EQ(f.waitFor(1).size(), 1u);  // never called again
  EXPECT_TRUE(cap.contains("[local-transfer] disabling batched DB updates after flush failure: database is locked #1"));
  EXPECT_TRUE(cap.contains("[local-transfer] batched DB writer summary: flushes=0 copied=0 failed=0 folders=0 dropped=1034"));
  EXPECT_FALSE(w.close());  // the same answer again
}

}  // namespace
}  // namespace ozmir::transfer

/*
 * Starts eight writer threads and one reader thread on one Service, then compares the sums with
 * the expected totals. The rows are written and committed first, so the threads change rows that
 * already exist. Even-numbered writers mark files one by one, odd-numbered ones in batches, while
 * the reader loops until the writers are joined. Failures are counted in an atomic and checked on
 * the main thread.
 */
#include <atomic>
#include <thread>

#include "status_fixture.h"

namespace ozmir::status {
namespace {

// Writers of single items and batches, readers of statistics and a cascade
// run at once on the single connection: every write lands, nobody waits on
// itself, and the readers never see an error.
TEST_F(StatusTest, ManyThreadsShareTheCatalogue) {
  constexpr int kFolders = 8, kFilesEach = 120;
  {
    auto w = repo.BeginLocalCatalogueWriter(none);
    ASSERT_TRUE(w);
    std::vector<catalogue::Folder> folders;
    std::vector<catalogue::File> files;
    for (int d = 0; d < kFolders; ++d) {
      std::string path = "D" + std::to_string(d);
      folders.push_back({0, pid, path, "", path, {}, {}});
      for (int i = 0; i < kFilesEach; ++i) {
        catalogue::File f;
        f.ProviderID = pid;
        f.FolderRemote = path;
        f.Name = std::to_string(i);
        files.push_back(f);
      }
    }
    ASSERT_TRUE(w->WriteBatch(folders, files));
    ASSERT_TRUE(w->Commit());
  }

  std::atomic<int> errors{0};
  std::atomic<bool> writing{true};
  {
    std::vector<std::jthread> threads;
    for (int d = 0; d < kFolders; ++d)
      threads.emplace_back([&, d] {
        std::string folder = "D" + std::to_string(d);
        TransferStatusBatch batch;
        for (int i = 0; i < kFilesEach; ++i) {
          if (d % 2 == 0) {
            if (!svc.MarkCopied(none, pid, folder, std::to_string(i), i, "", "")) ++errors;
          } else {
            batch.CopiedFiles.push_back({folder, std::to_string(i), i, "", ""});
            // 120 files make seven full batches (112 files); the last 8 go out after the loop
            // together with the folder.
            if (batch.CopiedFiles.size() == 16) {
              if (!svc.ApplyTransferStatusBatch(none, pid, batch)) ++errors;
              batch = {};
            }
          }
        }
        batch.CreatedFolders.push_back(folder);
        if (!svc.ApplyTransferStatusBatch(none, pid, batch)) ++errors;
      });
    threads.emplace_back([&] {
      while (writing) {
        if (!svc.GetTransferStats(none, pid) || !svc.GetFailedFiles(none, pid) ||
            !svc.CascadeFailedFoldersToDescendants(none, pid))
          ++errors;
      }
    });
    for (int d = 0; d < kFolders; ++d) threads[d].join();
    // The reader, last in the vector, leaves its loop on this store. Without it the jthread
    // destructor would wait for ever.
    writing = false;
  }
  EXPECT_EQ(errors.load(), 0);
  auto stats = svc.GetTransferStats(none, pid);
  ASSERT_TRUE(stats);
  // 8 * 120 copied files and 8 created folders make 968.
  EXPECT_EQ(stats->Successful, kFolders * kFilesEach + kFolders);
  // Each file was marked with its index as size, so a folder sums to 7140 and all eight to 57120.
  EXPECT_EQ(count("SELECT SUM(size) FROM files"), kFolders * (kFilesEach * (kFilesEach - 1) / 2));
}

}  // namespace
}  // namespace ozmir::status

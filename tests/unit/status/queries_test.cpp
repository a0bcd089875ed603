/*
 * Checks what the service reads back for one provider: statistics, single counts, remaining
 * folders, failed entries and top folder names. Results that are structures are compared as JSON,
 * which pins the field names as well as the values. The same helper checks counts taken from the
 * tables and counts published for a running load, so both ways must give answers of the same
 * shape.
 */
#include <thread>

#include <nlohmann/json.hpp>

#include "status_fixture.h"

namespace ozmir::status {
namespace {

// What every count read of one provider should answer.
struct CountReads {
  std::string stats;  // GetTransferStats as JSON
  int64_t seen, files, processedFiles, processedFolders;
};

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper but not the
// test that called it. One test calls it from a second thread.
void expectCounts(Service& svc, int64_t pid, const CountReads& want) {
  const Cancel& none = Cancel::none();
  auto s = svc.GetTransferStats(none, pid);
  ASSERT_TRUE(s);
  EXPECT_EQ(nlohmann::json(*s), nlohmann::json::parse(want.stats));
  EXPECT_EQ(*svc.GetSeenCount(none, pid), want.seen);
  EXPECT_EQ(*svc.GetFileCount(none, pid), want.files);
  EXPECT_EQ(*svc.GetProcessedFileCount(none, pid), want.processedFiles);
  EXPECT_EQ(*svc.GetProcessedFolderCount(none, pid), want.processedFolders);
}

TEST_F(StatusTest, StatisticsOfAnEmptyProviderAreZero) {
  auto s = svc.GetTransferStats(none, pid);
  ASSERT_TRUE(s);
  EXPECT_EQ(nlohmann::json(*s),
            nlohmann::json::parse(R"({"totalFiles":0,"totalFolders":0,"totalElements":0,"successful":0,"failed":0,
                                      "createdFolders":0,"successRate":0,"retryable":0,"notImported":0})"));
}

TEST_F(StatusTest, StatisticsAndCounts) {
  for (const char* n : {"1", "2", "3"}) addFile(pid, "A", n, "copied");
  addFile(pid, "A", "4", "failed");
  addFile(pid, "A", "5", "seen");
  addFolder(pid, "A", "created");
  addFolder(pid, "B", "pending");
  addFile(addProvider("Other", "box"), "A", "x", "failed");
  // Three copied files and one created folder are 4 successes out of 7 elements, 57.1 percent
  // rounded down to 57. The failed file counts as processed too, hence 4 processed files; the
  // pending folder does not. The failed file of the other provider shows up nowhere.
  expectCounts(svc, pid,
               {.stats = R"({"totalFiles":5,"totalFolders":2,"totalElements":7,"successful":4,"failed":1,
                             "createdFolders":1,"successRate":57,"retryable":1,"notImported":0})",
                .seen = 1, .files = 5, .processedFiles = 4, .processedFolders = 1});
  EXPECT_EQ(*svc.GetRemainingFolders(none, pid), std::vector<std::string>{"B"});

  exec("DELETE FROM files WHERE name = '5'");
  EXPECT_EQ(svc.GetTransferStats(none, pid)->SuccessRate, 66);  // 4 of 6, rounded down
}

// A long write holds the connection: the published counts of its provider
// answer without waiting for it; other providers, and the same one
// afterwards, are counted.
TEST_F(StatusTest, PublishedCountsAnswerWithoutTheConnection) {
  const int64_t other = addProvider("Other", "box");
  addFile(other, "A", "x", "copied");
  // Seven files and two folders with nothing sent yet, so all seven files are seen. No such rows
  // are in the tables, which proves where the answers come from.
  svc.PublishCounts(ProviderCounts::ofEmptyLoad(pid, 7, 2));
  {
    auto tx = repo.db().beginTx();  // the writer's transaction, held by another thread
    ASSERT_TRUE(tx);
    // Declared after the transaction, so it is joined before the transaction ends. A count that
    // needed the connection would block here for good.
    std::jthread reader([&] {
      expectCounts(svc, pid,
                   {.stats = R"({"totalFiles":7,"totalFolders":2,"totalElements":9,"successful":0,"failed":0,
                                 "createdFolders":0,"successRate":0,"retryable":0,"notImported":0})",
                    .seen = 7, .files = 7, .processedFiles = 0, .processedFolders = 0});
    });
  }
  EXPECT_EQ(svc.GetTransferStats(none, other)->Successful, 1);

  // Withdraws the published counts. The next read finds the one real file instead of the seven
  // published.
  svc.PublishCounts(std::nullopt);
  addFile(pid, "A", "1", "copied");
  EXPECT_EQ(svc.GetTransferStats(none, pid)->TotalFiles, 1);
}

// Files and folders come in one list sorted by path. An entry without a message gets "Transfer
// failed" and UNKNOWN, which counts as retryable. The name is the last part of the path by either
// separator, with a trailing one ignored: "C\D\" gives "D" while the path stays as stored. A file
// without folder gets no leading slash.
TEST_F(StatusTest, FailedFilesAndFoldersForReview) {
  addFile(pid, "A/B", "z.txt", "failed");
  addFile(pid, "", "top.txt", "failed");
  addFile(pid, "A", "ok.txt", "copied");
  addFolder(pid, "A/B", "failed");
  addFolder(pid, "C\\D\\", "failed");
  exec("UPDATE files SET error_message = 'boom', error_code = '500' WHERE name = 'z.txt'");
  exec("UPDATE files SET error_message = 'refused', error_code = 'INVALID_NAME' WHERE name = 'top.txt'");
  auto list = svc.GetFailedFiles(none, pid);
  ASSERT_TRUE(list) << list.error().message();
  nlohmann::json expected = nlohmann::json::parse(R"([
    {"path":"A/B","name":"B","error":"Transfer failed","errorCode":"UNKNOWN","retryable":true},
    {"path":"A/B/z.txt","name":"z.txt","error":"boom","errorCode":"500","retryable":true},
    {"path":"C\\D\\","name":"D","error":"Transfer failed","errorCode":"UNKNOWN","retryable":true},
    {"path":"top.txt","name":"top.txt","error":"refused","errorCode":"INVALID_NAME","retryable":false}
  ])");
  EXPECT_EQ(nlohmann::json(*list), expected);
}

// "Docs", "Docs/2020" and "Docs/2020/Jan" fold into one "Docs", and the names come back sorted.
TEST_F(StatusTest, RootFoldersAreTheDistinctTopNames) {
  addFolder(pid, "Photos");
  addFolder(pid, "Docs/2020");
  addFolder(pid, "Docs");
  addFolder(pid, "Docs/2020/Jan", "pending", "Docs/2020");
  addFolder(pid, "Archive\\Old");  // only "/" separates
  addFolder(pid, "/lead");         // an empty top name is skipped
  // A folder whose parent is NULL must still be found.
  exec("UPDATE folders SET parent_remote = NULL WHERE path = 'Photos'");
  auto roots = svc.GetRootFolders(none, pid);
  ASSERT_TRUE(roots);
  EXPECT_EQ(*roots, (std::vector<std::string>{"Archive\\Old", "Docs", "Photos"}));
}

}  // namespace
}  // namespace ozmir::status

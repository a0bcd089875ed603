/*
 * Checks that ApplyTransferStatusBatch records copied files, created folders and failed files
 * together and reports how many rows of each kind changed. An empty batch leaves the database
 * alone, and a failing statement undoes the whole batch. The cases use the fixture's database,
 * service and provider, and read the rows back to see the effect.
 */
#include "status_fixture.h"

namespace ozmir::status {
namespace {

TEST_F(StatusTest, EmptyBatchOpensNoTransaction) {
  // This thread holds the connection: any statement would fail at once.
  auto tx = db->beginTx();
  ASSERT_TRUE(tx);
  auto r = svc.ApplyTransferStatusBatch(none, pid, TransferStatusBatch{});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->CopiedRows + r->FailedRows + r->CreatedFolderRows, 0);
}

TEST_F(StatusTest, BatchAppliesAllThreeKindsAndCountsChangedRows) {
  addFile(pid, "A/B", "1.txt");
  addFile(pid, "A/B", "2.txt");
  addFile(pid, "A\\B", "3.txt");
  addFile(pid, ".", "top.txt");
  addFolder(pid, "A");
  addFolder(pid, "A\\B");
  addFolder(pid, "F", "failed");
  TransferStatusBatch b;
  // Slash and backslash count as the same separator, so "A\B" finds the row stored under "A/B". A
  // file with no row is no error, it just isn't counted: three items, two rows.
  b.CopiedFiles = {{"A\\B", "1.txt", 7, "md", ""}, {"A/B", "2.txt", -1, "", ""}, {"A/B", "missing.txt", 1, "", ""}};
  // "A/B" matches the row "A\B", "F" has already failed and keeps that status, and "nowhere" has
  // no row, so four names change two rows.
  b.CreatedFolders = {"A", "A/B", "F", "nowhere"};
  // Failed files come as one path that is split into folder and name; "top.txt" has no folder part
  // and matches the row under ".". The error code is derived from the message.
  b.FailedFiles = {{"A/B/3.txt", "googleapi: Error 403: rate"}, {"top.txt", "failed to open source"}};
  log::Capture cap;
  auto r = svc.ApplyTransferStatusBatch(none, pid, b);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->CopiedRows, 2);
  EXPECT_EQ(r->CreatedFolderRows, 2);
  EXPECT_EQ(r->FailedRows, 2);
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT size FROM files WHERE name = '1.txt'"), 7);
  EXPECT_EQ(fileStatus(pid, "A\\B", "3.txt"), "failed");
  EXPECT_EQ(*db->queryRow<std::string>("SELECT error_code FROM files WHERE name = '3.txt'"), "GOOGLE_403");
  EXPECT_EQ(*db->queryRow<std::string>("SELECT error_code FROM files WHERE name = 'top.txt'"), "FILE_OPEN_FAILED");
  EXPECT_EQ(folderStatus(pid, "F"), "failed");
  EXPECT_TRUE(cap.lines().empty());  // the batch writes no log lines
}

TEST_F(StatusTest, BatchFailingHalfWayLeavesNothingBehind) {
  addFile(pid, "A", "a.txt");
  addFile(pid, "A", "b.txt");
  addFolder(pid, "A");
  // The trigger refuses only b.txt, so an update already made to a.txt in the same batch has to be
  // undone.
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON files WHEN NEW.name = 'b.txt' "
       "BEGIN SELECT RAISE(ABORT, 'cannot write b'); END;");
  TransferStatusBatch b;
  b.CopiedFiles = {{"A", "a.txt", 1, "", ""}, {"A", "b.txt", 1, "", ""}};
  b.CreatedFolders = {"A"};
  auto r = svc.ApplyTransferStatusBatch(none, pid, b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot write b");
  EXPECT_EQ(fileStatus(pid, "A", "a.txt"), "seen");
  EXPECT_EQ(folderStatus(pid, "A"), "pending");
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE hash_ok IS NOT NULL"), 0);
  // The connection is free again and the next batch goes through.
  exec("DROP TRIGGER refuse");
  // The same batch can be sent again unchanged. Both files are counted, since nothing of the first
  // try was kept.
  auto again = svc.ApplyTransferStatusBatch(none, pid, b);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->CopiedRows, 2);
}

}  // namespace
}  // namespace ozmir::status

/*
 * Tests the operations that touch a whole provider: resetting its files, reopening failures,
 * wiping its rows and storing a source listing with its cursor. Each test adds rows, makes the
 * call and reads the tables back. Triggers that raise an abort play the failing database, which
 * shows what had been written or deleted before the failure and what is undone. The listing tests
 * also pin when the connection must be free and which counts are given while it is held.
 */
#include <optional>
#include <thread>

#include "status_fixture.h"

namespace ozmir::status {
namespace {

// The old status does not matter: copied and failed both become seen and the hash result is
// cleared. The stored message and the folder's status stay as they were.
TEST_F(StatusTest, ResetTransferMakesEveryFileSeenAgain) {
  addFile(pid, "A", "1", "copied");
  addFile(pid, "A", "2", "failed");
  exec("UPDATE files SET hash_ok = 1, error_message = 'kept'");
  addFolder(pid, "A", "created");
  ASSERT_TRUE(svc.ResetTransfer(none, pid));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status = 'seen' AND hash_ok IS NULL AND error_message = 'kept'"), 2);
  EXPECT_EQ(folderStatus(pid, "A"), "created");
}

// A failure that may pass goes back to be sent again, with the counts of
// what is left; a refused name, what lies below a refused folder and a file
// gone from the source stay failed.
TEST_F(StatusTest, OnlyFailuresThatMayPassAreReopened) {
  struct Row {
    const char* name;
    const char* code;
    bool reopened;
  } rows[] = {
      {"timeout", "TIMEOUT", true},        {"503", "503", true},
      {"unreadable", "FILE_OPEN_FAILED", true}, {"full", "DISK_FULL", true},
      {"no code", nullptr, true},          {"refused", "INVALID_NAME", false},
      {"below", "PARENT_FOLDER_REFUSED", false}, {"gone", "SOURCE_GONE", false},
  };
  for (const auto& r : rows) {
    addFile(pid, "A", r.name, "failed");
    exec(std::string("UPDATE files SET error_message = 'why', error_code = ") + (r.code ? std::string("'") + r.code + "'" : "NULL") +
         " WHERE name = '" + r.name + "'");
  }
  addFolder(pid, "A", "failed");
  // There is no WHERE here, so this has to run before the INVALID_NAME update below, which it
  // would overwrite.
  exec("UPDATE folders SET error_code = '500'");
  addFolder(pid, "A/Refusé", "failed", "A");
  exec("UPDATE folders SET error_code = 'INVALID_NAME' WHERE path = 'A/Refusé'");
  addFile(pid, "A", "fine", "copied");
  // Six are the five file rows marked true and folder "A". The three lasting failures, the refused
  // folder and the copied file are left out.
  EXPECT_EQ(*repo.CountLeftToCopy(none, pid), 6);
  EXPECT_EQ(svc.GetTransferStats(none, pid)->Retryable, 6);

  auto reopened = svc.ReopenRetryableFailures(none, pid);
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ(*reopened, 6);
  for (const auto& r : rows) EXPECT_EQ(fileStatus(pid, "A", r.name), r.reopened ? "seen" : "failed") << r.name;
  // Five and not six, because the sixth reopened entry is the folder, which goes back to pending
  // instead of seen. Message and code are cleared, so an old error does not cling to a file
  // waiting to be sent.
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status = 'seen' AND error_message IS NULL AND error_code IS NULL"), 5);
  EXPECT_EQ(folderStatus(pid, "A"), "pending");
  EXPECT_EQ(folderStatus(pid, "A/Refusé"), "failed");
  EXPECT_EQ(svc.GetTransferStats(none, pid)->Retryable, 0);
  // Reopening does not change how much is left: the same six entries counted as failed before and
  // count as seen or pending now, while Retryable drops to 0.
  EXPECT_EQ(*repo.CountLeftToCopy(none, pid), 6);
}

TEST_F(StatusTest, WipeCatalogueDeletesOnlyTheProvidersRows) {
  int64_t other = addProvider("Other", "box");
  for (int64_t p : {pid, other}) {
    addFile(p, "A", "1");
    addFolder(p, "A");
    ASSERT_TRUE(repo.UpsertLocalRoot(none, p, "A", "file:///A"));
  }
  log::Capture cap;
  ASSERT_TRUE(svc.WipeCatalogue(none, pid));
  // One file, one folder and one local root of the other provider remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM files") + count("SELECT COUNT(*) FROM folders") +
                count("SELECT COUNT(*) FROM local_roots"),
            3);
  // The wipe empties the catalogue of a provider but keeps the provider row itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM provider"), 2);
  EXPECT_TRUE(cap.contains("[WipeCatalogue] wiping provider_id=1"));
  EXPECT_TRUE(cap.contains("[WipeCatalogue] done"));
}

TEST_F(StatusTest, WipeStopsAtTheFirstFailure) {
  addFile(pid, "A", "1");
  addFolder(pid, "A");
  // The abort strikes at the second step. Files go first, then folders, then local roots, and the
  // file deletion is not rolled back when the folders fail.
  exec("CREATE TRIGGER refuse BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'locked folders'); END;");
  ASSERT_TRUE(repo.UpsertLocalRoot(none, pid, "A", "file:///A"));
  log::Capture cap;
  auto st = svc.WipeCatalogue(none, pid);
  ASSERT_FALSE(st);
  EXPECT_TRUE(cap.contains("[WipeCatalogue] error: locked folders"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);        // deleted before the failure
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_roots"), 1);  // not reached
}

TEST_F(StatusTest, StartSyncWritesTheListingAndSavesTheCursor) {
  auto p = *repo.ProviderByID(none, pid);
  // Set on the object and not saved, so the "c1" seen by the listing must come from the argument.
  // After the sync both the object and the stored row hold "c2".
  p.LastCursor = "c1";
  addFile(pid, "A", "sent.txt", "copied", 1);
  std::string askedWith;
  ListingFn listing = [&](const Cancel&, std::string_view cursor) -> Result<Listing> {
    askedWith = cursor;
    // The connection is free while the source is listed.
    EXPECT_TRUE(db->exec("SELECT 1"));
    Listing l;
    l.Cursor = "c2";
    l.Folders.push_back(catalogue::Folder{0, pid, "A", "", "A", {}, {}});
    catalogue::File f;
    f.ProviderID = pid;
    f.FolderRemote = "A";
    f.Size = 9;
    for (const char* n : {"sent.txt", "new.txt"}) {
      f.Name = n;
      l.Files.push_back(f);
    }
    return l;
  };
  ASSERT_TRUE(svc.StartSync(none, p, listing));
  EXPECT_EQ(askedWith, "c1");
  EXPECT_EQ(p.LastCursor, "c2");
  EXPECT_EQ(repo.ProviderByID(none, pid)->LastCursor, "c2");
  EXPECT_EQ(fileStatus(pid, "A", "new.txt"), "seen");
  // The listing reports size 9 for both files, but the row of the file already copied keeps its
  // size of 1.
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT size FROM files WHERE name = 'sent.txt'"), 1);
}

// The window polls while a large listing is written in its one transaction:
// the counts answer at once with what the catalogue holds before the write,
// and with the new rows after it (also after a failed write).
TEST_F(StatusTest, CountsDuringAListingWriteAreThoseBeforeIt) {
  auto p = *repo.ProviderByID(none, pid);
  addFile(pid, "A", "sent.txt", "copied", 1);
  addFile(pid, "A", "old.txt", "seen", 1);
  std::optional<TransferStats> during;
  std::optional<int64_t> seenDuring;
  int chunk = 0;
  // Called until it returns false: the first call hands over new1.txt, the second polls the counts
  // and then hands over new2.txt, the third ends the listing. The vectors are cleared each time
  // because they are the caller's and may still hold the last chunk.
  auto next = [&](std::vector<catalogue::Folder>& folders, std::vector<catalogue::File>& files) {
    folders.clear();
    files.clear();
    if (chunk++ == 1) {
      // The jthread is joined at the end of this block, inside the write. If the counts waited for
      // the connection, both threads would wait on each other and the test would hang.
      std::jthread poll([&] {  // the write holds the connection on this thread
        during = *svc.GetTransferStats(none, pid);
        seenDuring = *svc.GetSeenCount(none, pid);
      });
    }
    if (chunk > 2) return false;
    catalogue::File f;
    f.ProviderID = pid;
    f.FolderRemote = "B";
    f.Name = "new" + std::to_string(chunk) + ".txt";
    files.push_back(f);
    return true;
  };
  ASSERT_TRUE(svc.WriteListing(none, p, "c3", next));
  ASSERT_TRUE(during);
  // new1.txt has been handed over by now, yet the two files from before the write are all that is
  // counted.
  EXPECT_EQ(during->TotalFiles, 2);
  EXPECT_EQ(during->Successful, 1);
  EXPECT_EQ(seenDuring, 1);
  EXPECT_EQ(svc.GetTransferStats(none, pid)->TotalFiles, 4);
  // old.txt and the two new files are seen; sent.txt is still copied.
  EXPECT_EQ(*svc.GetSeenCount(none, pid), 3);

  exec("CREATE TRIGGER refuse BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'full'); END;");
  // Starts the callback from its first chunk again; otherwise it would return false at once and no
  // insert would meet the trigger.
  chunk = 0;
  EXPECT_FALSE(svc.WriteListing(none, p, "c4", next));
  exec("DROP TRIGGER refuse");
  addFile(pid, "C", "later.txt");
  // Four files from before and later.txt make five. A snapshot left behind by the failed write
  // would still answer four.
  EXPECT_EQ(svc.GetTransferStats(none, pid)->TotalFiles, 5);  // counted again, not the write's snapshot
}

TEST_F(StatusTest, StartSyncWritesNothingWhenAnyPartFails) {
  auto p = *repo.ProviderByID(none, pid);
  ListingFn broken = [](const Cancel&, std::string_view) -> Result<Listing> { return fail("source unreachable"); };
  EXPECT_EQ(svc.StartSync(none, p, broken).error().message(), "source unreachable");

  // The listing holds a folder that can be stored and a file that the trigger refuses. No folder
  // being left shows that both are written in one transaction.
  ListingFn badFile = [&](const Cancel&, std::string_view) -> Result<Listing> {
    Listing l;
    l.Cursor = "c9";
    l.Folders.push_back(catalogue::Folder{0, pid, "A", "", "A", {}, {}});
    l.Files.push_back(catalogue::File{});
    l.Files.back().ProviderID = pid;
    return l;
  };
  exec("CREATE TRIGGER refuse BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'full'); END;");
  EXPECT_FALSE(svc.StartSync(none, p, badFile));
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 0);
  // The cursor must not move in the object or in the table: with "c9" kept, the next sync would
  // start after changes that were not stored.
  EXPECT_EQ(p.LastCursor, "");
  EXPECT_EQ(repo.ProviderByID(none, pid)->LastCursor, "");
}

}  // namespace
}  // namespace ozmir::status

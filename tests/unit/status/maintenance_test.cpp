#include "status_fixture.h"

namespace ozmir::status {
namespace {

TEST_F(StatusTest, ResetTransferMakesEveryFileSeenAgain) {
  addFile(pid, "A", "1", "copied");
  addFile(pid, "A", "2", "failed");
  exec("UPDATE files SET hash_ok = 1, error_message = 'kept'");
  addFolder(pid, "A", "created");
  ASSERT_TRUE(svc.ResetTransfer(none, pid));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status = 'seen' AND hash_ok IS NULL AND error_message = 'kept'"), 2);
  EXPECT_EQ(folderStatus(pid, "A"), "created");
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
  EXPECT_EQ(count("SELECT COUNT(*) FROM files") + count("SELECT COUNT(*) FROM folders") +
                count("SELECT COUNT(*) FROM local_roots"),
            3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM provider"), 2);
  EXPECT_TRUE(cap.contains("[WipeCatalogue] wiping provider_id=1"));
  EXPECT_TRUE(cap.contains("[WipeCatalogue] done"));
}

TEST_F(StatusTest, WipeStopsAtTheFirstFailure) {
  addFile(pid, "A", "1");
  addFolder(pid, "A");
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
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT size FROM files WHERE name = 'sent.txt'"), 1);
}

TEST_F(StatusTest, StartSyncWritesNothingWhenAnyPartFails) {
  auto p = *repo.ProviderByID(none, pid);
  ListingFn broken = [](const Cancel&, std::string_view) -> Result<Listing> { return fail("source unreachable"); };
  EXPECT_EQ(svc.StartSync(none, p, broken).error().message(), "source unreachable");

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
  EXPECT_EQ(p.LastCursor, "");
  EXPECT_EQ(repo.ProviderByID(none, pid)->LastCursor, "");
}

}  // namespace
}  // namespace ozmir::status

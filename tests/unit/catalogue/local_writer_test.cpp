/*
 * Checks the bulk writer that the repo hands out for local listings. A writer holds the connection
 * from the start; WriteBatch adds rows, Commit or Rollback closes the writer, and CommitAndBegin
 * saves what was written so far and goes on with a new transaction. Once closed, Commit and
 * Rollback succeed without effect, but CommitAndBegin fails. A writer destroyed while open rolls
 * back.
 */
#include "catalogue/local_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "catalogue_fixture.h"

namespace ozmir::catalogue {
namespace {

struct LocalWriterTest : ::testing::Test, test::Catalogue {
  int64_t pid = addProvider("Local Computer", "local", "");
  // The path doubles as the remote id.
  Folder folder(const std::string& path) { return Folder{0, pid, path, "", path, {}, {}}; }
  File file(const std::string& folder, const std::string& name) {
    File f;
    f.ProviderID = pid;
    f.FolderRemote = folder;
    f.Name = name;
    f.Size = 5;
    return f;
  }
};

TEST_F(LocalWriterTest, CommitWritesFoldersAndFilesAndReplacesFolders) {
  // The row carries a finished status and an error, so the checks below show that the writer
  // resets both. The provider is the first one in a new database, hence id 1.
  exec("INSERT INTO folders (provider_id, remote_id, path, status, error_message) "
       "VALUES (1, 'Docs', 'Docs', 'created', 'x')");
  auto w = repo.BeginLocalCatalogueWriter(Cancel::none());
  ASSERT_TRUE(w);
  std::vector<Folder> folders{folder("Docs"), folder("Docs/2020")};
  std::vector<File> files{file("Docs", "a.txt"), file("Docs/2020", "b.txt")};
  ASSERT_TRUE(w->WriteBatch(folders, files));
  ASSERT_TRUE(w->Commit());
  EXPECT_TRUE(w->Commit());
  EXPECT_TRUE(w->Rollback());
  EXPECT_EQ(folderStatus(pid, "Docs"), "pending");
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE error_message IS NULL"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status = 'seen'"), 2);
}

TEST_F(LocalWriterTest, DuplicateFileFailsAndRollbackKeepsNothing) {
  // This row collides with a.txt in the batch; files, unlike folders, are not replaced.
  addFile(pid, "Docs", "a.txt", "copied");
  auto w = repo.BeginLocalCatalogueWriter(Cancel::none());
  ASSERT_TRUE(w);
  std::vector<Folder> folders{folder("Docs")};
  std::vector<File> files{file("Docs", "new.txt"), file("Docs", "a.txt")};
  auto st = w->WriteBatch(folders, files);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::Uniqueness));
  ASSERT_TRUE(w->Rollback());
  EXPECT_TRUE(w->Commit());  // closed: does nothing
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
  EXPECT_EQ(fileStatus(pid, "Docs", "a.txt"), "copied");
}

// A reader that waits for the connection during a long bulk write gets it
// at the writer's next CommitAndBegin, not only at the end; what was written
// after that is still undone by a rollback.
TEST_F(LocalWriterTest, CommitAndBeginLetsAWaitingReaderIn) {
  auto w = repo.BeginLocalCatalogueWriter(Cancel::none());
  ASSERT_TRUE(w);
  std::vector<Folder> folders{folder("Docs")};
  std::vector<File> first{file("Docs", "a.txt")}, second{file("Docs", "b.txt")};
  ASSERT_TRUE(w->WriteBatch(folders, first));
  std::atomic<int64_t> seen{-1};
  std::atomic<bool> published{false}, publishedBeforeRead{false};
  std::thread reader([&] {
    seen = count("SELECT COUNT(*) FROM files");
    publishedBeforeRead = published.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader is waiting by now
  // The callback has to run after the commit and before the waiting reader gets the connection,
  // which publishedBeforeRead checks.
  ASSERT_TRUE(w->CommitAndBegin([&] { published = true; }));
  ASSERT_TRUE(w->WriteBatch({}, second));
  ASSERT_TRUE(w->Commit());
  reader.join();
  // 1 means the reader saw a.txt but not b.txt, so it was let in between the two batches.
  EXPECT_EQ(seen, 1);
  // What the writer publishes after a commit is never behind the catalogue.
  EXPECT_TRUE(publishedBeforeRead);
  EXPECT_FALSE(w->CommitAndBegin());  // closed

  auto again = repo.BeginLocalCatalogueWriter(Cancel::none());
  ASSERT_TRUE(again);
  std::vector<File> third{file("Docs", "c.txt")}, fourth{file("Docs", "d.txt")};
  ASSERT_TRUE(again->WriteBatch({}, third));
  ASSERT_TRUE(again->CommitAndBegin());
  ASSERT_TRUE(again->WriteBatch({}, fourth));
  ASSERT_TRUE(again->Rollback());
  // a.txt and b.txt from the first writer and c.txt, saved by CommitAndBegin, remain; d.txt is
  // undone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 3);
}

TEST_F(LocalWriterTest, WriterLeftOpenRollsBackWhenDestroyed) {
  {
    auto w = repo.BeginLocalCatalogueWriter(Cancel::none());
    ASSERT_TRUE(w);
    std::vector<File> files{file("Docs", "a.txt")};
    ASSERT_TRUE(w->WriteBatch({}, files));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);  // and the connection is free again
}

}  // namespace
}  // namespace ozmir::catalogue

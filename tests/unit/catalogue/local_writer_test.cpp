#include "catalogue/local_writer.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"

namespace ozmir::catalogue {
namespace {

struct LocalWriterTest : ::testing::Test, test::Catalogue {
  int64_t pid = addProvider("Local Computer", "local", "");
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

// Import passes on a real catalogue file.
#include <gtest/gtest.h>

#include "catalogue/item_status.h"
#include "catalogue_fixture.h"

namespace ozmir::catalogue {
namespace {

struct PassesTest : ::testing::Test, test::Catalogue {
  const Cancel none = Cancel::none();
  int64_t pid = addProvider("Local Computer", "local");

  File file(const std::string& folder, const std::string& name, int64_t size, Time t = Time::fromUnix(1'700'000'000)) {
    return File{.ProviderID = pid, .FolderRemote = folder, .Name = name, .Size = size, .CreatedTime = t, .ModifiedTime = t};
  }
  std::string statusOf(const std::string& name) {
    auto s = db->queryRow<std::string>("SELECT status FROM files WHERE name = ?", name);
    return s ? *s : "(none)";
  }
};

TEST_F(PassesTest, ChangesAreWrittenAndRecordedInOneGo) {
  exec("INSERT INTO folders (provider_id, remote_id, path, status) VALUES (1, 'R', 'R', 'created'), "
       "(1, 'R/old', 'R/old', 'created')");
  exec("INSERT INTO files (provider_id, folder_remote, name, size, status) VALUES (1, 'R', 'same', 1, 'copied'), "
       "(1, 'R', 'edit', 1, 'copied'), (1, 'R', 'bad', 1, 'failed'), (1, 'R/old', 'gone', 1, 'copied')");
  ASSERT_EQ(pid, 1);
  SourceChanges c;
  c.addedFolders.push_back(Folder{.ProviderID = pid, .RemoteID = "R/new", .ParentRemote = "R", .Path = "R/new"});
  c.addedFiles.push_back(file("R/new", "fresh", 3));
  c.changedFiles.push_back(file("R", "edit", 5));
  c.retriedFiles.push_back(file("R", "bad", 1));
  c.removedFiles.emplace_back("R/old", "gone");
  c.removedFolders.push_back("R/old");
  auto pass = repo.BeginPass(none, pid, kPassIncremental);
  ASSERT_TRUE(pass);
  ASSERT_TRUE(repo.ApplyPassChanges(none, *pass, pid, c));

  EXPECT_EQ(statusOf("same"), "copied");
  EXPECT_EQ(statusOf("edit"), "seen");
  EXPECT_EQ(statusOf("bad"), "seen");
  EXPECT_EQ(statusOf("fresh"), "seen");
  EXPECT_EQ(statusOf("gone"), "(none)");
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT size FROM files WHERE name = 'edit'"), 5);
  EXPECT_EQ(*db->queryRow<std::string>("SELECT status FROM folders WHERE path = 'R/new'"), "pending");
  EXPECT_EQ(*repo.CountLeftToCopy(none, pid), 4);

  auto last = repo.LastPass(none, pid);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Kind, kPassIncremental);
  EXPECT_FALSE(last->FinishedAt);
  EXPECT_EQ(std::tuple(last->Added, last->Changed, last->Retried, last->Removed), std::tuple(1, 1, 1, 1));

  std::map<std::string, std::string> seen;
  auto changes = repo.PassChanges(none, *pass);
  ASSERT_TRUE(changes) << changes.error().message();
  for (const auto& r : *changes) seen[r.change.type + " " + r.change.path] = r.change.change + "/" + r.status;
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"file R/new/fresh", "added/seen"},
                                                      {"file R/edit", "changed/seen"},
                                                      {"file R/bad", "retried/seen"},
                                                      {"file R/old/gone", "removed/"},
                                                      {"folder R/new", "added/pending"},
                                                      {"folder R/old", "removed/"}}));

  ASSERT_TRUE(repo.FinishPass(none, *pass, 0, true));
  EXPECT_TRUE(repo.LastPass(none, pid)->Complete);
  EXPECT_TRUE(repo.LastPass(none, pid)->FinishedAt);
}

TEST_F(PassesTest, AProviderWithoutPassesHasNoLastPass) {
  auto last = repo.LastPass(none, pid);
  ASSERT_FALSE(last);
  EXPECT_TRUE(last.error().is(ErrorKind::NoRows));
}

}  // namespace
}  // namespace ozmir::catalogue

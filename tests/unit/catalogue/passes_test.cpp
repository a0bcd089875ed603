// Import passes on a real catalogue file.
#include <gtest/gtest.h>

#include <map>

#include "catalogue/item_status.h"
#include "catalogue_fixture.h"

namespace ozmir::catalogue {
namespace {

// Base for pass tests with a local provider. Its own test fills in the changes by hand; the cloud
// tests derived from it let the repo work them out from a staged listing.
struct PassesTest : ::testing::Test, test::Catalogue {
  const Cancel none = Cancel::none();
  int64_t pid = addProvider("Local Computer", "local");

  File file(const std::string& folder, const std::string& name, int64_t size, Time t = Time::fromUnix(1'700'000'000)) {
    return File{.ProviderID = pid, .FolderRemote = folder, .Name = name, .Size = size, .CreatedTime = t, .ModifiedTime = t};
  }
  // Looks a file up by name alone, so names have to be unique within a test. A deleted row reads
  // as (none), which is how removals are checked.
  std::string statusOf(const std::string& name) {
    auto s = db->queryRow<std::string>("SELECT status FROM files WHERE name = ?", name);
    return s ? *s : "(none)";
  }
};

TEST_F(PassesTest, ChangesAreWrittenAndRecordedInOneGo) {
  // These statements write provider id 1 literally; the assertion on pid further down guards that.
  exec("INSERT INTO folders (provider_id, remote_id, path, status) VALUES (1, 'R', 'R', 'created'), "
       "(1, 'R/old', 'R/old', 'created')");
  exec("INSERT INTO files (provider_id, folder_remote, name, size, status) VALUES (1, 'R', 'same', 1, 'copied'), "
       "(1, 'R', 'edit', 1, 'copied'), (1, 'R', 'bad', 1, 'failed'), (1, 'R/old', 'gone', 1, 'copied')");
  ASSERT_EQ(pid, 1);
  // One change of each kind is listed by hand. The file named same appears nowhere, so it must
  // keep its status.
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
  // Changed and retried files go back to seen, from copied as well as from failed, so they count
  // as left to copy again.
  EXPECT_EQ(statusOf("edit"), "seen");
  EXPECT_EQ(statusOf("bad"), "seen");
  EXPECT_EQ(statusOf("fresh"), "seen");
  EXPECT_EQ(statusOf("gone"), "(none)");
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT size FROM files WHERE name = 'edit'"), 5);
  EXPECT_EQ(*db->queryRow<std::string>("SELECT status FROM folders WHERE path = 'R/new'"), "pending");
  // The four are edit, bad and fresh plus the pending folder R/new.
  EXPECT_EQ(*repo.CountLeftToCopy(none, pid), 4);

  auto last = repo.LastPass(none, pid);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Kind, kPassIncremental);
  EXPECT_FALSE(last->FinishedAt);
  // The counters cover files only: the added and the removed folder are recorded below but not
  // counted here.
  EXPECT_EQ(std::tuple(last->Added, last->Changed, last->Retried, last->Removed), std::tuple(1, 1, 1, 1));

  std::map<std::string, std::string> seen;
  auto changes = repo.PassChanges(none, *pass);
  ASSERT_TRUE(changes) << changes.error().message();
  // A removed item has no row left to take a status from, so nothing follows the slash.
  for (const auto& r : *changes) seen[r.change.type + " " + r.change.path] = r.change.change + "/" + r.status;
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"file R/new/fresh", "added/seen"},
                                                      {"file R/edit", "changed/seen"},
                                                      {"file R/bad", "retried/seen"},
                                                      {"file R/old/gone", "removed/"},
                                                      {"folder R/new", "added/pending"},
                                                      {"folder R/old", "removed/"}}));

  // Applying the changes leaves the pass open; FinishPass is what sets FinishedAt and, here,
  // Complete.
  ASSERT_TRUE(repo.FinishPass(none, *pass, 0, true));
  EXPECT_TRUE(repo.LastPass(none, pid)->Complete);
  EXPECT_TRUE(repo.LastPass(none, pid)->FinishedAt);
}

// A cloud selection listed twice: the second listing is staged and compared
// with what the first left in the catalogue, inside the chosen folder only.
struct StagedPassTest : PassesTest {
  // The second provider in a new database gets id 2, which the SQL in firstImport relies on.
  int64_t cloud = addProvider("Dropbox", "dropbox");
  // later is 86400 seconds, one day, after first, so a file can differ by its time alone.
  Time first = Time::fromUnix(1'700'000'000), later = Time::fromUnix(1'700'086'400);

  // The parent is the path up to its last slash: Equipe/A gives Equipe.
  Folder folder(const std::string& id, const std::string& path) {
    return Folder{.ProviderID = cloud, .RemoteID = id, .ParentRemote = path.substr(0, path.rfind('/')), .Path = path,
                  .CreatedTime = first, .ModifiedTime = first};
  }
  File cfile(const std::string& folder, const std::string& name, int64_t size, Time t) {
    return File{.ProviderID = cloud, .FolderRemote = folder, .Name = name, .Size = size, .CreatedTime = t,
                .ModifiedTime = t};
  }
  // Runs a whole listing: stage it, apply it in one transaction, commit, end the staging. With
  // asPass the rows are compared with the catalogue under Equipe and recorded as a pass, otherwise
  // they are merged. A failed step returns early, before EndStaging, so the caller then has to end
  // the staging itself.
  Status write(const std::vector<Folder>& folders, const std::vector<File>& files, bool asPass,
               int64_t extraFiles = 0) {
    OZ_CHECK(repo.BeginStaging(none));
    OZ_CHECK(repo.StageChunk(none, folders, files));
    auto tx = OZ_TRY(repo.BeginTx(none));
    // The repo is told how many rows to expect; extraFiles makes that number disagree with what
    // was staged.
    const auto nFolders = static_cast<int64_t>(folders.size()), nFiles = static_cast<int64_t>(files.size()) + extraFiles;
    if (asPass) OZ_CHECK(repo.ApplyStagedPassTx(tx, cloud, {"Equipe"}, nFolders, nFiles));
    else OZ_CHECK(repo.MergeStagedTx(tx, nFolders, nFiles));
    OZ_CHECK(tx.commit());
    repo.EndStaging();
    return {};
  }
  // Builds the state a first import leaves: bad has failed, waiting is still seen, and the other
  // files and the folders are done. It merges without recording a pass.
  void firstImport() {
    ASSERT_TRUE(write({folder("A", "Equipe/A"), folder("O", "Equipe/Old"), folder("X", "Equipe/Ren"),
                       folder("K", "Autre/K")},
                      {cfile("Equipe", "same", 1, first), cfile("Equipe", "edit", 1, first),
                       cfile("Equipe", "touch", 1, first), cfile("Equipe", "bad", 1, first),
                       cfile("Equipe/Old", "gone", 1, first), cfile("Equipe/A", "waiting", 1, first),
                       cfile("Autre/K", "keep", 1, first)},
                      false));
    exec("UPDATE files SET status = 'copied' WHERE provider_id = 2 AND name NOT IN ('bad', 'waiting')");
    exec("UPDATE files SET status = 'failed' WHERE name = 'bad'");
    exec("UPDATE folders SET status = 'created' WHERE provider_id = 2");
  }
  // Against the first listing, A is unchanged, N is new, O is missing, and X keeps its id but
  // moves from Equipe/Ren to Equipe/Ren2.
  const std::vector<Folder> secondFolders = {folder("A", "Equipe/A"), folder("N", "Equipe/New"),
                                             folder("X", "Equipe/Ren2")};
  // Here edit has a new size, touch only a new time, bad is identical but had failed, waiting is
  // identical and not yet sent, fresh is new and gone is missing.
  const std::vector<File> secondFiles = {cfile("Equipe", "same", 1, first),       cfile("Equipe", "edit", 5, first),
                                         cfile("Equipe", "touch", 1, later),      cfile("Equipe", "bad", 1, first),
                                         cfile("Equipe/A", "waiting", 1, first), cfile("Equipe/New", "fresh", 3, later)};
};

TEST_F(StagedPassTest, AListingComparedWithTheCatalogueInsideTheChosenFolder) {
  ASSERT_EQ(cloud, 2);
  firstImport();
  ASSERT_TRUE(write(secondFolders, secondFiles, true));

  auto pass = repo.LastPass(none, cloud);
  ASSERT_TRUE(pass) << pass.error().message();
  EXPECT_EQ(pass->Kind, kPassIncremental);
  EXPECT_EQ(std::tuple(pass->Added, pass->Changed, pass->Retried, pass->Removed), std::tuple(1, 2, 1, 1));
  auto changes = repo.PassChanges(none, pass->ID);
  ASSERT_TRUE(changes) << changes.error().message();
  std::map<std::string, std::string> seen;
  for (const auto& r : *changes)
    seen[r.change.type + " " + r.change.path] = r.change.change + "/" + r.status;
  // A renamed folder shows up as its new path added and its old path removed, though the catalogue
  // keeps a single row for it.
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"file Equipe/New/fresh", "added/seen"},
                                                      {"file Equipe/edit", "changed/seen"},
                                                      {"file Equipe/touch", "changed/seen"},
                                                      {"file Equipe/bad", "retried/seen"},
                                                      {"file Equipe/Old/gone", "removed/"},
                                                      {"folder Equipe/New", "added/pending"},
                                                      {"folder Equipe/Ren2", "added/pending"},
                                                      {"folder Equipe/Old", "removed/"},
                                                      {"folder Equipe/Ren", "removed/"}}));
  // What did not change keeps its status; outside the chosen folder nothing moves.
  EXPECT_EQ(fileStatus(cloud, "Equipe", "same"), "copied");
  // An unchanged file that was not sent yet is not part of the pass, but it is still left to copy.
  EXPECT_EQ(fileStatus(cloud, "Equipe/A", "waiting"), "seen");
  EXPECT_EQ(fileStatus(cloud, "Autre/K", "keep"), "copied");
  EXPECT_EQ(folderStatus(cloud, "Autre/K"), "created");
  EXPECT_EQ(folderStatus(cloud, "Equipe/A"), "created");
  EXPECT_EQ(count("SELECT size FROM files WHERE name = 'edit'"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE path LIKE 'Equipe/Ren%'"), 1);
  // The files are edit, touch, bad, fresh and waiting; the folders are New and Ren2.
  EXPECT_EQ(*repo.CountLeftToCopy(none, cloud), 7);  // 5 files, 2 folders

  // Once sent, the report says what each brought path was, and lists the removed.
  exec("UPDATE files SET status = 'copied' WHERE provider_id = 2");
  exec("UPDATE folders SET status = 'created' WHERE provider_id = 2");
  // A path the pass brought reports its kind of change in place of its status; waiting was not
  // brought by it and so reads copied.
  std::map<std::string, std::string> report;
  ASSERT_TRUE(repo.ForEachExportRow(cloud, [&](const ExportRow& r) -> Status {
    report[r.type + " " + r.path] = r.status;
    return {};
  }));
  EXPECT_EQ(report, (std::map<std::string, std::string>{{"file Autre/K/keep", "copied"},
                                                        {"file Equipe/A/waiting", "copied"},
                                                        {"file Equipe/New/fresh", "added"},
                                                        {"file Equipe/Old/gone", "removed"},
                                                        {"file Equipe/bad", "retried"},
                                                        {"file Equipe/edit", "changed"},
                                                        {"file Equipe/same", "copied"},
                                                        {"file Equipe/touch", "changed"},
                                                        {"folder Autre/K", "created"},
                                                        {"folder Equipe/A", "created"},
                                                        {"folder Equipe/New", "added"},
                                                        {"folder Equipe/Old", "removed"},
                                                        {"folder Equipe/Ren", "removed"},
                                                        {"folder Equipe/Ren2", "added"}}));
}

TEST_F(StagedPassTest, AListingThatDoesNotAddUpWritesNothing) {
  firstImport();
  // Packs both counts into one number: 7 files and 4 folders give 7004, so a change in either
  // shows.
  const auto before = count("SELECT COUNT(*) FROM files") * 1000 + count("SELECT COUNT(*) FROM folders");
  // Six files are staged but seven announced, so the repo must refuse the pass as a whole.
  auto st = write(secondFolders, secondFiles, true, /*extraFiles=*/1);
  ASSERT_FALSE(st);
  // write returned early on the error and left the staging open.
  repo.EndStaging();
  EXPECT_TRUE(repo.LastPass(none, cloud).error().is(ErrorKind::NoRows));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files") * 1000 + count("SELECT COUNT(*) FROM folders"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pass_changes"), 0);
  EXPECT_EQ(fileStatus(cloud, "Equipe", "bad"), "failed");
}

TEST_F(PassesTest, AProviderWithoutPassesHasNoLastPass) {
  auto last = repo.LastPass(none, pid);
  ASSERT_FALSE(last);
  EXPECT_TRUE(last.error().is(ErrorKind::NoRows));
}

}  // namespace
}  // namespace ozmir::catalogue

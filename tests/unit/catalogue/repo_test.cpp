/*
 * Runs the repo against a real catalogue file. A test seeds rows through the repo or by plain SQL,
 * calls the method under test, and reads the result back through the repo or through db, which
 * share one handle. The cases cover provider and config records, the choice of a provider to reuse
 * or resume, folder and file listings, local roots, and direct SQL calls. A staged listing follows
 * a fixed path: BeginStaging, StageChunk, MergeStagedTx in a transaction, commit, then EndStaging.
 */
#include "catalogue/repo.h"

#include <fmt/chrono.h>
#include <gtest/gtest.h>

#include <ctime>

#include "catalogue_fixture.h"
#include "core/logger.h"

namespace ozmir::catalogue {
namespace {

using namespace std::chrono_literals;

struct RepoTest : ::testing::Test, test::Catalogue {
  const Cancel none = Cancel::none();
};

Provider provider(const std::string& name, const std::string& kind, const std::string& token, Time expires = {}) {
  Provider p;
  p.Name = name;
  p.Kind = kind;
  p.AccessToken = token;
  p.TokenExpires = expires;
  return p;
}

TEST_F(RepoTest, UpsertProviderKeepsIdCreationAndLastUse) {
  auto id = repo.UpsertProvider(none, provider("Google Drive", "gdrive", "t1"));
  ASSERT_TRUE(id);
  exec("UPDATE provider SET created_at = '2024-01-01 00:00:00', last_used_at = '2024-02-01 00:00:00'");
  // The same name with another kind and token: the row is found by name, so its id stays while
  // kind and token change.
  Provider p = provider("Google Drive", "onedrive", "t2");
  p.TokenIssuedAt = Time::fromUnix(1700000000, 250000000);
  auto again = repo.UpsertProvider(none, p);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM provider"), 1);
  auto row = db->queryRow<std::string, std::string, std::string, std::string>(
      "SELECT kind, access_token, created_at, last_used_at FROM provider");
  EXPECT_EQ(*row, std::make_tuple(std::string("onedrive"), std::string("t2"), std::string("2024-01-01 00:00:00"),
                                  std::string("2024-02-01 00:00:00")));
  auto read = repo.ProviderByID(none, *id);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->TokenIssuedAt, p.TokenIssuedAt);
  EXPECT_TRUE(read->TokenExpires.isZero());
  // A time that was not set is stored as this text, not as NULL, and reads back as zero.
  EXPECT_EQ(*db->queryRow<std::string>("SELECT token_expires FROM provider"), "0001-01-01 00:00:00 +0000 UTC");
}

TEST_F(RepoTest, UpsertProviderFailureIsLoggedAndReturned) {
  // The trigger makes each insert fail with a known message, which must reach both the caller and
  // the log.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON provider BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  log::Capture cap;
  auto id = repo.UpsertProvider(none, provider("Box", "box", ""));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message(), "refused");
  EXPECT_TRUE(cap.contains("[ERROR] [sqlite] UpsertProvider failed: refused"));
}

TEST_F(RepoTest, ProviderLookups) {
  // Two providers share a kind and neither was used yet; the lookup then settles on the one added
  // first.
  int64_t first = addProvider("OneDrive", "onedrive");
  addProvider("OneDrive (work)", "onedrive");
  auto byKind = repo.ProviderByKind(none, "onedrive");
  ASSERT_TRUE(byKind);
  EXPECT_EQ(byKind->ID, first);
  EXPECT_EQ(byKind->Name, "OneDrive");
  EXPECT_FALSE(byKind->LastUsedAt);

  auto missing = repo.ProviderByKind(none, "box");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorKind::NoRows));

  exec("UPDATE provider SET base_url = NULL");
  EXPECT_FALSE(repo.ProviderByID(none, first));  // a NULL text column fails the read

  // A timeout in the past makes the token expired before the call. The row still has its NULL
  // column, so the error kind shows that the token was what stopped the read.
  Cancel cancelled = Cancel::none().withTimeout(-1s);
  auto late = repo.ProviderByID(cancelled, first);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(ErrorKind::Timeout));
}

// The stored text of `t` as a clock 14 hours ahead of UTC would write it.
std::string farEastText(Time t) {
  // Shifting by 50400 seconds and formatting as UTC gives the wall clock of that zone: 12:00 UTC
  // becomes 02:00 on the next day, marked +1400.
  std::time_t shifted = static_cast<std::time_t>(t.unixSeconds + 14 * 3600);
  std::tm tm = fmt::gmtime(shifted);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +1400 LINT", &tm);
  return buf;
}

TEST_F(RepoTest, MostRecentFreshProvider) {
  const Time now = Time::now();
  ASSERT_TRUE(repo.UpsertProvider(none, provider("A no token", "gdrive", "", now.plus(24h))));
  ASSERT_TRUE(repo.UpsertProvider(none, provider("B expired", "box", "t", now.plus(-1h))));
  // 30 seconds are left, less than the 60 second margin asked for below, so this one counts as
  // expired.
  ASSERT_TRUE(repo.UpsertProvider(none, provider("C inside margin", "dropbox", "t", now.plus(30s))));
  ASSERT_TRUE(repo.UpsertProvider(none, provider("D fresh", "onedrive", "t", now.plus(2h))));
  ASSERT_TRUE(repo.UpsertProvider(none, provider("E fresh older", "sharepoint", "t", now.plus(2h))));
  ASSERT_TRUE(repo.UpsertProvider(none, provider("F expired far east", "local", "t")));
  // The ids 1 to 6 become the days of the month, so D gets 2024-01-04. Then E is moved behind D
  // and F ahead of the others, which leaves only its expiry to rule F out.
  exec("UPDATE provider SET last_used_at = '2024-01-0' || id || ' 00:00:00'");
  exec("UPDATE provider SET last_used_at = '2023-01-01 00:00:00' WHERE name = 'E fresh older'");
  exec("UPDATE provider SET last_used_at = '2025-01-01 00:00:00' WHERE name = 'F expired far east'");
  // It expired 30 minutes ago, but its wall clock reads 13.5 hours ahead of UTC now, so comparing
  // the stored text instead of the instant would take it for fresh.
  ASSERT_TRUE(db->exec("UPDATE provider SET token_expires = ? WHERE name = 'F expired far east'",
                       farEastText(now.plus(-30min))));

  auto fresh = repo.MostRecentFreshProvider(none, 60s);
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(fresh->Name, "D fresh");
  ASSERT_TRUE(fresh->LastUsedAt);

  exec("UPDATE provider SET access_token = '' WHERE name LIKE 'D%' OR name LIKE 'E%'");
  auto none2 = repo.MostRecentFreshProvider(none, 60s);
  ASSERT_FALSE(none2);
  EXPECT_TRUE(none2.error().is(ErrorKind::NoRows));
}

TEST_F(RepoTest, MostRecentResumableProvider) {
  int64_t done = addProvider("Done", "box");
  int64_t files = addProvider("Seen files", "gdrive");
  int64_t folders = addProvider("Pending folders", "dropbox");
  int64_t noToken = addProvider("No token", "local", "");
  // Done has nothing left and No token is passed over, though both carry the later date. Between
  // the other two the later use wins, and a pending folder counts as work just as a seen file
  // does.
  addFile(done, "A", "a", "copied");
  addFile(files, "A", "a", "seen");
  addFolder(folders, "A", "pending");
  addFile(noToken, "A", "a", "seen");
  ASSERT_TRUE(db->exec("UPDATE provider SET last_used_at = '2024-01-01 00:00:00' WHERE id = ?", files));
  ASSERT_TRUE(db->exec("UPDATE provider SET last_used_at = '2024-06-01 00:00:00' WHERE id IN (?, ?, ?)", done, folders,
                       noToken));
  auto p = repo.MostRecentResumableProvider(none);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->ID, folders);

  ASSERT_TRUE(repo.TouchProviderLastUsed(none, files));
  EXPECT_EQ(repo.MostRecentResumableProvider(none)->ID, files);
  auto touched = db->queryRow<Time>("SELECT last_used_at FROM provider WHERE id = ?", files);
  ASSERT_TRUE(touched);
  EXPECT_LT(std::abs(touched->unixSeconds - Time::now().unixSeconds), 60);
}

TEST_F(RepoTest, Configs) {
  EXPECT_TRUE(repo.FirstConfig(none).error().is(ErrorKind::NoRows));
  exec("INSERT INTO config (id, account_label, access_token, refresh_token, token_issued_at, token_expires) VALUES "
       "(3, 'old.example', '', '', '', ''), (7, 'new.example', 'a', 'r', '', '')");
  // The id 0 is not used to find the row: the label matches row 7, which is updated in place.
  Config c{0, "new.example", "a2", "r2", Time::fromUnix(1700000000), Time::fromUnix(1700003600)};
  ASSERT_TRUE(repo.UpsertConfig(none, c));
  auto first = repo.FirstConfig(none);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->ID, 7);
  EXPECT_EQ(first->AccessToken, "a2");
  EXPECT_EQ(first->TokenExpires, c.TokenExpires);
  ASSERT_TRUE(repo.DeleteOldConfigs(none));
  // group_concat puts the remaining ids in one value: row 7 alone reads as 7, while two rows would
  // give a list.
  EXPECT_EQ(count("SELECT group_concat(id) FROM config"), 7);
}

// A listing written row by row and one staged then merged follow the same
// rules: transfer results survive, a later entry of the same item wins.
TEST_F(RepoTest, ListingUpsertsKeepTransferResults) {
  for (bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "staged" : "row by row");
    exec("DELETE FROM folders; DELETE FROM files; DELETE FROM provider");
    int64_t pid = addProvider();
    exec("INSERT INTO folders (provider_id, remote_id, path, status, error_message) "
         "VALUES (" + std::to_string(pid) + ", 'r1', 'Old', 'created', 'kept')");
    addFile(pid, "A", "copied.txt", "copied", 10);
    addFile(pid, "A", "seen.txt", "seen", 10);

    // Two entries for r1: New comes later and must win over Interim. In the staged round they also
    // arrive in separate chunks.
    std::vector<Folder> folders{Folder{0, pid, "r1", "", "Interim", {}, {}}, Folder{0, pid, "r1", "", "New", {}, {}}};
    std::vector<File> files;
    File f;
    f.ProviderID = pid;
    f.FolderRemote = "A";
    f.Size = 99;
    for (const char* name : {"copied.txt", "seen.txt", "new.txt"}) {
      f.Name = name;
      files.push_back(f);
    }
    if (staged) {
      ASSERT_TRUE(repo.BeginStaging(none));
      ASSERT_TRUE(repo.StageChunk(none, {folders[0]}, {}));
      ASSERT_TRUE(repo.StageChunk(none, {folders[1]}, files));
    }
    auto tx = repo.BeginTx(none);
    ASSERT_TRUE(tx);
    if (staged) {
      // The counts are of staged entries, not of distinct items: both entries for r1 count, which
      // makes 2 folders.
      ASSERT_TRUE(repo.MergeStagedTx(*tx, 2, 3));
    } else {
      for (const auto& d : folders) ASSERT_TRUE(repo.UpsertFolderTx(*tx, d));
      for (const auto& file : files) ASSERT_TRUE(repo.InsertFileSeenTx(*tx, file));
    }
    ASSERT_TRUE(tx->commit());
    if (staged) repo.EndStaging();

    auto folder = db->queryRow<std::string, std::string, std::string>(
        "SELECT path, status, error_message FROM folders WHERE remote_id = 'r1'");
    EXPECT_EQ(*folder, std::make_tuple(std::string("New"), std::string("created"), std::string("kept")));
    auto sizes = [&](const char* name) {
      return *db->queryRow<std::string, int64_t>("SELECT status, size FROM files WHERE name = ?", name);
    };
    EXPECT_EQ(sizes("copied.txt"), std::make_tuple(std::string("copied"), int64_t{10}));
    EXPECT_EQ(sizes("seen.txt"), std::make_tuple(std::string("seen"), int64_t{99}));
    EXPECT_EQ(sizes("new.txt"), std::make_tuple(std::string("seen"), int64_t{99}));
  }
}

// A staging that lost rows, or its tables, is never merged as a smaller
// listing.
TEST_F(RepoTest, AStagingThatDoesNotHoldTheListingIsNotMerged) {
  int64_t pid = addProvider();
  File f;
  f.ProviderID = pid;
  f.FolderRemote = "A";
  f.Name = "a.txt";
  ASSERT_TRUE(repo.BeginStaging(none));
  ASSERT_TRUE(repo.StageChunk(none, {}, {f}));
  // In the first round 2 files are announced but 1 was staged. In the second the number is right,
  // but the staging was ended before the merge.
  for (int64_t files : {int64_t{2}, int64_t{1}}) {
    if (files == 1) repo.EndStaging();  // the tables are gone
    auto tx = repo.BeginTx(none);
    ASSERT_TRUE(tx);
    EXPECT_FALSE(repo.MergeStagedTx(*tx, 0, files)) << files;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
}

TEST(TopMostFolders, KeepsOnlyFoldersOutsideKeptOnes) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"A/B", "B", "A", "A/B/C"}, {"A", "B"}},
      {{"A", "A B", "A/C"}, {"A", "A B"}},
      {{"A", "A-B", "A.B", "A-B/x", "A/y"}, {"A", "A-B", "A.B"}},
      {{"A/B", "A/B", "A/C"}, {"A/B", "A/C"}},
      {{"Z", "A/B/C"}, {"A/B/C", "Z"}},
      {{}, {}},
  };
  // A folder is dropped only if it starts with a kept one followed by a slash, so A-B stays beside
  // A. Space, dash and dot sort before the slash, so in plain order A-B and A.B stand between A
  // and A/y; a check against the last kept folder alone would miss that A/y is inside A. The
  // result is sorted and free of duplicates.
  for (const auto& c : cases) EXPECT_EQ(topMostFolders(c.in), c.out);
}

TEST_F(RepoTest, RootsWithSeenStatusIgnoresSentFiles) {
  int64_t pid = addProvider();
  addFile(pid, "A", "1");
  addFile(pid, "A/B", "2");
  addFile(pid, "B/C", "3");
  // The names 0 and 00 sort ahead of A, so they would lead the result if sent files or another
  // provider's files were let in.
  addFile(pid, "0", "4", "copied");
  addFile(addProvider("Other", "box"), "00", "5");
  auto roots = repo.RootsWithSeenStatus(none, pid);
  ASSERT_TRUE(roots);
  // A/B is folded into A, while B/C stays because no file sits in B itself.
  EXPECT_EQ(*roots, (std::vector<std::string>{"A", "B/C"}));
}

TEST_F(RepoTest, LocalRoots) {
  int64_t pid = addProvider("Local Computer", "local", "");
  ASSERT_TRUE(repo.UpsertLocalRoot(none, pid, "Photos", "file:///old"));
  ASSERT_TRUE(repo.UpsertLocalRoot(none, pid, "Docs", "file:///home/u/Docs"));
  // The same root name again replaces the URI, so there are two roots, listed by name and not in
  // the order they were added.
  ASSERT_TRUE(repo.UpsertLocalRoot(none, pid, "Photos", "file:///home/u/Photos"));
  auto roots = repo.ListLocalRoots(none, pid);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  EXPECT_EQ((*roots)[0].RootName, "Docs");
  EXPECT_EQ((*roots)[1].RootURI, "file:///home/u/Photos");
  EXPECT_TRUE(repo.ListLocalRoots(none, pid + 1)->empty());
}

TEST_F(RepoTest, PassThrough) {
  int64_t pid = addProvider();
  auto r = repo.Exec(none, "UPDATE provider SET base_url = ? WHERE id = ?", "https://x", pid);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rowsAffected, 1);
  EXPECT_EQ(*repo.QueryRowContext<std::string>(none, "SELECT base_url FROM provider WHERE id = ?", pid), "https://x");
  EXPECT_TRUE(repo.QueryRowContext<int64_t>(none, "SELECT id FROM provider WHERE id = ?", pid + 1)
                  .error()
                  .is(ErrorKind::NoRows));
  // The open result set keeps the connection, so this query comes last; a further call on db from
  // this thread would fail while it is open.
  auto rows = repo.QueryContext(none, "SELECT name FROM provider");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(*rows->row().get<std::string>(0), "Google Drive");
}

}  // namespace
}  // namespace ozmir::catalogue

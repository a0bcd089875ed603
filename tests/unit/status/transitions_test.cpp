/*
 * Tests the calls that move one file or folder to copied, failed or created, with the row and the
 * log line each leaves behind. Paths are stored and passed with either separator, which pins the
 * forms each call tries. A call that matches no row succeeds and logs a warning, while a database
 * error or a cancellation comes back as a failure.
 */
#include "status_fixture.h"

namespace ozmir::status {
namespace {

TEST_F(StatusTest, MarkCopiedKeepsStoredSizeAndDigestsWhenNotGiven) {
  addFile(pid, "A/B", "keep.txt", "failed", 10);
  addFile(pid, "A/B", "new.txt", "seen", 10);
  log::Capture cap;
  // Size -1 and empty digests mean "not given": the row keeps size 10, "m" and "s", and still
  // becomes copied with hash_ok 1. The backslash folder is turned into "A/B" before the search.
  ASSERT_TRUE(svc.MarkCopied(none, pid, "A\\B", "keep.txt", -1, "", ""));
  ASSERT_TRUE(svc.MarkCopied(none, pid, "A/B", "new.txt", 42, "m2", "s2"));
  auto row = [&](const char* name) {
    return *db->queryRow<std::string, int64_t, std::string, std::string, int64_t>(
        "SELECT status, size, md5, sha1, hash_ok FROM files WHERE name = ?", name);
  };
  EXPECT_EQ(row("keep.txt"), std::make_tuple(std::string("copied"), int64_t{10}, std::string("m"), std::string("s"),
                                             int64_t{1}));
  EXPECT_EQ(row("new.txt"), std::make_tuple(std::string("copied"), int64_t{42}, std::string("m2"), std::string("s2"),
                                            int64_t{1}));
  // The audit line shows the size as passed, -1, and not the 10 kept in the row.
  EXPECT_TRUE(cap.contains("[AUDIT] file status=copied provider=1 folder=\"A/B\" name=\"keep.txt\" size=-1"));
}

TEST_F(StatusTest, MarkCopiedWithoutMatchWarns) {
  addFile(pid, "A\\B", "c.txt");  // only the slash form is tried
  log::Capture cap;
  ASSERT_TRUE(svc.MarkCopied(none, pid, "A/B", "c.txt", 5, "", "x"));
  EXPECT_EQ(fileStatus(pid, "A\\B", "c.txt"), "seen");
  EXPECT_TRUE(cap.contains(
      "[WARN] [MarkCopied] no rows updated (provider=1 folder=\"A/B\" name=\"c.txt\" size=5 md5=\"\" sha1=\"x\")"));
}

TEST_F(StatusTest, MarkFailedMatchesBothSeparatorsAndCleansThePath) {
  // The path is cleaned first and then split into folder and name: "A/X/../B/c.txt" becomes "A/B"
  // and "c.txt". A path without folder gives ".", so it matches a row stored under "." but not one
  // stored under an empty folder. Case matters.
  struct Case {
    std::string storedFolder, path;
    bool matches;
  } cases[] = {
      {"A/B", "A\\B\\c.txt", true},
      {"A\\B", "A\\B\\c.txt", true},
      {"A/B", "A//B/./c.txt", true},
      {"A/B", "A/X/../B/c.txt", true},
      {".", "c.txt", true},
      {"", "c.txt", false},  // a top-level file stored without folder is not found
      {"A/B", "a/b/c.txt", false},
  };
  for (const auto& c : cases) {
    // Each case needs an empty table and a fresh capture; a row or warning from an earlier case
    // could otherwise decide the result.
    exec("DELETE FROM files");
    addFile(pid, c.storedFolder, "c.txt", "copied");
    log::Capture cap;
    ASSERT_TRUE(svc.MarkFailed(none, pid, c.path, "googleapi: Error 403: forbidden"));
    EXPECT_EQ(fileStatus(pid, c.storedFolder, "c.txt"), c.matches ? "failed" : "copied") << c.path;
    EXPECT_EQ(cap.contains("[WARN] [MarkFailed] no rows updated"), !c.matches) << c.path;
  }
  exec("DELETE FROM files");
  addFile(pid, "A/B", "c.txt");
  log::Capture cap;
  ASSERT_TRUE(svc.MarkFailed(none, pid, "A\\B\\c.txt", "line one\nline\ttwo"));
  auto row = *db->queryRow<int64_t, std::string, std::string>("SELECT hash_ok, error_message, error_code FROM files");
  // The row keeps the message with its line breaks and tab. The audit line alone is flattened.
  EXPECT_EQ(row, std::make_tuple(int64_t{0}, std::string("line one\nline\ttwo"), std::string("UNKNOWN")));
  EXPECT_TRUE(cap.contains("[AUDIT] file status=failed provider=1 remote=\"A/B/c.txt\" folder=\"A/B\" name=\"c.txt\" "
                           "code=\"UNKNOWN\" err=\"line one line two\""));
}

TEST_F(StatusTest, MarkFailedTopLevelWarningNamesTheDotFolder) {
  addFile(pid, "", "top.txt");
  log::Capture cap;
  ASSERT_TRUE(svc.MarkFailed(none, pid, "top.txt", "permission denied"));
  // The code is worked out and logged even though no row was changed.
  EXPECT_TRUE(cap.contains("[WARN] [MarkFailed] no rows updated (provider=1 remote=\"top.txt\" folder=\".\" "
                           "name=\"top.txt\" code=\"PERMISSION_DENIED\")"));
}

TEST_F(StatusTest, MarkFolderCreatedMatchesThreePathFormsButNeverAFailedFolder) {
  addFolder(pid, "A/B");
  addFolder(pid, "C\\D");
  addFolder(pid, "E/F", "failed");
  log::Capture cap;
  // Between them, these calls cross the separators both ways: a backslash path finds a slash row,
  // and the next one a slash path finds a backslash row.
  ASSERT_TRUE(svc.MarkFolderCreated(none, pid, "A\\B"));
  ASSERT_TRUE(svc.MarkFolderCreated(none, pid, "C/D"));
  ASSERT_TRUE(svc.MarkFolderCreated(none, pid, "E/F"));
  EXPECT_EQ(folderStatus(pid, "A/B"), "created");
  EXPECT_EQ(folderStatus(pid, "C\\D"), "created");
  // The row exists under exactly this path, so the warning below comes from its failed status.
  EXPECT_EQ(folderStatus(pid, "E/F"), "failed");
  EXPECT_TRUE(cap.contains("[AUDIT] folder status=created provider=1 path=\"A/B\""));
  // Backslashes are escaped inside the quotes of the log line, so the single one in the path
  // appears doubled.
  EXPECT_TRUE(cap.contains(
      "[WARN] [MarkFolderCreated] no rows updated (provider=1 path=\"E/F\" normalized=\"E/F\" win=\"E\\\\F\")"));
}

TEST_F(StatusTest, MarkFolderFailedOverwritesAnyStatus) {
  addFolder(pid, "A/B", "created");
  log::Capture cap;
  // Failure wins over created, whereas MarkFolderCreated leaves a failed folder alone.
  ASSERT_TRUE(svc.MarkFolderFailed(none, pid, "A\\B", "HTTP response code 507 insufficient storage"));
  auto row = *db->queryRow<std::string, std::string>("SELECT status, error_code FROM folders");
  EXPECT_EQ(row, std::make_tuple(std::string("failed"), std::string("507")));
  EXPECT_TRUE(cap.contains("[AUDIT] folder status=failed provider=1 path=\"A/B\" code=\"507\" "
                           "err=\"HTTP response code 507 insufficient storage\""));
  // An unknown folder is not added; the call succeeds with a warning.
  ASSERT_TRUE(svc.MarkFolderFailed(none, pid, "Z", "x"));
  EXPECT_TRUE(cap.contains("[WARN] [MarkFolderFailed] no rows updated (provider=1 path=\"Z\" code=\"UNKNOWN\" err=\"x\")"));
}

TEST_F(StatusTest, DatabaseErrorsAreLoggedAndReturned) {
  // The triggers below fire for each row an UPDATE touches. Without these two rows the calls would
  // match nothing and succeed.
  addFile(pid, "A", "a.txt");
  addFolder(pid, "A");
  exec("CREATE TRIGGER f BEFORE UPDATE ON files BEGIN SELECT RAISE(ABORT, 'disk gone'); END;"
       "CREATE TRIGGER d BEFORE UPDATE ON folders BEGIN SELECT RAISE(ABORT, 'disk gone'); END;");
  log::Capture cap;
  EXPECT_FALSE(svc.MarkCopied(none, pid, "A", "a.txt", 1, "", ""));
  EXPECT_FALSE(svc.MarkFailed(none, pid, "A/a.txt", "x"));
  EXPECT_FALSE(svc.MarkFolderCreated(none, pid, "A"));
  EXPECT_FALSE(svc.MarkFolderFailed(none, pid, "A", "x"));
  EXPECT_TRUE(cap.contains("[ERROR] [MarkCopied] Failed to mark as copied: disk gone"));
  EXPECT_TRUE(cap.contains("[ERROR] [MarkFolderCreated] Failed to mark folder as created: disk gone"));
  EXPECT_TRUE(cap.contains("[ERROR] [MarkFolderFailed] Failed to mark folder as failed: disk gone"));
}

TEST_F(StatusTest, CancelledOperationsRunNoStatement) {
  addFile(pid, "A", "a.txt");
  std::stop_source stop;
  // The stop is requested before the call, so the row must stay seen. The error kind lets a caller
  // tell a cancellation from a database failure.
  stop.request_stop();
  Cancel cancelled(stop.get_token());
  auto st = svc.MarkCopied(cancelled, pid, "A", "a.txt", 1, "", "");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::Cancelled));
  EXPECT_EQ(fileStatus(pid, "A", "a.txt"), "seen");
}

}  // namespace
}  // namespace ozmir::status

/*
 * Checks the calls that spread the outcome of a transfer through the catalogue: bulk marks, copied
 * files marking the folders above them, and failures passed between folders and files. Each case
 * adds rows, runs the service and reads the statuses back. The rows that change are files still
 * "seen" and folders still "pending"; those already copied, created or failed keep their status.
 * Several cases also check the audit line, which gives the number of rows changed.
 */
#include "status_fixture.h"

namespace ozmir::status {
namespace {

TEST_F(StatusTest, BulkMarksTouchOnlyTheirProviderAndStatus) {
  int64_t other = addProvider("Other", "box");
  addFile(pid, "A", "1");
  addFile(pid, "A", "2", "failed");
  // This file is also "seen", so only the provider tells it apart from the one that must change.
  addFile(other, "A", "3");
  addFolder(pid, "A");
  addFolder(pid, "B", "failed");
  log::Capture cap;
  ASSERT_TRUE(svc.MarkAllSeenAsCopied(none, pid));
  ASSERT_TRUE(svc.MarkAllPendingFoldersAsCreated(none, pid));
  EXPECT_EQ(fileStatus(pid, "A", "1"), "copied");
  EXPECT_EQ(fileStatus(pid, "A", "2"), "failed");
  EXPECT_EQ(fileStatus(other, "A", "3"), "seen");
  EXPECT_EQ(folderStatus(pid, "A"), "created");
  EXPECT_EQ(folderStatus(pid, "B"), "failed");
  // A bulk mark writes one line with a row count, not one per file. The text spells out
  // provider=1, so the test relies on pid being 1.
  EXPECT_TRUE(cap.contains("[AUDIT] file status=copied provider=1 bulk=seen->copied rows=1"));

  log::Capture again;
  ASSERT_TRUE(svc.MarkAllSeenAsCopied(none, pid));
  EXPECT_TRUE(again.lines().empty());  // no rows, no audit line
}

TEST_F(StatusTest, CopiedFilesMarkTheirFolderAndEveryFolderAboveCreated) {
  int64_t other = addProvider("Other", "box");
  // The names set traps for matching by prefix: "AB" and "A B" begin like "A" but are not inside
  // it, and "A/B/C/D" lies below the copied file's folder, not above it.
  for (const char* f : {"A", "A/B", "A/B/C", "A/B/C/D", "A/E", "AB", "A B", "F", "F/G"}) addFolder(pid, f);
  addFolder(pid, "A/B/X", "failed");
  addFile(pid, "A/B/C", "sent.txt", "copied");
  addFile(pid, "A/E", "unsent.txt");
  addFile(pid, "AB", "failed.txt", "failed");
  // The path exists for both providers, but a copy made for the other one must not mark this
  // provider's "F/G" or "F".
  addFile(other, "F/G", "elsewhere.txt", "copied");
  // A copied file does not turn a failed folder into a created one.
  addFile(pid, "A/B/X", "late.txt", "copied");
  ASSERT_TRUE(svc.MarkFoldersOfCopiedFilesCreated(none, pid));
  const std::pair<const char*, const char*> want[] = {
      {"A", "created"},  {"A/B", "created"}, {"A/B/C", "created"}, {"A/B/C/D", "pending"}, {"A/E", "pending"},
      {"AB", "pending"}, {"A B", "pending"}, {"F", "pending"},     {"F/G", "pending"},     {"A/B/X", "failed"}};
  for (const auto& [folder, status] : want) EXPECT_EQ(folderStatus(pid, folder), status) << folder;
}

TEST_F(StatusTest, FailedFolderFailsItsOwnSeenFiles) {
  // The folder is stored with a backslash and its files with a slash; the cascade has to treat
  // them as the same path.
  addFolder(pid, "A\\B", "failed");
  addFile(pid, "A/B", "direct.txt");
  addFile(pid, "A/B", "sent.txt", "copied");
  // This cascade goes one level down only. Subfolders are failed by
  // CascadeFailedFoldersToDescendants, which therefore has to run first if files deeper down are
  // to fail as well.
  addFile(pid, "A/B/C", "deeper.txt");
  log::Capture cap;
  ASSERT_TRUE(svc.CascadeFailedFoldersToFiles(none, pid));
  EXPECT_EQ(fileStatus(pid, "A/B", "direct.txt"), "failed");
  EXPECT_EQ(fileStatus(pid, "A/B", "sent.txt"), "copied");
  EXPECT_EQ(fileStatus(pid, "A/B/C", "deeper.txt"), "seen");
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE error_code = 'PARENT_FOLDER_FAILED' AND hash_ok = 0 AND "
                  "error_message = 'Parent folder could not be created'"),
            1);
  EXPECT_TRUE(cap.contains("[AUDIT] file status=failed provider=1 cascade=folder->files rows=1"));
}

TEST_F(StatusTest, FolderNotFoundFilesFailTheirPendingFolder) {
  // A file fails its folder when its error says the folder was not found, or when its code is
  // PARENT_FOLDER_FAILED, even with an empty message. A permission error leaves the folder
  // pending.
  struct Case {
    std::string message, code, folderStatus;
  } cases[] = {
      {"error reading source: Folder Not Found", "NOT_FOUND", "failed"},
      {"", "PARENT_FOLDER_FAILED", "failed"},
      {"permission denied", "PERMISSION_DENIED", "pending"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM files; DELETE FROM folders;");
    addFolder(pid, "A");
    addFile(pid, "A", "f.txt", "failed");
    // No WHERE is needed, because each round empties both tables and adds a single file.
    ASSERT_TRUE(db->exec("UPDATE files SET error_message = ?, error_code = ?", c.message, c.code));
    ASSERT_TRUE(svc.CascadeFailedFilesToFolders(none, pid));
    EXPECT_EQ(folderStatus(pid, "A"), c.folderStatus) << c.message;
  }
}

TEST_F(StatusTest, FilesToFolderCascadeKeepsMessagesAndToleratesBackslashes) {
  addFolder(pid, "X\\Y");
  addFile(pid, "X/Y", "f.txt", "failed");
  exec("UPDATE files SET error_code = 'PARENT_FOLDER_FAILED'");
  exec("UPDATE folders SET error_message = 'earlier'");
  log::Capture cap;
  ASSERT_TRUE(svc.CascadeFailedFilesToFolders(none, pid));
  auto row = *db->queryRow<std::string, std::string, std::string>("SELECT status, error_message, error_code FROM folders");
  // The message already on the folder is kept, while the code, which was not set, is filled in.
  EXPECT_EQ(row, std::make_tuple(std::string("failed"), std::string("earlier"), std::string("CHILD_FILE_FAILED")));
  EXPECT_TRUE(cap.contains("[AUDIT] folder status=failed provider=1 cascade=files->folder rows=1"));
}

TEST_F(StatusTest, TopLevelFailedFilesFailNoFolder) {
  // A folder row with an empty path does match the file's empty folder, yet it must stay pending:
  // a failure at the top level is not passed on to it.
  addFolder(pid, "");
  addFile(pid, "", "f.txt", "failed");
  exec("UPDATE files SET error_code = 'PARENT_FOLDER_FAILED'");
  ASSERT_TRUE(svc.CascadeFailedFilesToFolders(none, pid));
  EXPECT_EQ(folderStatus(pid, ""), "pending");
}

TEST_F(StatusTest, FailedFolderFailsEveryPendingDescendant) {
  // A descendant must begin with the failed path followed by a separator, so "A" covers "A/B/C"
  // but neither "AB/C" nor itself. A plain SQLite LIKE would break the later rows, as it treats
  // "_" and "%" as wildcards and ignores the case of ASCII letters.
  struct Case {
    std::string failed, pending;
    bool fails;
  } cases[] = {
      {"A", "A/B", true},
      {"A", "A/B/C", true},
      {"A", "A\\B\\C", true},
      {"A\\B", "A/B/C", true},
      {"A", "AB", false},
      {"A", "AB/C", false},
      {"A", "A", false},
      {"A_B", "AxB/C", false},    // "_" is a plain character in a folder name
      {"100%", "100 here/C", false},  // so is "%"
      {"A_B", "A_B/C", true},
      {"Docs", "docs/2020", false},  // a case-sensitive source may hold both
  };
  for (const auto& c : cases) {
    exec("DELETE FROM folders");
    // The pid is bound once and used for both rows through ?1.
    ASSERT_TRUE(db->exec("INSERT INTO folders (provider_id, remote_id, path, status) "
                         "VALUES (?1, 'f', ?2, 'failed'), (?1, 'p', ?3, 'pending')",
                         pid, c.failed, c.pending));
    ASSERT_TRUE(svc.CascadeFailedFoldersToDescendants(none, pid));
    // The folder inserted as failed is always counted, so 1 means the pending one was left alone
    // and 2 means it failed too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE status = 'failed'"), c.fails ? 2 : 1)
        << c.failed << " -> " << c.pending;
  }
}

TEST_F(StatusTest, DescendantCascadeKeepsMessagesAndAudits) {
  addFolder(pid, "A", "failed");
  addFolder(pid, "A/B");
  addFolder(pid, "A/B/C");
  addFolder(pid, "A/D", "created");
  // This row has a code but no message, which shows that the two are filled separately: it gets
  // the ancestor message and keeps "OWN".
  exec("UPDATE folders SET error_code = 'OWN' WHERE path = 'A/B/C'");
  log::Capture cap;
  ASSERT_TRUE(svc.CascadeFailedFoldersToDescendants(none, pid));
  EXPECT_EQ(folderStatus(pid, "A/D"), "created");
  auto rows = [&](const char* path) {
    return *db->queryRow<std::string, std::string, std::string>(
        "SELECT status, error_message, error_code FROM folders WHERE path = ?", path);
  };
  EXPECT_EQ(rows("A/B"), std::make_tuple(std::string("failed"), std::string("Ancestor folder failed to be created"),
                                         std::string("ANCESTOR_FOLDER_FAILED")));
  EXPECT_EQ(rows("A/B/C"), std::make_tuple(std::string("failed"), std::string("Ancestor folder failed to be created"),
                                           std::string("OWN")));
  // One call reaches both the child and the grandchild, which makes two rows; the created "A/D" is
  // not counted.
  EXPECT_TRUE(cap.contains("[AUDIT] folder status=failed provider=1 cascade=ancestor->descendants rows=2"));
}

}  // namespace
}  // namespace ozmir::status

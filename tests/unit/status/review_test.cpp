#include "status_fixture.h"

namespace ozmir::status {
namespace {

TEST_F(StatusTest, GenericFailuresBecomeCopiedSpecificOnesStay) {
  struct Case {
    const char* name;
    std::optional<std::string> message;
    std::string status;
    std::optional<std::string> after;
  } cases[] = {
      {"exit.txt", "rclone failed: exit status 1", "copied", "Corrected: rclone failed: exit status 1"},
      {"copy.txt", "job: rclone copy failed", "copied", "Corrected: job: rclone copy failed"},
      {"none.txt", std::nullopt, "copied", std::nullopt},
      {"literal.txt", "No error message", "copied", "Corrected: No error message"},
      {"http.txt", "HTTP response code 403 forbidden", "failed", "HTTP response code 403 forbidden"},
      {"caps.txt", "Rclone Failed", "failed", "Rclone Failed"},
  };
  for (const auto& c : cases) {
    addFile(pid, "A", c.name, "failed");
    ASSERT_TRUE(db->exec("UPDATE files SET error_message = ? WHERE name = ?", c.message, c.name));
  }
  addFile(pid, "A", "seen.txt", "seen");
  exec("UPDATE files SET error_message = 'rclone failed' WHERE name = 'seen.txt'");

  log::Capture cap;
  ASSERT_TRUE(svc.VerifyFailedFiles(none, pid));
  for (const auto& c : cases) {
    auto row = db->queryRow<std::string, std::optional<std::string>>(
        "SELECT status, error_message FROM files WHERE name = ?", c.name);
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, std::make_tuple(c.status, c.after)) << c.name;
  }
  EXPECT_EQ(fileStatus(pid, "A", "seen.txt"), "seen");
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status = 'copied' AND hash_ok = 1"), 4);
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] Processing failed file: A/none.txt (error: No error message)"));
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] WARNING: File has no error message - likely a false failure: A/none.txt"));
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] SUCCESS: Corrected A/exit.txt from failed to copied (no/generic error)"));
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] Keeping file with specific error as failed: A/http.txt "
                           "(error: HTTP response code 403 forbidden)"));
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] Verified 6 failed files, corrected 4 retry-related failures"));
}

TEST_F(StatusTest, ReviewMatchesFilesWithoutFolder) {
  exec("INSERT INTO files (provider_id, folder_remote, name, status) VALUES (1, NULL, 'loose.txt', 'failed')");
  ASSERT_TRUE(svc.VerifyFailedFiles(none, pid));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status = 'copied'"), 1);
}

TEST_F(StatusTest, ReviewUpdateFailuresAreLoggedAndTheReviewGoesOn) {
  addFile(pid, "A", "a.txt", "failed");
  addFile(pid, "A", "b.txt", "failed");
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON files WHEN NEW.name = 'a.txt' BEGIN SELECT RAISE(ABORT, 'no'); END;");
  log::Capture cap;
  ASSERT_TRUE(svc.VerifyFailedFiles(none, pid));
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] ERROR updating file status: no"));
  EXPECT_EQ(fileStatus(pid, "A", "b.txt"), "copied");
  EXPECT_TRUE(cap.contains("corrected 1 retry-related failures"));
}

TEST_F(StatusTest, ReviewQueryFailureIsWrapped) {
  exec("DROP TABLE files");
  auto st = svc.VerifyFailedFiles(none, pid);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to query failed files: no such table: files");
}

}  // namespace
}  // namespace ozmir::status

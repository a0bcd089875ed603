/*
 * Tests the second look at failed files: one whose message is generic, and which the platform
 * holds with the stored size, becomes copied. A lookup function over a map plays the platform, so
 * each test decides what is there. Rows and log lines are then compared, also for a missing
 * lookup, a refused update and a query that fails.
 */
#include <map>

#include "status_fixture.h"

namespace ozmir::status {
namespace {

// Sizes on the platform by "folder/name"; a file not listed is not there.
Service::PlatformFileSize platformHolding(std::map<std::string, int64_t> files) {
  // The map is moved into the lambda, so the returned function owns its data and outlives the
  // argument.
  return [files = std::move(files)](std::string_view folder, std::string_view name) -> std::optional<int64_t> {
    // An empty folder gives a key with a leading slash, such as "/loose.txt".
    auto it = files.find(std::string(folder) + "/" + std::string(name));
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

TEST_F(StatusTest, OnlyGenericFailuresFoundOnThePlatformWithTheirSizeBecomeCopied) {
  struct Case {
    const char* name;
    std::optional<std::string> message;
    std::optional<int64_t> onPlatform;  // size there; none when absent
    std::string status;
    // A corrected row keeps its old message behind "Corrected: ", but a NULL message stays NULL.
    std::optional<std::string> after;
  } cases[] = {
      {"exit.txt", "rclone failed: exit status 1", 10, "copied", "Corrected: rclone failed: exit status 1"},
      {"copy.txt", "job: rclone copy failed", 10, "copied", "Corrected: job: rclone copy failed"},
      {"none.txt", std::nullopt, 10, "copied", std::nullopt},
      {"literal.txt", "No error message", 10, "copied", "Corrected: No error message"},
      // Generic messages alone prove nothing.
      {"absent.txt", "rclone failed: exit status 1", std::nullopt, "failed", "rclone failed: exit status 1"},
      {"nulled.txt", std::nullopt, std::nullopt, "failed", std::nullopt},
      {"short.txt", "rclone copy failed", 4, "failed", "rclone copy failed"},
      // A specific error stays, even for a file that is there.
      {"http.txt", "HTTP response code 403 forbidden", 10, "failed", "HTTP response code 403 forbidden"},
      {"caps.txt", "Rclone Failed", 10, "failed", "Rclone Failed"},
  };
  // seen.txt has a generic message and is on the platform, so its status alone keeps it out of the
  // review.
  std::map<std::string, int64_t> platform{{"A/seen.txt", 10}};
  for (const auto& c : cases) {
    addFile(pid, "A", c.name, "failed");
    // The message is bound as a parameter so that an empty optional is stored as NULL and not as
    // text.
    ASSERT_TRUE(db->exec("UPDATE files SET error_message = ? WHERE name = ?", c.message, c.name));
    if (c.onPlatform) platform[std::string("A/") + c.name] = *c.onPlatform;
  }
  addFile(pid, "A", "seen.txt", "seen");
  exec("UPDATE files SET error_message = 'rclone failed' WHERE name = 'seen.txt'");

  log::Capture cap;
  auto corrected = svc.VerifyFailedFiles(none, pid, platformHolding(platform));
  ASSERT_TRUE(corrected);
  // The first four cases. They rest on a stored size of 10: short.txt, with 4 bytes on the
  // platform, stays failed.
  EXPECT_EQ(*corrected, 4);
  for (const auto& c : cases) {
    auto row = db->queryRow<std::string, std::optional<std::string>>(
        "SELECT status, error_message FROM files WHERE name = ?", c.name);
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, std::make_tuple(c.status, c.after)) << c.name;
  }
  EXPECT_EQ(fileStatus(pid, "A", "seen.txt"), "seen");
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status = 'copied' AND hash_ok = 1"), 4);
  // The log shows a NULL message as "No error message", though the row itself still holds NULL.
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] Processing failed file: A/none.txt (error: No error message)"));
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] Keeping A/absent.txt as failed: not found on the platform"));
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] Keeping file with specific error as failed: A/http.txt "
                           "(error: HTTP response code 403 forbidden)"));
  // Nine are the rows of the table above; seen.txt is not among them.
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] Verified 9 failed files, corrected 4 retry-related failures"));
}

TEST_F(StatusTest, ReviewWithoutAPlatformLookupChangesNothing) {
  addFile(pid, "A", "a.txt", "failed");
  // With an empty lookup no file can be confirmed, so the failure stays, and the call still
  // succeeds.
  ASSERT_TRUE(svc.VerifyFailedFiles(none, pid, {}));
  EXPECT_EQ(fileStatus(pid, "A", "a.txt"), "failed");
}

TEST_F(StatusTest, ReviewMatchesFilesWithoutFolder) {
  // Written by hand to get a NULL folder, which the lookup must receive as an empty one.
  exec("INSERT INTO files (provider_id, folder_remote, name, size, status) VALUES (1, NULL, 'loose.txt', 3, 'failed')");
  ASSERT_TRUE(svc.VerifyFailedFiles(none, pid, platformHolding({{"/loose.txt", 3}})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE status = 'copied'"), 1);
}

TEST_F(StatusTest, ReviewUpdateFailuresAreLoggedAndTheReviewGoesOn) {
  addFile(pid, "A", "a.txt", "failed");
  addFile(pid, "A", "b.txt", "failed");
  // The WHEN clause refuses a.txt alone, so b.txt can show that the loop continues.
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON files WHEN NEW.name = 'a.txt' BEGIN SELECT RAISE(ABORT, 'no'); END;");
  log::Capture cap;
  ASSERT_TRUE(svc.VerifyFailedFiles(none, pid, platformHolding({{"A/a.txt", 10}, {"A/b.txt", 10}})));
  EXPECT_TRUE(cap.contains("[VerifyFailedFiles] ERROR updating file status: no"));
  EXPECT_EQ(fileStatus(pid, "A", "b.txt"), "copied");
  // A refused update is not counted as a correction.
  EXPECT_TRUE(cap.contains("corrected 1 retry-related failures"));
}

TEST_F(StatusTest, ReviewQueryFailureIsWrapped) {
  // Without the table the query itself fails. Unlike a single refused update, this ends the review
  // and reaches the caller with a prefix.
  exec("DROP TABLE files");
  auto st = svc.VerifyFailedFiles(none, pid, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "failed to query failed files: no such table: files");
}

}  // namespace
}  // namespace ozmir::status

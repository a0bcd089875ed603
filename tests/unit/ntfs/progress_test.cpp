// The rights progress record through its states, and the resume file's time.
#include <gtest/gtest.h>

#include <regex>

#include "ntfs/progress.h"
#include "support/temp_dir.h"
#include "transfer/ntfs_resume_state.h"

namespace ozmir::ntfs {
namespace {

// One record is taken through all its phases, so each step starts from what the previous one left.
TEST(RightsProgressRecord, IdleScanningCountingCompleted) {
  RightsProgress p;
  EXPECT_EQ(p.snapshot(), NtfsRightsProgress{});
  p.markScanning();
  EXPECT_EQ(p.snapshot(), (NtfsRightsProgress{.InProgress = true, .Scanning = true}));
  // Setting the total ends the scanning phase. The skipped rules are added after this call because
  // a reset clears their count, as the second reset below shows.
  p.reset(3);
  p.addSkippedDenyRules(2);
  p.increment(0);
  p.increment(2);
  EXPECT_EQ(p.snapshot(), (NtfsRightsProgress{.TotalFolders = 3, .ProcessedFolders = 2, .InProgress = true,
                                              .SkippedDenyRules = 2}));
  // 2 + 5 would be 7, but the count is capped at the total of 3. Reaching the total sets Completed
  // and clears InProgress.
  p.increment(5);
  EXPECT_EQ(p.snapshot().ProcessedFolders, 3);
  EXPECT_TRUE(p.snapshot().Completed);
  EXPECT_FALSE(p.snapshot().InProgress);
  // With no folders to count no increment would ever finish the run, so a total of zero is
  // complete at once.
  p.reset(0);
  EXPECT_TRUE(p.snapshot().Completed);
  EXPECT_EQ(p.snapshot().SkippedDenyRules, 0);
  p.increment(1);
  EXPECT_EQ(p.snapshot().ProcessedFolders, 0);
  nlohmann::json j = p.snapshot();
  // Nearly all values are zero or false here, so this also checks that such fields are still
  // written.
  for (const char* key : {"totalFolders", "processedFolders", "inProgress", "completed", "scanning",
                          "failedRequests", "unresolvedFolders", "skippedDenyRules", "scannedFolders"})
    EXPECT_TRUE(j.contains(key)) << key;
}

TEST(RightsResumeFile, TimeIsLocalWithItsOffset) {
  test::TempDir dir;
  const auto file = dir / "ntfs_resume_state.json";
  ASSERT_TRUE(transfer::saveNtfsResumeState(
      file, {.ProviderID = 9, .LocalPaths = {"D:\\a"}, .CopyNtfsRights = true}));
  // The outer test is for a failed read, the inner one for a record being there.
  auto s = transfer::loadNtfsResumeState(file);
  ASSERT_TRUE(s && *s);
  EXPECT_TRUE(std::regex_match((*s)->UpdatedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << (*s)->UpdatedAt;
  EXPECT_EQ((*s)->Stage, "transferring");
  // The stored provider is 9. An update for provider 7 succeeds yet leaves the stage alone; the
  // same call with 9 changes it.
  ASSERT_TRUE(transfer::updateNtfsResumeStateStage(file, 7, "rights"));
  EXPECT_EQ((*transfer::loadNtfsResumeState(file))->Stage, "transferring");
  ASSERT_TRUE(transfer::updateNtfsResumeStateStage(file, 9, "rights"));
  EXPECT_EQ((*transfer::loadNtfsResumeState(file))->Stage, "rights");
}

}  // namespace
}  // namespace ozmir::ntfs

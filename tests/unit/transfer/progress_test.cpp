// Live counters, the progress read-outs and the root rules.
#include <gtest/gtest.h>

#include "transfer/progress.h"
#include "transfer/transfer_roots.h"
#include "transfer/unified_progress.h"

namespace ozmir::transfer {
namespace {

// Files and folders are counted by a key in which backslashes equal slashes and a folder's
// trailing slash is dropped. So "R\a.txt" and "R/a.txt" are one file, and "R/folder/" and
// "R\folder" one folder.
TEST(TransferProgress, CountsEachFileAndFolderOnce) {
  TransferProgress p;
  EXPECT_TRUE(p.recordSuccessfulFile("R\\a.txt", " a.txt "));
  EXPECT_FALSE(p.recordSuccessfulFile("R/a.txt", "again"));
  // An empty key cannot be recognised again, so each such report counts: 1 + 2 gives the 3 copied
  // files below.
  EXPECT_TRUE(p.recordSuccessfulFile("", "no key"));
  EXPECT_TRUE(p.recordSuccessfulFile("", "no key"));
  EXPECT_TRUE(p.recordCreatedFolder("R/folder/"));
  EXPECT_FALSE(p.recordCreatedFolder("R\\folder"));
  // "." and "" both mean the top itself, which is not a created folder.
  EXPECT_FALSE(p.recordCreatedFolder("."));
  EXPECT_FALSE(p.recordCreatedFolder(""));
  auto s = p.snapshot();
  EXPECT_EQ(s.copiedFiles, 3);
  EXPECT_EQ(s.createdFolders, 1);
  EXPECT_EQ(s.currentFile, "no key");

  // A seed sets the counters and makes the listed folders known, so reporting "R/other" again adds
  // nothing.
  p.seed(10, 2, 4, {"R/folder", "R/other"});
  EXPECT_FALSE(p.recordCreatedFolder("R/other"));
  EXPECT_FALSE(p.recordSuccessfulFile("R/a.txt", ""));  // keys survive a seed
  EXPECT_EQ(p.snapshot().copiedFiles, 10);

  // Unlike a seed, a reset forgets the file keys, so "R/a.txt" counts anew.
  p.reset();
  EXPECT_TRUE(p.recordSuccessfulFile("R/a.txt", ""));
  EXPECT_EQ(p.snapshot().currentFile, "");
}

TEST(TransferProgress, RaisingToTheSourceLeavesRoomForTheFailures) {
  TransferProgress p;
  p.seed(3, 2, 0, {});
  // With 2 failures seeded, 10 source files leave room for 10 - 2 = 8 copies. The second call
  // finds 8 already there and returns false.
  EXPECT_TRUE(p.raiseCopiedTo(10));
  EXPECT_EQ(p.snapshot().copiedFiles, 8);
  EXPECT_FALSE(p.raiseCopiedTo(10));
  EXPECT_FALSE(p.raiseCopiedTo(0));
}

// One live state, 3 copied and 1 failed, is read in three ways.
TEST(UnifiedProgress, ReadOuts) {
  ProgressSnapshot live{.copiedFiles = 3, .failedCount = 1};
  // With no source count the total is 3 + 1 = 4, so nothing remains, yet a live read-out does not
  // call the run complete.
  auto l = liveProgress(live, {.files = 0, .folders = 0});
  EXPECT_EQ(l.TotalFiles, 4);
  EXPECT_EQ(l.Successful, 3);
  EXPECT_EQ(l.Failed, 1);
  EXPECT_EQ(l.Remaining, 0);
  EXPECT_EQ(l.ProgressPercent, 100);
  EXPECT_EQ(l.Phase, "transferring");
  EXPECT_FALSE(l.IsComplete);
  EXPECT_EQ(l.CurrentFile, "\u2014");

  // The failure helps to complete the run, 3 + 1 of 4, but the percent counts copies only: 3 of 4
  // is 75.
  auto m = memoryProgress(live, {.files = 4});
  EXPECT_EQ(m.Phase, "completed");
  EXPECT_TRUE(m.IsComplete);
  EXPECT_EQ(m.ProgressPercent, 75);
  EXPECT_EQ(memoryProgress({}, {}).Phase, "preparing");

  struct Case {
    CatalogueCounts db;
    int64_t sourceFiles;
    std::string phase;
    bool complete, ready;
    int64_t percent;
  };
  // The percent comes from the catalogue's elements, files and folders together: 4 of 12 is 33,
  // whether the source holds 10 files or 50.
  std::vector<Case> cases{
      {{.files = 10, .folders = 2, .elements = 12, .successful = 12, .seen = 0, .processed = 12}, 10, "completed", true, true, 100},
      {{.files = 10, .folders = 2, .elements = 12, .successful = 4, .seen = 6, .processed = 4}, 10, "transferring", false, true, 33},
      {{.files = 10, .folders = 2, .elements = 12, .successful = 4, .seen = 6, .processed = 4}, 50, "transferring", false, true, 33},
      {{}, 0, "transferring", false, false, 0},
  };
  for (const auto& c : cases) {
    auto p = catalogueProgress(c.db, live, {.files = c.sourceFiles});
    EXPECT_EQ(p.Phase, c.phase);
    EXPECT_EQ(p.IsComplete, c.complete);
    EXPECT_EQ(p.DatabaseReady, c.ready);
    EXPECT_EQ(p.ProgressPercent, c.percent);
  }
  // An empty catalogue with live progress shows the live total.
  EXPECT_EQ(catalogueProgress({}, live, {}).TotalFiles, 4);
}

TEST(UnifiedProgress, JsonLeavesOutEmptyTexts) {
  nlohmann::json j = UnifiedProgress{.Phase = "preparing"};
  EXPECT_FALSE(j.contains("currentFile"));
  EXPECT_FALSE(j.contains("transferRate"));
  EXPECT_FALSE(j.contains("estimatedTime"));
  EXPECT_EQ(j["progressPercent"], 0);
  EXPECT_EQ(formatTransferRate(12.345), "12.3 files/s");
  // No rate gives an empty text, which the JSON then leaves out.
  EXPECT_EQ(formatTransferRate(0), "");
}

TEST(TransferRoots, NormaliseAndName) {
  using V = std::vector<std::string>;
  // "A\B" falls below "A", and "/A/" is "A" once its slashes are trimmed, so two roots stay.
  EXPECT_EQ(normalizeTransferRoots({"A\\B", "A", "/A/", "C"}), (V{"A", "C"}));
  // An empty root is the whole source and takes in all the others.
  EXPECT_EQ(normalizeTransferRoots({"X", ""}), (V{""}));
  EXPECT_EQ(normalizeTransferRoots({"Projects/2024", "Projects"}), (V{"Projects"}));
  // "AB" merely starts with the same letter; only a path past a slash is below "A".
  EXPECT_EQ(normalizeTransferRoots({"AB", "A"}), (V{"A", "AB"}));
  EXPECT_EQ(normalizeTransferRoots({}), V{});
  EXPECT_EQ(transferDestName("\\Share\\Projects\\"), "Projects");
  EXPECT_EQ(transferDestName("//"), "");
}

}  // namespace
}  // namespace ozmir::transfer

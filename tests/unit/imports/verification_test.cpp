/*
 * Checks how chosen folders become pairs of paths to compare, and how the results of those checks
 * add up in one Verification.
 */
#include <gtest/gtest.h>

#include "imports/verification.h"

namespace ozmir::imports {
namespace {

TEST(Verification, ComparesEachChosenFolderWithItsPlatformCopy) {
  // The source side keeps the whole path less its trailing slash, while the platform side keeps
  // only the last segment, "Contrats".
  EXPECT_EQ(verificationPairs("gdrive", {"Drive partagés/Ventes (2)/Contrats/", "Top"}, "arvello"),
            (std::vector<CheckPair>{{"gdrive:Drive partagés/Ventes (2)/Contrats", "arvello:Contrats"},
                                    {"gdrive:Top", "arvello:Top"}}));
  // The whole source, chosen as the empty path or as nothing.
  EXPECT_EQ(verificationPairs("dropbox", {""}, "arvello"), (std::vector<CheckPair>{{"dropbox:", "arvello:"}}));
  EXPECT_EQ(verificationPairs("dropbox", {}, "arvello"), (std::vector<CheckPair>{{"dropbox:", "arvello:"}}));
}

TEST(Verification, AddsUpTheFoldersAndKeepsTheFirstReasonACheckStopped) {
  Verification v;
  transfer::VerifyStats a{.Checked = 4, .Matches = 3, .Mismatch = 1, .Missing = 0,
                          .Differences = {{"A/x", "sizes differ"}}, .Error = "rclone check failed: exit status 2"};
  transfer::VerifyStats b{.Checked = 2, .Matches = 1, .Mismatch = 0, .Missing = 1,
                          .Differences = {{"B/y", "missing on the platform"}}, .Error = "later"};
  // The order of the calls matters, because the first error is the one kept.
  addCheck(v, a);
  addCheck(v, b);
  EXPECT_EQ(v.Checked, 6);
  // One mismatch from the first check and one missing file from the second.
  EXPECT_EQ(v.DifferenceCount, 2);
  ASSERT_EQ(v.Differences.size(), 2u);
  EXPECT_EQ(v.Differences[1].Path, "B/y");
  EXPECT_EQ(v.Error, "rclone check failed: exit status 2");

  transfer::VerifyStats many{.Checked = 300, .Mismatch = 300};
  for (int i = 0; i < 300; i++) many.Differences.push_back({"f" + std::to_string(i), "sizes differ"});
  addCheck(v, many);
  // The count goes on to 2 + 300 = 302 while the list stops at kShown, so the list's size must not
  // be used as the count.
  EXPECT_EQ(v.DifferenceCount, 302);
  EXPECT_EQ(v.Differences.size(), Verification::kShown);
}

}  // namespace
}  // namespace ozmir::imports

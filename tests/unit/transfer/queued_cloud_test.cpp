// Where a resumed cloud import puts the folders still to copy.
#include <gtest/gtest.h>

#include "transfer/queued_cloud.h"

namespace ozmir::transfer {
namespace {

TEST(ChosenRootsOf, ParentsThatAreNotCatalogueFolders) {
  EXPECT_EQ(chosenRootsOf({"A", "A/x", "B/Docs", "B/Docs/y"}, {"A/x", "A/x/z", "B/Docs/y"}),
            (std::vector<std::string>{"A", "B/Docs"}));
  EXPECT_EQ(chosenRootsOf({".", "Top", ""}, {"Top"}), (std::vector<std::string>{""}));
}

TEST(ResumeDestination, BelowTheChosenFoldersName) {
  std::vector<std::string> chosen{"A", "B/Docs", "C"};
  struct Case {
    std::string folder, dest;
  } cases[] = {
      {"A", "A"},
      {"A/x/y", "A/x/y"},
      {"B/Docs", "Docs"},
      {"B/Docs/2024/q1", "Docs/2024/q1"},
      {"CC/z", "z"},  // not below a chosen folder: its own name
  };
  for (const auto& c : cases) EXPECT_EQ(resumeDestination(c.folder, chosen), c.dest) << c.folder;
  // The whole source was chosen: same paths, "" for its top.
  EXPECT_EQ(resumeDestination("X/y", {""}), "X/y");
  EXPECT_EQ(resumeDestination(".", {""}), "");
}

}  // namespace
}  // namespace ozmir::transfer

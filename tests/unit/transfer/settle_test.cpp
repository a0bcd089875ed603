// Settling the catalogue after the runs of a local import or resume: what a
// run that ended covers, what the platform shows of a run that did not, and
// nothing taken as copied when the results could not be recorded.
#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "status/service.h"
#include "transfer/local_settle.h"

namespace ozmir::transfer {
namespace {

struct Settle : ::testing::Test, test::Catalogue {
  status::Service svc{repo};
  int64_t pid = addProvider("Local Computer", "local", "");

  // Two chosen folders, A and B, each with a file, a subfolder with a file,
  // and an empty subfolder; every file 'seen' with 10 bytes.
  void SetUp() override {
    for (std::string root : {"A", "B"}) {
      addFolder(pid, root);
      addFolder(pid, root + "/sub", "pending", root);
      addFolder(pid, root + "/empty", "pending", root);
      addFile(pid, root, "top.txt");
      addFile(pid, root + "/sub", "deep.txt");
    }
  }

  std::string statuses(const std::string& root) {
    std::string out;
    for (std::string path : {root, root + "/sub", root + "/empty"}) out += folderStatus(pid, path) + " ";
    return out + fileStatus(pid, root, "top.txt") + " " + fileStatus(pid, root + "/sub", "deep.txt");
  }

  static DestinationLister holding(DestinationTree tree) {
    return [tree](const std::string&) -> Result<DestinationTree> { return tree; };
  }
};

TEST_F(Settle, EachRunSettlesOnlyItsOwnFolder) {
  const DestinationLister unreadable = [](const std::string& f) -> Result<DestinationTree> {
    return fail("cannot read " + f);
  };
  struct Case {
    std::string what;
    std::vector<FolderRun> runs;
    bool writerOk;
    DestinationLister platform;
    std::string a, b;
    int64_t left;
  } cases[] = {
      {"both ended", {{"A", true}, {"B", true}}, true, unreadable,
       "created created created copied copied", "created created created copied copied", 0},
      {"B failed and cannot be read back", {{"A", true}, {"B", false}}, true, unreadable,
       "created created created copied copied", "pending pending pending seen seen", 5},
      // Only what is there with the size of its source counts; the listed
      // folder itself exists.
      {"B failed, the platform holds part of it",
       {{"A", true}, {"B", false}},
       true,
       holding({.files = {{"top.txt", 10}, {"sub/deep.txt", 3}}, .folders = {"empty"}}),
       "created created created copied copied",
       "created pending created copied seen",
       2},
      {"B never ran", {{"A", true}}, true, unreadable, "created created created copied copied",
       "pending pending pending seen seen", 0},
      // Reports were lost: nothing is known to have arrived.
      {"the status writer failed", {{"A", true}, {"B", true}}, false, unreadable,
       "pending pending pending seen seen", "pending pending pending seen seen", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("UPDATE files SET status = 'seen'; UPDATE folders SET status = 'pending';");
    settleFolderRuns(svc, pid, c.runs, c.writerOk, c.platform, "[test]");
    EXPECT_EQ(statuses("A"), c.a);
    EXPECT_EQ(statuses("B"), c.b);
    std::vector<std::string> ran;
    for (const auto& r : c.runs) ran.push_back(r.folder);
    auto left = unsettledUnder(svc, pid, ran);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, c.left);
  }
}

TEST_F(Settle, AFileThatArrivedShowsItsFoldersExistWhateverItsRunBecame) {
  ASSERT_TRUE(svc.MarkCopied(Cancel::none(), pid, "B/sub", "deep.txt", 10, "", ""));
  settleFolderRuns(svc, pid, {{"B", false}}, true, {}, "[test]");
  EXPECT_EQ(statuses("B"), "created created pending seen copied");
}

}  // namespace
}  // namespace ozmir::transfer

// Settling the catalogue after the runs of a local import or resume: what a
// run that ended covers, what the platform shows of a run that did not, and
// nothing taken as copied when the results could not be recorded.
#include <gtest/gtest.h>

#include <map>
#include <optional>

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

  // Each side of each folder holds what `sides` gives it; a target mapped to
  // nullopt cannot be read, and so is a source not named (a destination not
  // named holds nothing).
  static FileLookup sides(std::map<std::string, std::optional<FoundFiles>> held) {
    return [held](Side side, const std::string& target, const std::vector<std::string>& names) -> Result<FoundFiles> {
      auto it = held.find(target);
      if (it == held.end() && side == Side::Source) return fail("no source " + target);
      if (it == held.end()) return FoundFiles{};
      if (!it->second) return fail("cannot read " + target);
      FoundFiles found;
      for (const auto& n : names)
        if (auto f = it->second->find(n); f != it->second->end()) found.insert(*f);
      return found;
    };
  }
  static FolderRun ended(const std::string& root) {
    return {.folder = root, .ended = true, .source = "/src/" + root, .destination = "arvello:" + root + "/"};
  }
  const FoundFiles everything{{"top.txt", 10}, {"sub/deep.txt", 10}};
  const FileLookup allArrived = sides({{"arvello:A/", everything}, {"arvello:B/", everything}});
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
      {"both ended", {ended("A"), ended("B")}, true, unreadable,
       "created created created copied copied", "created created created copied copied", 0},
      {"B failed and cannot be read back", {ended("A"), {"B", false}}, true, unreadable,
       "created created created copied copied", "pending pending pending seen seen", 5},
      // Only what is there with the size of its source counts; the listed
      // folder itself exists.
      {"B failed, the platform holds part of it",
       {ended("A"), {"B", false}},
       true,
       holding({.files = {{"top.txt", 10}, {"sub/deep.txt", 3}}, .folders = {"empty"}}),
       "created created created copied copied",
       "created pending created copied seen",
       2},
      {"B never ran", {ended("A")}, true, unreadable, "created created created copied copied",
       "pending pending pending seen seen", 0},
      // Reports were lost: nothing is known to have arrived.
      {"the status writer failed", {ended("A"), ended("B")}, false, unreadable,
       "pending pending pending seen seen", "pending pending pending seen seen", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("UPDATE files SET status = 'seen'; UPDATE folders SET status = 'pending';");
    settleFolderRuns(svc, pid, c.runs, c.writerOk, c.platform, allArrived, "[test]");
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
  settleFolderRuns(svc, pid, {{"B", false}}, true, {}, allArrived, "[test]");
  EXPECT_EQ(statuses("B"), "created created pending seen copied");
}

// rclone says nothing of a file it found in place, nor of one that left the
// source: a run's silence proves neither.
TEST_F(Settle, WhatAnEndedRunDidNotMentionIsCopiedOnlyWhenThePlatformHoldsIt) {
  struct Case {
    std::string what;
    std::map<std::string, std::optional<FoundFiles>> held;
    std::string files;  // top.txt deep.txt of A
    int64_t left;
  } cases[] = {
      {"both on the platform", {{"arvello:A/", everything}}, "copied copied", 0},
      {"top.txt left the source, deep.txt is on the platform",
       {{"arvello:A/", FoundFiles{{"sub/deep.txt", 10}}}, {"/src/A", FoundFiles{{"sub/deep.txt", 10}}}},
       "failed copied", 0},
      {"deep.txt is on the platform with another size, and still in the source",
       {{"arvello:A/", FoundFiles{{"top.txt", 10}, {"sub/deep.txt", 4}}}, {"/src/A", everything}},
       "copied seen", 1},
      {"the platform cannot be read", {{"arvello:A/", std::nullopt}}, "seen seen", 2},
      {"the source cannot be read", {{"/src/A", std::nullopt}}, "seen seen", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("UPDATE files SET status = 'seen', error_message = NULL, error_code = NULL; "
         "UPDATE folders SET status = 'pending';");
    settleFolderRuns(svc, pid, {ended("A")}, true, {}, sides(c.held), "[test]");
    EXPECT_EQ(fileStatus(pid, "A", "top.txt") + " " + fileStatus(pid, "A/sub", "deep.txt"), c.files);
    auto left = unsettledUnder(svc, pid, {"A"});
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, c.left);
    auto failed = svc.GetFailedFiles(Cancel::none(), pid);
    ASSERT_TRUE(failed);
    for (const auto& f : *failed) EXPECT_EQ(f.ErrorCode, "SOURCE_GONE") << f.Path << ": " << f.Error;
  }
}

}  // namespace
}  // namespace ozmir::transfer

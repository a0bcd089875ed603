// The destination folder tree against the demo platform, the answer shapes
// it never gives through a canned platform, and the shared child-listing
// cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/folder_cache.h"
#include "platform_api_fixture.h"

namespace ozmir::test {
namespace {

namespace fs = std::filesystem;
using rclone::RcloneItem;
using Items = std::vector<RcloneItem>;

// Lists a platform's destination folders, counts their files and resolves folder names to ids,
// then checks that two threads asking the child cache about one parent cause a single request. The
// fixture builds a small tree on the demo platform's disk and lists it so that the platform hands
// out ids. Later tests start a canned server and sign the same client in to it, which redirects
// the requests that follow. The cache tests hold an answer back until a second question has been
// asked, so the order of hold, first thread, second thread and release matters.
RcloneItem folderItem(std::string name, std::string path) { return RcloneItem{std::move(name), std::move(path), 0, true}; }

struct FolderTreeTest : PlatformApiTest {
  DemoPlatformOptions platformOptions() override {
    DemoPlatformOptions o;
    // Theirs is a root and also a shared root. The roots listing below expects neither it nor
    // Gamma, so changing these arguments changes that expected list.
    o.args = {"--root", "Mine", "--root", "Theirs", "--shared-root", "Theirs"};
    return o;
  }

  std::string idOf(const fs::path& relative) {
    auto id = dp->folderId(dp->storageDir() / relative);
    // A folder without an id is recorded as a failure, and the returned "?" cannot equal a decimal
    // id, so later comparisons fail too.
    EXPECT_TRUE(id) << relative;
    return id ? std::to_string(*id) : "?";
  }

  void SetUp() override {
    // The base set-up comes first because it creates the demo platform and the tokens used below.
    PlatformApiTest::SetUp();
    fs::create_directories(dp->storageDir() / "Mine" / "Alpha" / "Sub");
    fs::create_directories(dp->storageDir() / "Mine" / "Beta");
    fs::create_directories(dp->storageDir() / "Theirs" / "Gamma");
    // The count test relies on these three files: three at any depth below Mine, two of them below
    // Alpha.
    writeFile(dp->storageDir() / "Mine" / "top.txt", "1");
    writeFile(dp->storageDir() / "Mine" / "Alpha" / "a.txt", "22");
    writeFile(dp->storageDir() / "Mine" / "Alpha" / "Sub" / "b.txt", "333");
    // Folders made behind the platform's back get their ids when listed.
    ASSERT_TRUE(dp->getWithToken("/api/roots", tokens.accessToken));
    // The first request gives Mine, Alpha and Beta their ids; Sub lies one level deeper and gets
    // its own here. The order matters, since this address is built from Alpha's id.
    ASSERT_TRUE(dp->getWithToken("/api/folder/" + idOf("Mine/Alpha"), tokens.accessToken));
  }
};

TEST_F(FolderTreeTest, RootsAndSubFoldersFromThePlatform) {
  // An empty parent id asks for the roots, which come back together with their direct sub-folders
  // in one flat list.
  auto roots = rc.ListArvelloFolders(Cancel::none(), "");
  ASSERT_TRUE(roots) << roots.error().message();
  const std::string mine = idOf("Mine"), alpha = idOf("Mine/Alpha"), beta = idOf("Mine/Beta");
  EXPECT_EQ(*roots, (Items{folderItem("Mine", mine), folderItem("Alpha", mine + "/" + alpha), folderItem("Beta", mine + "/" + beta)}));

  auto children = rc.ListArvelloFolders(Cancel::none(), alpha);
  ASSERT_TRUE(children) << children.error().message();
  // Under a named parent the path is the bare id, without the "root/" prefix that the roots
  // listing gives.
  EXPECT_EQ(*children, (Items{folderItem("Sub", idOf("Mine/Alpha/Sub"))}));
  auto none = rc.ListArvelloFolders(Cancel::none(), beta);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());

  auto missing = rc.ListArvelloFolders(Cancel::none(), "999999");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "request returned status 404");
}

TEST_F(FolderTreeTest, CountsAndTheChosenDestination) {
  const std::string mine = idOf("Mine");
  // A failed count becomes -1, which no real count equals, so an error cannot pass for a number.
  EXPECT_EQ(rc.CountArvelloFiles(Cancel::none(), mine).value_or(-1), 3);
  rc.SetDestRoot(idOf("Mine/Alpha"));
  EXPECT_EQ(rc.GetDestCount(Cancel::none()).value_or(-1), 2);
  rc.SetDestRoot("999999");
  auto bad = rc.GetDestCount(Cancel::none());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "folder.get returned status 404");
}

TEST_F(FolderTreeTest, ResolvesFolderIdsFromNames) {
  const std::string mine = idOf("Mine"), alpha = idOf("Mine/Alpha"), sub = idOf("Mine/Alpha/Sub");
  rc.session().set({dp->host(), tokens.accessToken, "", Time(), 0});
  ASSERT_TRUE(rc.ConfigureArvelloRemote("https://" + dp->host(), mine));
  // The id given to the configuration is read back here, because the "arvello:" case below starts
  // from it.
  EXPECT_EQ(rc.getArvelloRootIDFromConfig().value_or("?"), mine);

  struct Case {
    std::string remote, name, want;
  } cases[] = {
      {"arvello:", "ALPHA", alpha},  // the configured root, letter case ignored
      {"arvello:" + mine + "/alpha", "Sub", sub},
      {"arvello:/" + alpha + "/", "sub", sub},
      {"arvello:" + alpha, "", alpha},
      // No starting id: looked up in the roots listing, whose sub-folder
      // entries carry "root/folder" paths.
      {"arvello:/", "mine", mine},
      {"arvello:/", "Alpha", alpha},
      {"arvello:" + mine, "Nope", "folder not found: Nope"},
      {"arvello", "Alpha", "invalid destRemote format: arvello"},
  };
  for (const auto& c : cases) {
    auto got = rc.ResolveArvelloFolderID(Cancel::none(), c.remote, c.name);
    // The wanted column holds an id for a success and the full message for a failure, so one
    // comparison serves both.
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.remote << " + " << c.name;
  }
}

TEST_F(FolderTreeTest, AnswerShapesTheDemoPlatformDoesNotGive) {
  auto cp = canned();
  ASSERT_TRUE(cp);
  cp->answer("GET", "/api/folder/1", 200, R"({"id":1,"type":"folder","name":"P","content":{"folders":[]}})");
  cp->answer("GET", "/api/folder/2", 200, R"([{"id":5,"name":"Five","parent_id":2}])");
  // The array holds the asked folder itself, with Seven nested in its content, next to Eight,
  // whose parent_id is a string. Seven and Eight are expected in the result, folder 3 is not.
  cp->answer("GET", "/api/folder/3", 200,
             R"([{"id":3,"name":"P","parent_id":null,"type":"folder","content":{"folders":[{"id":7,"name":"Seven"}]}},)"
             R"({"id":8,"name":"Eight","parent_id":"3"}])");
  // A page of HTML with status 200 must end as an error, not as an empty folder.
  cp->answer("GET", "/api/folder/4", 200, "<html>Session expired</html>", "text/html");
  cp->answer("GET", "/api/roots", 200, "[]");
  signInTo(cp->host());

  struct Case {
    std::string id;
    // An empty error means the listing must succeed and match the wanted items; otherwise this is
    // a fragment to find in the message.
    std::string error;
    Items want;
  } cases[] = {
      {"1", "", {}},
      {"2", "", {folderItem("Five", "5")}},
      {"3", "", {folderItem("Seven", "7"), folderItem("Eight", "8")}},
      {"4", "invalid JSON", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    auto got = rc.ListArvelloFolders(Cancel::none(), c.id);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.id << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.id;
    } else {
      ASSERT_FALSE(got) << c.id;
      EXPECT_NE(got.error().message().find(c.error), std::string::npos) << got.error().message();
    }
  }
}

TEST_F(FolderTreeTest, ConcurrentQuestionsAboutOneParentShareOneListing) {
  auto cp = canned();
  ASSERT_TRUE(cp);
  cp->answer("GET", "/api/folder/7", 200,
             R"({"id":7,"name":"P","content":{"folders":[{"id":70,"name":"Docs"},{"id":71,"name":"Pics"}]}})");
  signInTo(cp->host());
  // Holding the answer keeps the first listing in flight while the second thread asks.
  cp->hold("/api/folder/7");

  platform::ntfsFolderCache cache;
  Result<platform::ntfsFolderCache::Child> first, second;
  std::thread a([&] { first = cache.getOrFetchChildID(rc, Cancel::none(), "7", "docs"); });
  while (cp->waiting("/api/folder/7") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // This thread starts once the first request is waiting at the server, and asks for another child
  // of the same parent.
  std::thread b([&] { second = cache.getOrFetchChildID(rc, Cancel::none(), "7", "pics"); });
  // Give the second question time to reach the platform if it were to.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cp->release();
  a.join();
  b.join();

  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, "70");
  EXPECT_EQ(second->id, "71");
  EXPECT_TRUE(first->found && second->found);
  // Both children came out of one answer, although the two threads asked for different names.
  EXPECT_EQ(cp->hits("/api/folder/7"), 1);

  // Completed listings answer later questions, found or not.
  auto missing = cache.getOrFetchChildID(rc, Cancel::none(), "7", "nope");
  ASSERT_TRUE(missing);
  // An unknown name is a successful answer with found unset; an error is left for a listing that
  // failed.
  EXPECT_FALSE(missing->found);
  EXPECT_EQ(cp->hits("/api/folder/7"), 1);
}

TEST_F(FolderTreeTest, AFailedListingIsSharedThenRetried) {
  auto cp = canned();
  ASSERT_TRUE(cp);
  cp->answer("GET", "/api/folder/8", 503, R"({"error":"busy"})");
  signInTo(cp->host());
  cp->hold("/api/folder/8");

  platform::ntfsFolderCache cache;
  Result<platform::ntfsFolderCache::Child> first, second;
  std::thread a([&] { first = cache.getOrFetchChildID(rc, Cancel::none(), "8", "x"); });
  while (cp->waiting("/api/folder/8") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::thread b([&] { second = cache.getOrFetchChildID(rc, Cancel::none(), "8", "x"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cp->release();
  a.join();
  b.join();
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  // The second caller gets the first request's error, as the single hit below confirms.
  EXPECT_EQ(second.error().message(), "request returned status 503");
  EXPECT_EQ(cp->hits("/api/folder/8"), 1);

  cp->answer("GET", "/api/folder/8", 200, R"({"id":8,"content":{"folders":[{"id":80,"name":"X"}]}})");
  auto later = cache.getOrFetchChildID(rc, Cancel::none(), "8", "x");
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(later->id, "80");
  // The second hit shows that the failure was not kept: a later question asks the platform again.
  EXPECT_EQ(cp->hits("/api/folder/8"), 2);
}

}  // namespace
}  // namespace ozmir::test

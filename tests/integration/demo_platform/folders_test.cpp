// The platform's folders: directories under storage/ with stable ids,
// listed through the REST answers and kept in folders.json for the shim.
#include <filesystem>

#include <gtest/gtest.h>

#include "demo_platform_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks how directories under the platform's storage appear as folders with ids, counts and
// quotas. A test calls start, which launches the platform on a data folder owned by the fixture
// and keeps an access token; get then uses that token and parses the answer. Since the data folder
// outlives the process, a second start shows what survives a restart. Tests change the storage
// directly on disk and then look at what the REST answers say.
class FoldersTest : public ::testing::Test {
protected:
  void start(std::vector<std::string> args = {"--root", "Projets", "--shared-root", "Partage", "--root", "Partage"}) {
    DemoPlatformOptions o;
    o.args = std::move(args);
    o.dataDir = data.path() / "platform";
    // The old process must end before a new one opens the same data folder.
    dp.reset();
    auto started = DemoPlatform::start(o);
    ASSERT_TRUE(started) << started.error().message();
    dp = std::move(*started);
    auto tokens = dp->signIn();
    ASSERT_TRUE(tokens) << tokens.error().message();
    token = tokens->accessToken;
  }

  json get(const std::string& path, int wantStatus = 200) {
    auto res = dp->getWithToken(path, token);
    EXPECT_TRUE(res) << res.error().message();
    if (!res) return {};
    EXPECT_EQ(res->status, wantStatus) << path << ": " << res->body;
    EXPECT_TRUE(res->isJSON()) << path;
    // Parsing without exceptions turns a broken body into a discarded value, so the test goes on
    // to report its own failures.
    return json::parse(res->body, nullptr, false);
  }

  int64_t rootId(const std::string& name) {
    for (const auto& r : get("/api/roots?mode"))
      if (r["name"] == name) return r["id"];
    ADD_FAILURE() << "no root " << name;
    // The 0 only lets the caller go on; the failure is already recorded.
    return 0;
  }

  static json childNamed(const json& folder, const std::string& name) {
    for (const auto& f : folder["content"]["folders"])
      if (f["name"] == name) return f;
    // Null stands for "not found", so callers check the result before they read an id from it.
    return nullptr;
  }

  // Declared before dp and so destroyed after it: the platform stops before its data folder goes.
  TempDir data;
  std::unique_ptr<DemoPlatform> dp;
  std::string token;
};

TEST_F(FoldersTest, RootsCarryTheirTypeAndDirectSubFolders) {
  start();
  fs::create_directories(dp->storageDir() / "Projets" / "Clients");
  json roots = get("/api/roots?mode");
  // "Partage" is given both as a shared root and as a plain root, yet it must come once, as
  // shared. That makes two roots, not three.
  ASSERT_EQ(roots.size(), 2u);
  for (const auto& r : roots) {
    EXPECT_TRUE(r["id"].is_number_integer());
    EXPECT_EQ(r["type"], r["name"] == "Partage" ? "shared" : "personal");
  }
  // The order of the roots is not relied on.
  json projets = roots[0]["name"] == "Projets" ? roots[0] : roots[1];
  ASSERT_FALSE(childNamed(projets, "Clients").is_null());
}

TEST_F(FoldersTest, AFolderMadeOnDiskGetsAStableIdInListingsAndInFoldersJson) {
  start();
  const int64_t projets = rootId("Projets");
  // As rclone would, behind the platform's back.
  fs::create_directories(dp->storageDir() / "Projets" / "Clients" / "2024");

  json listing = get("/api/folder/" + std::to_string(projets) + "?depth=1");
  EXPECT_EQ(listing["id"], projets);
  json clients = childNamed(listing, "Clients");
  ASSERT_TRUE(clients.is_object()) << listing.dump();
  const int64_t clientsId = clients["id"];
  // The id looked up by directory must be the one the listing gave.
  EXPECT_EQ(dp->folderId(dp->storageDir() / "Projets" / "Clients"), clientsId);

  json inner = get("/api/folder/" + std::to_string(clientsId) + "?depth=1");
  EXPECT_EQ(inner["parent_id"], projets);
  ASSERT_TRUE(childNamed(inner, "2024").is_object());

  // Listing again, and after a restart on the same data, changes no id.
  EXPECT_EQ(childNamed(get("/api/folder/" + std::to_string(projets) + "?depth=1"), "Clients")["id"], clientsId);
  // Taken once the folders have their ids, so the comparison after the restart covers them as well
  // as the roots.
  auto before = dp->folderMap();
  ASSERT_TRUE(before);
  start();
  EXPECT_EQ(rootId("Projets"), projets);
  EXPECT_EQ(childNamed(get("/api/folder/" + std::to_string(projets) + "?depth=1"), "Clients")["id"], clientsId);
  auto after = dp->folderMap();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
  for (const auto& [id, dir] : *after) EXPECT_TRUE(dir.is_absolute()) << dir;
}

TEST_F(FoldersTest, FullCountsAndQuotasFollowTheStorage) {
  start();
  const fs::path projets = dp->storageDir() / "Projets";
  fs::create_directories(projets / "a" / "b");
  writeFile(projets / "one.txt", "12345");
  writeFile(projets / "a" / "b" / "two.txt", "123");
  const std::string id = std::to_string(rootId("Projets"));

  json full = get("/api/folder/" + id + "?full");
  // The counts go down the whole tree: one.txt and two.txt are the files, a and a/b the folders.
  // Projets itself is not counted.
  EXPECT_EQ(full["nb_files"], 2);
  EXPECT_EQ(full["nb_folders"], 2);

  json quotas = get("/api/quotas?folder=" + id);
  EXPECT_TRUE(quotas["platform"]["quota"].is_null());
  // 5 bytes in one.txt and 3 in two.txt.
  EXPECT_EQ(quotas["platform"]["used"], 8);
  // dump() writes a number without quotes, so this also fails if the id comes back as text.
  EXPECT_EQ(quotas["folder"]["folder"].dump(), id);

  // The user's 60 used is above the quota of 50 on purpose; the values must be reported as set,
  // not capped.
  ASSERT_TRUE(dp->control({{"quotas", {{"platform", {{"quota", 1000}}}, {"user", {{"quota", 50}, {"used", 60}}}}}}));
  quotas = get("/api/quotas");
  EXPECT_EQ(quotas["platform"]["quota"], 1000);
  EXPECT_EQ(quotas["user"]["quota"], 50);
  EXPECT_EQ(quotas["user"]["used"], 60);
  EXPECT_TRUE(quotas["folder"]["quota"].is_null());
  // Without a folder in the query, the answer names none.
  EXPECT_FALSE(quotas["folder"].contains("folder"));
}

TEST_F(FoldersTest, UnknownFoldersAreNotFound) {
  start();
  for (const char* path : {"/api/folder/999999?depth=1", "/api/folder/999999?full", "/api/quotas?folder=999999"}) {
    SCOPED_TRACE(path);
    // get already checks for status 404 and a JSON answer.
    json body = get(path, 404);
    EXPECT_TRUE(body.contains("error"));
  }
}

}  // namespace
}  // namespace ozmir::test

// Users and groups pages and rights requests.
#include <set>

#include <gtest/gtest.h>

#include "demo_platform_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {

using nlohmann::json;

// Checks the demo platform's user and group listings and its recording of rights requests. Each
// test starts its own process through startPlatform, signs in and sends the token with its calls.
// When the start fails, the helper records the failure and returns null, so tests assert the
// pointer before using it. Command line arguments set the number of users and groups, the page
// size, the roots or a seed file, and the expected values follow from them.
std::unique_ptr<DemoPlatform> startPlatform(std::vector<std::string> args) {
  DemoPlatformOptions o;
  o.args = std::move(args);
  auto started = DemoPlatform::start(o);
  EXPECT_TRUE(started) << started.error().message();
  return started ? std::move(*started) : nullptr;
}

TEST(DirectoryTest, UsersAndGroupsComeInPagesByOffset) {
  auto dp = startPlatform({"--users", "120", "--groups", "3", "--page-size", "50"});
  ASSERT_TRUE(dp);
  auto tokens = dp->signIn();
  ASSERT_TRUE(tokens) << tokens.error().message();

  std::set<int64_t> ids;
  // With 120 users in pages of 50, the offsets give 50, 50 and 20 entries. Offset 120 is just past
  // the end and must still answer 200, with an empty list.
  for (auto [offset, size] : {std::pair{0, 50}, {50, 50}, {100, 20}, {120, 0}}) {
    SCOPED_TRACE(offset);
    auto res = dp->getWithToken("/api/users?offset_start=" + std::to_string(offset), tokens->accessToken);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    json page = json::parse(res->body);
    EXPECT_EQ(page["nb_total_objects"], 120);
    EXPECT_EQ(page["objects"].size(), static_cast<size_t>(size));
    for (const auto& u : page["objects"]) {
      ids.insert(u["id"].get<int64_t>());
      EXPECT_FALSE(u["login"].get<std::string>().empty());
    }
  }
  // The set drops duplicates, so 120 ids mean that the pages neither overlap nor leave anyone out.
  EXPECT_EQ(ids.size(), 120u);

  auto groups = dp->getWithToken("/api/groups?offset_start=0", tokens->accessToken);
  ASSERT_TRUE(groups);
  json g = json::parse(groups->body);
  EXPECT_EQ(g["nb_total_objects"], 3);
  EXPECT_EQ(g["objects"].size(), 3u);

  // A negative offset is refused, not taken as 0.
  auto bad = dp->getWithToken("/api/users?offset_start=-1", tokens->accessToken);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST(DirectoryTest, ASeedFileIsServedAsWritten) {
  TempDir dir;
  // The user's id is text and the login is empty on purpose: both must come through without being
  // converted or filled in.
  writeFile(dir / "directory.json", R"({"users": [{"id": "42", "login": "", "email": "zoe@example.test", "lastname": "Zoé"}],
                                         "groups": [{"id": 7, "name": "Compta"}]})");
  auto dp = startPlatform({"--directory", (dir / "directory.json").string()});
  ASSERT_TRUE(dp);
  auto tokens = dp->signIn();
  ASSERT_TRUE(tokens);
  auto users = dp->getWithToken("/api/users?offset_start=0", tokens->accessToken);
  ASSERT_TRUE(users);
  // Whole JSON values are compared, so an added field or an id turned into the number 42 fails the
  // test.
  EXPECT_EQ(json::parse(users->body)["objects"][0],
            json::parse(R"({"id": "42", "login": "", "email": "zoe@example.test", "lastname": "Zoé"})"));
}

TEST(DirectoryTest, RightsAreRecordedOnlyWhenTheRequestIsSound) {
  auto dp = startPlatform({"--root", "Projets", "--users", "2"});
  ASSERT_TRUE(dp);
  auto tokens = dp->signIn();
  ASSERT_TRUE(tokens);
  auto folder = dp->folderId(dp->storageDir() / "Projets");
  ASSERT_TRUE(folder);
  const std::string f = std::to_string(*folder);

  struct Case {
    const char* name;
    std::string body;
    const char* contentType;
    bool withToken;
    int status;
  };
  // Only the first row is sound; each of the others breaks one rule. With folder id 17, "id as
  // text" sends "17" in quotes and must get 400, while a well-formed id that does not exist gets
  // 404.
  const Case cases[] = {
      {"sound", R"({"folder_id": )" + f + R"(, "target_id": 1001, "browse": true, "read": true})", "application/json", true, 201},
      {"no token", R"({"folder_id": )" + f + R"(, "target_id": 1001, "read": true})", "application/json", false, 401},
      {"id as text", R"({"folder_id": ")" + f + R"(", "target_id": 1001})", "application/json", true, 400},
      {"flag not boolean", R"({"folder_id": )" + f + R"(, "target_id": 1001, "write": 1})", "application/json", true, 400},
      {"unknown field", R"({"folder_id": )" + f + R"(, "target_id": 1001, "admin": true})", "application/json", true, 400},
      {"unknown folder", R"({"folder_id": 999999, "target_id": 1001, "read": true})", "application/json", true, 404},
      {"unknown target", R"({"folder_id": )" + f + R"(, "target_id": 31337, "read": true})", "application/json", true, 404},
      {"not JSON", "folder_id=1", "application/x-www-form-urlencoded", true, 415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request is built by hand so that a row can leave out the token or change the content
    // type.
    platform::HttpRequest r;
    r.method = "POST";
    r.url = dp->url("/api/right");
    r.body = c.body;
    r.header("Content-Type", c.contentType);
    if (c.withToken) r.bearer(tokens->accessToken);
    auto res = dp->client().send(Cancel::none(), r);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->status, c.status) << res->body;
  }
  auto recorded = dp->rights();
  ASSERT_EQ(recorded.size(), 1u);
  // The sound row must stay first in the table, as its body is what the single recorded right is
  // compared with.
  EXPECT_EQ(recorded[0], json::parse(cases[0].body));
}

}  // namespace
}  // namespace ozmir::test

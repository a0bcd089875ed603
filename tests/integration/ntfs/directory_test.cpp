// The users and groups directory and the rights request against the demo
// platform, answer shapes it never gives through a canned platform, and the
// matching on top of them.
#include <gtest/gtest.h>

#include "ntfs/matching.h"
#include "platform/directory.h"
#include "platform_api_fixture.h"

namespace ozmir::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// With 120 users at 50 per page, the users come in three pages of 50, 50 and 20, so a fetch that
// stopped after the first page would return 50.
struct Directory : PlatformApiTest {
  DemoPlatformOptions platformOptions() override {
    DemoPlatformOptions o;
    o.args = {"--users", "120", "--groups", "3", "--page-size", "50", "--root", "Partage"};
    return o;
  }
};

TEST_F(Directory, EveryPageOfUsersAndGroups) {
  auto all = platform::fetchArvelloUsersAndGroups(rc, Cancel::none());
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->users.size(), 120u);
  EXPECT_EQ(all->users.front().ID, "1001");
  // Ids run on from 1001, so the last of 120 users is 1120; seeing it at the back shows that the
  // last, partly filled page was read and the order kept.
  EXPECT_EQ(all->users.back().ID, "1120");
  EXPECT_EQ(all->users.back().Type, "user");
  ASSERT_EQ(all->groups.size(), 3u);
  EXPECT_EQ(all->groups[0], (platform::ArvelloUser{"5001", "group01", "Group 01", "", "group"}));
}

TEST_F(Directory, OnlyAnAdministratorReadsIt) {
  ASSERT_TRUE(dp->control({{"account", {{"role", 1}, {"can_admin", false}}}}));
  auto all = platform::fetchArvelloUsersAndGroups(rc, Cancel::none());
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "Arvello admin rights required");
}

TEST_F(Directory, GroupsThatCannotBeReadLeaveOnlyUsers) {
  auto cp = canned();
  ASSERT_TRUE(cp);
  cp->answer("GET", "/api/account", 200, R"({"role":3,"can_admin":true})");
  cp->answer("GET", "/api/users", 200, R"([{"id":"1","login":"jdupont","name":"Jean Dupont","email":"jd@corp.fr"}])");
  // The id is a JSON number here, while the user above has a string id. That is enough to make the
  // groups unreadable, yet the fetch still succeeds with an empty group list.
  cp->answer("GET", "/api/groups", 200, R"([{"id":1,"name":"numeric ids are refused here"}])");
  signInTo(cp->host());
  auto all = platform::fetchArvelloUsersAndGroups(rc, Cancel::none());
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->users.size(), 1u);
  EXPECT_TRUE(all->groups.empty());
  EXPECT_EQ(cp->hits("/api/users"), 1);

  // This replaces the earlier answer for the same method and path. Unlike the groups, users that
  // cannot be read fail the whole fetch.
  cp->answer("GET", "/api/users", 500, "down");
  auto failed = platform::fetchArvelloUsersAndGroups(rc, Cancel::none());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "failed to fetch users: API returned status 500: down");
}

TEST_F(Directory, RightsRequestsAreRecordedAsSent) {
  ASSERT_TRUE(dp->getWithToken("/api/roots", tokens.accessToken));
  auto id = dp->folderId(dp->storageDir() / "Partage");
  ASSERT_TRUE(id);
  const std::string folder = std::to_string(*id);
  // The folder is given here as a path whose last segment is the id, and as a bare id in the next
  // call; both are accepted.
  ASSERT_TRUE(platform::setArvelloFolderRights(rc, Cancel::none(), "10/" + folder, "1001", true, false, false));
  ASSERT_TRUE(platform::setArvelloFolderRights(rc, Cancel::none(), folder, "5002", true, true, true));
  auto rights = dp->rights();
  ASSERT_EQ(rights.size(), 2u);
  // With all three flags false after the first, the request carries just these five fields, and
  // the target id goes out as a number although it was passed as a string.
  EXPECT_EQ(rights[0], (json{{"folder_id", *id}, {"target_id", 1001}, {"browse", true}, {"read", true},
                              {"download", true}}));
  // The same five fields plus four more once the other flags are set.
  EXPECT_EQ(rights[1].size(), 9u);

  auto unknown = platform::setArvelloFolderRights(rc, Cancel::none(), folder, "999", true, false, false);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with("API returned status 404: ")) << unknown.error().message();
  auto badFolder = platform::setArvelloFolderRights(rc, Cancel::none(), "10/x", "1001", true, false, false);
  ASSERT_FALSE(badFolder);
  EXPECT_TRUE(badFolder.error().message().starts_with("invalid Arvello folder ID \"x\"")) << badFolder.error().message();
  // Neither refused request left a record, so the count stays at the two accepted above.
  EXPECT_EQ(dp->rights().size(), 2u);
}

TEST_F(Directory, PrincipalsMatchTheDemoDirectory) {
  auto all = platform::fetchArvelloUsersAndGroups(rc, Cancel::none());
  ASSERT_TRUE(all);
  auto r = ntfs::matchPrincipals({{"CORP\\user007", "S-1", "user", 2}, {"CORP\\Group 02", "S-2", "group", 1},
                                  {"CORP\\personne", "S-3", "user", 1}},
                                 all->users, all->groups);
  ASSERT_EQ(r.matches.size(), 3u);
  EXPECT_EQ(r.matches[0].Status, "exact");
  EXPECT_EQ(r.matches[0].Match->ID, "1007");
  EXPECT_EQ(r.matches[1].Status, "exact");
  EXPECT_EQ(r.matches[1].Match->ID, "5002");
  EXPECT_EQ(r.matches[2].Status, "missing");
  // 120 users plus 3 groups: the list offered for matching holds both kinds.
  EXPECT_EQ(r.allUsers.size(), 123u);
}

}  // namespace
}  // namespace ozmir::test

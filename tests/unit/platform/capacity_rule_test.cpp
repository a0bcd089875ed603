// The capacity rule and the account and quota answers it reads.
#include <gtest/gtest.h>

#include "platform/platform_api.h"

namespace ozmir::platform {
namespace {

using nlohmann::json;

// Either field is enough by itself: role 3 counts even when can_admin is false. An answer with
// neither field still parses and means no administrator.
TEST(CapacityRule, AdministratorIsCanAdminOrRoleThree) {
  struct Case {
    std::string body;
    bool admin;
  } cases[] = {
      {R"({"can_admin":true,"role":1})", true},
      {R"({"can_admin":false,"role":3})", true},
      {R"({"can_admin":false,"role":2})", false},
      {R"({"login":"x"})", false},
  };
  for (const auto& c : cases) {
    auto a = parseAccountAnswer(json::parse(c.body));
    ASSERT_TRUE(a) << c.body;
    EXPECT_EQ(isAdministrator(*a), c.admin) << c.body;
  }
  // A field of the wrong type or a body that is no object is an error, not an answer that quietly
  // means "no administrator".
  EXPECT_FALSE(parseAccountAnswer(json::parse(R"({"can_admin":"yes"})")));
  EXPECT_FALSE(parseAccountAnswer(json::parse("[]")));
}

// A scope is short when its quota minus its use is below the source size. In the second row the
// platform has 5 GB left and the user 2 GB, so a 3 GB source is blocked by the user scope alone.
TEST(CapacityRule, SmallestShortScopeBlocks) {
  constexpr int64_t GB = 1'000'000'000;
  struct Scope {
    // Empty means unlimited, which differs from a quota of zero.
    std::optional<int64_t> quota;
    int64_t used;
  };
  struct Case {
    std::string what;
    Scope platform, user, folder;
    int64_t source;
    std::string blocking;  // empty: allowed
  } cases[] = {
      {"no quotas", {{}, 7 * GB}, {{}, 7 * GB}, {{}, 0}, 100 * GB, ""},
      {"user is the smallest short scope", {10 * GB, 5 * GB}, {4 * GB, 2 * GB}, {{}, 0}, 3 * GB, "user"},
      {"equal to the source passes", {10 * GB, 7 * GB}, {{}, 0}, {{}, 0}, 3 * GB, ""},
      {"one byte short blocks", {10 * GB, 7 * GB + 1}, {{}, 0}, {{}, 0}, 3 * GB, "platform"},
      {"used above the quota blocks any copy", {{}, 0}, {{}, 0}, {100, 500}, 1, "folder"},
      {"folder smallest of three short", {2 * GB, 0}, {3 * GB, 0}, {1 * GB, 0}, 4 * GB, "folder"},
  };
  for (const auto& c : cases) {
    // Only the folder scope carries a folder ID; 77 must reach the result even in rows where the
    // folder has no quota.
    QuotasAnswer q{{c.platform.quota, c.platform.used, {}}, {c.user.quota, c.user.used, {}},
                   {c.folder.quota, c.folder.used, 77}};
    ArvelloCapacityCheck check;
    check.SourceBytes = c.source;
    applyQuotas(check, q);
    EXPECT_TRUE(check.Checked) << c.what;
    EXPECT_EQ(check.Allowed, c.blocking.empty()) << c.what;
    EXPECT_EQ(check.BlockingScope, c.blocking) << c.what;
    EXPECT_EQ(check.Folder.AppliedFolder, 77) << c.what;
    for (const auto* s : {&check.Platform, &check.User, &check.Folder}) {
      // Use can exceed the quota: 100 minus 500 would give -400, but the reported remainder stops
      // at zero.
      EXPECT_GE(s->RemainingBytes, 0) << c.what;
      if (!s->HasQuota) {
        // Without a quota both figures are zero, so a reader must look at HasQuota before taking a
        // remainder of zero for a full scope.
        EXPECT_EQ(s->QuotaBytes + s->RemainingBytes, 0) << c.what;
      }
    }
  }
}

// A null quota and an absent one both read as no quota. For the user scope, 100 minus 40 leaves
// the 60 expected in the status.
TEST(CapacityRule, QuotaAnswer) {
  auto q = parseQuotasAnswer(json::parse(
      R"({"platform":{"quota":null,"used":5},"user":{"quota":100,"used":40},"folder":{"used":1,"folder":12}})"));
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_FALSE(q->platform.quota);
  EXPECT_EQ(q->platform.used, 5);
  EXPECT_EQ(quotaStatus(q->user), (ArvelloQuotaStatus{true, 100, 40, 60, 0}));
  EXPECT_EQ(quotaStatus(q->folder), (ArvelloQuotaStatus{false, 0, 1, 0, 12}));
  // Wrong types fail the whole answer; reading them as "no quota" would lift the limit.
  EXPECT_FALSE(parseQuotasAnswer(json::parse(R"({"user":{"quota":"lots"}})")));
  EXPECT_FALSE(parseQuotasAnswer(json::parse(R"({"user":[1]})")));
}

// The comparison is on exact text. nlohmann's json sorts object keys, so the expected keys are
// alphabetical whatever the order of assignment. appliedFolder is written for folder 12 but left
// out where it is 0.
TEST(CapacityRule, JsonKeys) {
  ArvelloCapacityCheck c;
  c.Checked = true;
  c.IsAdmin = true;
  c.Allowed = false;
  c.SourceBytes = 3;
  c.BlockingScope = "user";
  c.User = {true, 10, 9, 1, 0};
  c.Folder = {false, 0, 2, 0, 12};
  EXPECT_EQ(json(c).dump(),
            R"({"allowed":false,"blockingScope":"user","checked":true,)"
            R"("folder":{"appliedFolder":12,"hasQuota":false,"quotaBytes":0,"remainingBytes":0,"usedBytes":2},)"
            R"("isAdmin":true,)"
            R"("platform":{"hasQuota":false,"quotaBytes":0,"remainingBytes":0,"usedBytes":0},)"
            R"("sourceBytes":3,)"
            R"("user":{"hasQuota":true,"quotaBytes":10,"remainingBytes":1,"usedBytes":9}})");
  // An empty blocking scope is omitted rather than written as an empty string.
  EXPECT_FALSE(json(ArvelloCapacityCheck{}).contains("blockingScope"));
  EXPECT_EQ(json(rclone::RcloneItem{"A", "10/11", 0, true}).dump(), R"({"IsDir":true,"Name":"A","Path":"10/11","Size":0})");
}

}  // namespace
}  // namespace ozmir::platform

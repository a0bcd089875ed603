// The capacity check against the demo platform's account and quotas.
#include <gtest/gtest.h>

#include "core/logger.h"
#include "platform_api_fixture.h"

namespace ozmir::test {
namespace {

using nlohmann::json;
using platform::CheckArvelloRemainingCapacity;

struct CapacityTest : PlatformApiTest {
  int64_t pid = 0;

  void SetUp() override {
    PlatformApiTest::SetUp();
    pid = addProvider("Local Computer", "local", "");
    // Only these first two files count towards the transfer: 1000 + 2000 = 3000 bytes. The copied
    // and failed ones are large enough that including either would change every result below.
    addFile(pid, "Docs", "a.bin", "seen", 1000);
    addFile(pid, "Docs", "b.bin", "seen", 2000);
    addFile(pid, "Docs", "sent.bin", "copied", 999'999);
    addFile(pid, "Docs", "bad.bin", "failed", 999'999);
  }

  Result<platform::ArvelloCapacityCheck> check(std::string dest = "") {
    return CheckArvelloRemainingCapacity(rc, svc, Cancel::none(), pid, dest);
  }
};

TEST_F(CapacityTest, BlockedByTheSmallestRemainingScope) {
  // Against 3000 bytes needed, the platform has 5000 left, the user 2000 and the folder 2500. User
  // and folder are both too small, and the smaller remainder names the blocking scope.
  ASSERT_TRUE(dp->control(json{{"quotas",
                                {{"platform", {{"quota", 10'000}, {"used", 5'000}}},
                                 {"user", {{"quota", 4'000}, {"used", 2'000}}},
                                 {"folder", {{"quota", 2'500}, {"used", 0}}}}}}));
  auto root = dp->folderMap();
  ASSERT_TRUE(root && !root->empty());
  std::string folder = std::to_string(root->begin()->first);
  log::Capture cap;

  auto c = check(folder);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_TRUE(c->Checked);
  EXPECT_TRUE(c->IsAdmin);
  EXPECT_FALSE(c->Allowed);
  EXPECT_EQ(c->SourceBytes, 3000);
  EXPECT_EQ(c->BlockingScope, "user");
  // The fields read: has a quota, quota, used, remaining, applied folder. The last is 0 except for
  // the folder scope, which carries the id that was checked.
  EXPECT_EQ(c->Platform, (platform::ArvelloQuotaStatus{true, 10'000, 5'000, 5'000, 0}));
  EXPECT_EQ(c->User, (platform::ArvelloQuotaStatus{true, 4'000, 2'000, 2'000, 0}));
  EXPECT_EQ(c->Folder, (platform::ArvelloQuotaStatus{true, 2'500, 0, 2'500, std::stoll(folder)}));
  EXPECT_TRUE(cap.contains("[capacity] ❌ transfer blocked by user quota (remaining=2000 < required=3000)"));
  EXPECT_TRUE(cap.contains("[capacity] user:     hasQuota=true remaining=2000 used=2000"));

  // Without a folder argument the chosen destination is used.
  rc.SetDestRoot(folder);
  auto viaDest = check();
  ASSERT_TRUE(viaDest) << viaDest.error().message();
  EXPECT_EQ(viaDest->Folder.AppliedFolder, std::stoll(folder));

  // The user now has 5000 - 2000 = 3000 left, exactly what is needed, and that is enough. A null
  // quota means that the folder has no limit, not a limit of zero.
  ASSERT_TRUE(dp->control(json{{"quotas", {{"user", {{"quota", 5'000}, {"used", 2'000}}},
                                           {"folder", {{"quota", nullptr}}}}}}));
  auto enough = check(folder);
  ASSERT_TRUE(enough) << enough.error().message();
  EXPECT_TRUE(enough->Allowed);
  EXPECT_EQ(enough->BlockingScope, "");
  EXPECT_FALSE(enough->Folder.HasQuota);
}

TEST_F(CapacityTest, NotEnforcedForOtherAccounts) {
  // A quota of one byte would block 3000 bytes if it were applied. For this account the check
  // reports itself as not done and allows the transfer, but still gives the source size.
  ASSERT_TRUE(dp->control(json{{"account", {{"role", 1}, {"can_admin", false}}},
                               {"quotas", {{"user", {{"quota", 1}, {"used", 0}}}}}}));
  auto c = check();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_FALSE(c->Checked);
  EXPECT_FALSE(c->IsAdmin);
  EXPECT_TRUE(c->Allowed);
  EXPECT_EQ(c->SourceBytes, 3000);
  // The fallback is the opposite of the expected value, so a failed lookup cannot pass as the
  // right answer.
  EXPECT_EQ(rc.IsCurrentUserAdmin(Cancel::none()).value_or(true), false);

  // Role 3 is enough without can_admin; the last test of this file shows the reverse, can_admin
  // with role 1.
  ASSERT_TRUE(dp->control(json{{"account", {{"role", 3}, {"can_admin", false}}}}));
  EXPECT_EQ(rc.IsCurrentUserAdmin(Cancel::none()).value_or(false), true);
}

TEST_F(CapacityTest, SkippedWithNothingToCopy) {
  exec("UPDATE files SET status = 'copied'");
  // Any platform request would fail: nothing listens there.
  signInTo("127.0.0.1:1");
  auto c = check();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_TRUE(c->Checked);
  EXPECT_TRUE(c->Allowed);
  // The account was never asked for, so this keeps its default although the demo account is an
  // administrator.
  EXPECT_FALSE(c->IsAdmin);
  EXPECT_EQ(c->SourceBytes, 0);
}

TEST_F(CapacityTest, Refusals) {
  EXPECT_EQ(CheckArvelloRemainingCapacity(rc, svc, Cancel::none(), 0, "").error().message(), "invalid provider ID");

  // The fault is used up after one request. The account is read before the quotas, so this error
  // shows that the first step had succeeded.
  ASSERT_TRUE(dp->control(json{{"faults", {{{"prefix", "/api/quotas"}, {"status", 503}, {"times", 1}}}}}));
  EXPECT_EQ(check().error().message(), "failed to fetch Arvello quotas: unexpected status 503 for /api/quotas");

  auto cp = canned();
  ASSERT_TRUE(cp);
  cp->answer("GET", "/api/account", 200, "<html><body>Maintenance</body></html>", "text/html");
  signInTo(cp->host());
  auto html = check();
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().message().starts_with("failed to fetch Arvello account: invalid JSON")) << html.error().message();

  // An empty address is refused as not configured, before any request could be sent.
  signInTo("");
  EXPECT_EQ(check().error().message(), "failed to fetch Arvello account: arvello platform/token not configured");
}

TEST_F(CapacityTest, APlatformAddressWithHttpKeepsItsScheme) {
  auto plain = CannedPlatform::startHttp();
  ASSERT_TRUE(plain) << plain.error().message();
  (*plain)->answer("GET", "/base/api/account", 200, R"({"can_admin":true,"role":1})");
  // The address has a scheme, a base path and a trailing slash. The request must arrive over plain
  // HTTP at /base/api/account, with a single slash at the join; any other path would get a 404.
  signInTo("http://" + (*plain)->host() + "/base/");
  auto admin = rc.IsCurrentUserAdmin(Cancel::none());
  ASSERT_TRUE(admin) << admin.error().message();
  EXPECT_TRUE(*admin);
  EXPECT_EQ((*plain)->hits("/base/api/account"), 1);
}

}  // namespace
}  // namespace ozmir::test

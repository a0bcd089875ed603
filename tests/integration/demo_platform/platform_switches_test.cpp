// The switches that make the demo platform misbehave on purpose, from the
// command line and at run time.
#include <gtest/gtest.h>

#include "demo_platform_harness.h"

namespace ozmir::test {
namespace {

using nlohmann::json;

// Checks the switches that inject faults, delays and account changes, given at start or sent later
// through the control endpoint. start launches a platform with the wanted arguments and signs in;
// get returns the raw result so that a test can look at a transport error, while status reduces it
// to a number and records such an error as a failure.
class SwitchesTest : public ::testing::Test {
protected:
  void start(std::vector<std::string> args = {}) {
    DemoPlatformOptions o;
    o.args = std::move(args);
    auto started = DemoPlatform::start(o);
    ASSERT_TRUE(started) << started.error().message();
    dp = std::move(*started);
    auto tokens = dp->signIn();
    ASSERT_TRUE(tokens) << tokens.error().message();
    token = tokens->accessToken;
  }

  Result<platform::HttpResponse> get(const std::string& path, std::chrono::milliseconds timeout = {}) {
    platform::HttpRequest r;
    r.url = dp->url(path);
    r.bearer(token);
    r.timeout = timeout;
    return dp->client().send(Cancel::none(), r);
  }

  int status(const std::string& path) {
    auto res = get(path);
    EXPECT_TRUE(res) << res.error().message();
    return res ? res->status : 0;
  }

  std::unique_ptr<DemoPlatform> dp;
  std::string token;
};

TEST_F(SwitchesTest, StatusFaultsHitTheirPrefixForAsManyTimesAsAsked) {
  // No count is given here, so the fault goes on: both calls below get 503.
  start({"--fail", "/api/quotas=503"});
  EXPECT_EQ(status("/api/quotas"), 503);
  EXPECT_EQ(status("/api/quotas"), 503);
  EXPECT_EQ(status("/api/account"), 200);

  // With times set to 2, the first two calls to /api/account get 500 and the third gets 200. The
  // call to /api/quotas in between has another prefix and uses up none.
  ASSERT_TRUE(dp->control({{"faults", {{{"prefix", "/api/account"}, {"status", 500}, {"times", 2}}}}}));
  EXPECT_EQ(status("/api/quotas"), 200) << "a new fault list replaces the old one";
  auto res = get("/api/account");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_TRUE(res->isJSON());
  EXPECT_EQ(status("/api/account"), 500);
  EXPECT_EQ(status("/api/account"), 200);
}

TEST_F(SwitchesTest, ADelayOutlastsAShortClientTimeOut) {
  start({"--delay", "/api/roots=30000"});
  // 300 ms against a delay of 30 seconds: the client gives up long before the answer.
  auto slow = get("/api/roots", std::chrono::milliseconds(300));
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().is(ErrorKind::Timeout)) << slow.error().message();
  EXPECT_EQ(status("/api/account"), 200);

  ASSERT_TRUE(dp->control({{"faults", json::array()}}));
  // The limit of 10 seconds is below the old delay, so a delay that was still active would fail
  // here.
  auto fast = get("/api/roots", std::chrono::milliseconds(10000));
  ASSERT_TRUE(fast) << fast.error().message();
  EXPECT_EQ(fast->status, 200);
}

TEST_F(SwitchesTest, AccountRoleFollowsTheSwitches) {
  start({"--role", "1", "--can-admin", "false"});
  auto account = [&] {
    auto res = get("/api/account");
    EXPECT_TRUE(res);
    return res ? json::parse(res->body) : json();
  };
  EXPECT_EQ(account()["role"], 1);
  EXPECT_EQ(account()["can_admin"], false);
  ASSERT_TRUE(dp->control({{"account", {{"role", 3}}}}));
  EXPECT_EQ(account()["role"], 3);
  // The change named only the role; can_admin keeps its value from the command line.
  EXPECT_EQ(account()["can_admin"], false);
}

TEST_F(SwitchesTest, TheControlEndpointWantsItsSecretAndSoundChanges) {
  start();
  auto post = [&](const std::string& body, const std::string& secret) {
    // Posted by hand so that the secret can be wrong.
    auto res = dp->client().postJSON(Cancel::none(), dp->url("/__control"), body, {{"X-Control-Secret", secret}});
    EXPECT_TRUE(res);
    return res ? res->status : 0;
  };
  EXPECT_EQ(post(R"({"token_lifetime": 5})", "wrong"), 403);
  EXPECT_FALSE(dp->control({{"token_lifetime", "long"}}));
  EXPECT_FALSE(dp->control({{"no_such_switch", true}}));
  // A change with one bad part applies nothing.
  EXPECT_FALSE(dp->control({{"token_lifetime", 5}, {"faults", {{{"status", 500}}}}}));
  auto tokens = dp->signIn();
  ASSERT_TRUE(tokens);
  // Still the default: neither the change with the wrong secret nor the one whose fault lacks a
  // prefix may have set the lifetime to 5.
  EXPECT_EQ(tokens->expiresIn, 3600);
}

}  // namespace
}  // namespace ozmir::test

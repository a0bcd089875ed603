#pragma once
// Auth and Rclone over a real catalogue, against a demo platform over HTTPS
// that the program's client trusts through the CA-bundle setting.
#include <gtest/gtest.h>

#include "auth/auth.h"
#include "core/shell_context.h"
#include "demo_platform_harness.h"
#include "platform/http_client.h"
#include "platform/platform_api.h"
#include "rclone/rclone.h"
#include "unit/catalogue/catalogue_fixture.h"

namespace ozmir::test {

// A window-shell context whose end the test decides.
struct ShellContextStub : ShellContext {
  std::stop_source stop;
  Cancel cancel() const override { return Cancel(stop.get_token()); }
  void emitEvent(std::string_view, const nlohmann::json&) override {}
};

struct AuthPlatformTest : ::testing::Test, Catalogue {
  std::unique_ptr<DemoPlatform> dp;
  std::unique_ptr<ScopedCaBundle> trust;
  rclone::Rclone rc{"rclone", dir / "rclone.conf"};
  auth::Auth auth{&repo, &rc};

  void SetUp() override { startPlatform(); }

  void startPlatform(DemoPlatformOptions options = {}) {
    trust.reset();  // restores the settings before the next one sets them
    auto started = DemoPlatform::start(std::move(options));
    ASSERT_TRUE(started) << started.error().message();
    dp = std::move(*started);
    trust = std::make_unique<ScopedCaBundle>(dp->caFile());
  }

  // The code the platform's authorization page gives for an authorization
  // URL, read from its redirect as the browser would receive it.
  std::string codeFor(const std::string& authURL) {
    platform::HttpClientOptions o;
    o.followRedirects = false;
    platform::HttpClient noRedirect(o);
    auto res = noRedirect.get(Cancel::none(), authURL);
    EXPECT_TRUE(res) << res.error().message();
    if (!res) return {};
    EXPECT_EQ(res->status, 302) << res->body;
    std::string location = res->header("Location");
    auto q = location.find('?');
    return q == std::string::npos ? "" : platform::queryValue(platform::parseQuery(location.substr(q + 1)), "code");
  }

  // A stored sign-in made directly with the platform.
  DemoTokens storeSignIn(std::string label = "") {
    auto t = dp->signIn();
    EXPECT_TRUE(t) << t.error().message();
    catalogue::Config c;
    c.AccountLabel = label.empty() ? dp->host() : label;
    c.AccessToken = t->accessToken;
    c.RefreshToken = t->refreshToken;
    c.TokenIssuedAt = Time::now();
    c.TokenExpires = Time::now().plus(std::chrono::seconds(t->expiresIn));
    auto st = repo.UpsertConfig(Cancel::none(), c);
    EXPECT_TRUE(st) << st.error().message();
    return t.value_or(DemoTokens{});
  }

  // The browser sign-in through the authorization page, then one platform
  // call: the requests a signed-in start makes.
  void signInAndAskForTheAccount() {
    std::string code = codeFor(*auth.BuildAuthURL(dp->host(), "av-import://oauth", 0));
    ASSERT_FALSE(code.empty());
    auto st = auth.ExchangeCodeForToken(Cancel::none(), dp->host(), code);
    ASSERT_TRUE(st) << st.error().message();
    auto account = platform::getArvelloAccount(rc, Cancel::none());
    ASSERT_TRUE(account) << account.error().message();
  }

  catalogue::Config config() {
    auto c = repo.FirstConfig(Cancel::none());
    EXPECT_TRUE(c) << c.error().message();
    return c.value_or(catalogue::Config{});
  }

  std::string conf() { return readFile(dir / "rclone.conf"); }
};

}  // namespace ozmir::test

#include "app/app.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "os/loopback.h"
#include "support/temp_dir.h"

namespace ozmir::app {
namespace {
using namespace std::chrono_literals;

struct FakeAuth : AuthFlows {
  std::string lastRedirect;
  std::vector<std::string> exchanged;
  bool exchangeFails = false;
  std::string BuildAuthURL(const std::string& platform, const std::string& redirect, int port) override {
    lastRedirect = redirect.find("%d") != std::string::npos ? "http://localhost:" + std::to_string(port) + "/callback"
                                                            : redirect;
    return "https://" + platform + "/oauth2/authorize";
  }
  Status ExchangeCodeForToken(const std::string&, const std::string& code) override {
    exchanged.push_back(code);
    if (exchangeFails) return fail("token request failed: 400");
    return {};
  }
  std::string CurrentPlatformHint() override { return "acme.example"; }
};

class AppFlows : public ::testing::Test {
protected:
  test::TempDir dir_;
  FakeAuth auth_;
  InstanceManager im_{std::make_shared<CodeQueue>(1), dir_ / "instance.lock"};
  App app_{&auth_, &im_, nullptr};
};

TEST_F(AppFlows, DeepLinkCodeIsExchanged) {
  ASSERT_TRUE(im_.codes().offer("code-1"));
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), "Deep link OAuth flow success!");
  EXPECT_EQ(auth_.lastRedirect, "av-import://oauth");
  EXPECT_EQ(auth_.exchanged, std::vector<std::string>{"code-1"});

  auth_.exchangeFails = true;
  ASSERT_TRUE(im_.codes().offer("code-2"));
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), "Token exchange error");
}

TEST_F(AppFlows, DeepLinkCancelAndTimeout) {
  auto waiting = std::async(std::launch::async, [&] { return app_.StartOAuthFlowDeepLink("acme.example"); });
  while (waiting.wait_for(20ms) != std::future_status::ready) app_.CancelOAuthFlow();
  EXPECT_EQ(waiting.get(), "OAuth flow cancelled by user");

  app_.flowTimeout = 50ms;
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), "Timeout or no authorization response");
  EXPECT_TRUE(auth_.exchanged.empty());
}

// A port that was free a moment ago (the probe socket is closed again).
int freePort() { return (*os::listenLoopback(0))->port(); }

TEST_F(AppFlows, LocalCallbackDeliversOneCodeAndRejectsErrors) {
  const int port = freePort();
  auto flow = std::async(std::launch::async, [&] { return app_.StartOAuthFlowLocalhost("acme.example", port); });
  httplib::Client client("localhost", port);
  // The server starts in the background: retry until it answers.
  auto denied = client.Get("/callback?error=access_denied");
  for (int i = 0; i < 200 && !denied; ++i) {
    std::this_thread::sleep_for(10ms);
    denied = client.Get("/callback?error=access_denied");
  }
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 400);
  EXPECT_EQ(denied->body, "Authorization error: access_denied\n");
  EXPECT_EQ(client.Get("/callback")->body, "No authorization code received.\n");
  auto first = client.Get("/callback?code=c1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "Received code. You can close this window now.\n");
  EXPECT_EQ(flow.get(), "Localhost OAuth flow success!");
  EXPECT_EQ(auth_.exchanged, std::vector<std::string>{"c1"});
  EXPECT_EQ(auth_.lastRedirect, "http://localhost:" + std::to_string(port) + "/callback");
}

TEST_F(AppFlows, LocalCallbackCancel) {
  const int port = freePort();
  auto flow = std::async(std::launch::async, [&] { return app_.StartOAuthFlowLocalhost("acme.example", port); });
  while (flow.wait_for(20ms) != std::future_status::ready) app_.CancelOAuthFlow();
  EXPECT_EQ(flow.get(), "OAuth flow cancelled by user");
}

TEST_F(AppFlows, WriteFileAndUrlRules) {
  EXPECT_TRUE(app_.WriteFile((dir_ / "report.csv").string(), "a;b\n"));
  EXPECT_EQ(test::readFile(dir_ / "report.csv"), "a;b\n");
  EXPECT_FALSE(app_.WriteFile((dir_ / "missing" / "x.csv").string(), "x"));
  // A NUL would cut the path short: nothing is written.
  EXPECT_FALSE(app_.WriteFile((dir_ / "cut.csv").string() + std::string("\0.txt", 5), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cut.csv"));
  // Without a shell nothing opens and nothing fails.
  app_.OpenURL("acme.example");
  app_.OpenPlatformInBrowser("  ");
  EXPECT_EQ(app_.ShowOpenDialog("t", "m"), std::vector<std::string>{});
  EXPECT_EQ(app_.GetWindowSize(), (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace ozmir::app

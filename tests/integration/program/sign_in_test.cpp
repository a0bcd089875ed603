#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "demo_platform_harness.h"
#include "os/loopback.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
using nlohmann::json;

// The whole browser sign-in through the bridge: the page asks App to sign in,
// the "browser" follows the platform's redirect and starts a second instance
// with the deep link, which hands the code to the running program.
class BridgeSignIn : public ::testing::Test {
protected:
  void SetUp() override {
    auto platform = DemoPlatform::start({});
    ASSERT_TRUE(platform) << platform.error().message();
    platform_ = std::move(*platform);
  }

  std::unique_ptr<HeadlessProgram> startProgram(const std::string& browser) {
    auto p = HeadlessProgram::start(
        {.appData = dir_.path(),
         .extraEnv = {"BROWSER=" + browser, "OZ_PROGRAM=" + programPath().string(),
                      "AV_CA_BUNDLE=" + platform_->caFile().string()}});
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    return p ? std::move(*p) : nullptr;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(platform_->port()); }
  static std::string helper() { return std::string(OZ_SOURCE_DIR) + "/tests/e2e/browser_helper.sh"; }

  TempDir dir_;
  std::unique_ptr<DemoPlatform> platform_;
};

TEST_F(BridgeSignIn, DeepLinkFlowSignsIn) {
  auto program = startProgram(helper());
  ASSERT_TRUE(program);
  auto before = program->call("Auth", "IsAuthenticated", json::array());
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["result"], false);

  auto result = program->call("App", "StartOAuthFlowDeepLink", json::array({host()}));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["result"], "Deep link OAuth flow success!") << program->log();

  EXPECT_EQ((*program->call("Auth", "IsAuthenticated", json::array()))["result"], true);
  auto token = (*program->call("Auth", "GetArvelloToken", json::array()))["result"].get<std::string>();
  EXPECT_FALSE(token.empty());
  const std::string log = program->log();
  EXPECT_EQ(log.find(token), std::string::npos) << "the token reached the log";
  EXPECT_NE(log.find("[App] Deep link OAuth flow success!"), std::string::npos);
}

TEST_F(BridgeSignIn, CancelEndsAWaitingFlowAtOnce) {
  auto program = startProgram("/bin/true");  // a browser that never comes back
  ASSERT_TRUE(program);
  auto waiting = std::async(std::launch::async, [&] {
    return program->call("App", "StartOAuthFlowDeepLink", json::array({host()}));
  });
  while (waiting.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    ASSERT_TRUE(program->call("App", "CancelOAuthFlow", json::array()));
  auto result = waiting.get();
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["result"], "OAuth flow cancelled by user");
}

TEST_F(BridgeSignIn, LocalCallbackFlowSignsIn) {
  auto program = startProgram(helper());
  ASSERT_TRUE(program);
  const int port = (*os::listenLoopback(0))->port();
  auto result = program->call("App", "StartOAuthFlowLocalhost", json::array({host(), port}));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["result"], "Localhost OAuth flow success!") << program->log();
  EXPECT_EQ((*program->call("Auth", "IsAuthenticated", json::array()))["result"], true);
}

// The user abandons a round, then finishes it in the browser after all: its
// link starts a second instance, which hands the late code over while no
// flow waits. The next round, with a fresh browser round, must still sign in.
TEST_F(BridgeSignIn, ALateCodeOfAnAbandonedRoundDoesNotSpoilTheNext) {
  // A browser that answers only once the test lets it.
  const auto answers = dir_ / "browser-answers";
  const auto browser = dir_ / "browser.sh";
  writeFile(browser, "#!/bin/sh\n[ -f '" + answers.string() + "' ] || exit 0\nexec '" + helper() + "' \"$@\"\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  auto program = startProgram(browser.string());
  ASSERT_TRUE(program);

  auto abandoned = std::async(std::launch::async, [&] {
    return program->call("App", "StartOAuthFlowDeepLink", json::array({host()}));
  });
  while (abandoned.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    ASSERT_TRUE(program->call("App", "CancelOAuthFlow", json::array()));
  EXPECT_EQ((*abandoned.get())["result"], "OAuth flow cancelled by user");

  auto late = runProgram({.appData = dir_.path(), .args = {"av-import://oauth?code=late-code-of-round-one"}});
  ASSERT_TRUE(late);
  EXPECT_EQ(late->code, 0);
  for (int i = 0; i < 500 && program->log().find("Code forwarded to channel") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(program->log().find("[singleinstance] Code forwarded to channel"), std::string::npos);

  writeFile(answers, "yes");
  auto next = program->call("App", "StartOAuthFlowDeepLink", json::array({host()}));
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["result"], "Deep link OAuth flow success!") << program->log();
  const std::string log = program->log();
  EXPECT_NE(log.find("[App] Dropped an authorization code (***"), std::string::npos) << log;
  EXPECT_EQ(log.find("late-code-of-round-one"), std::string::npos) << "the code reached the log";
}

}  // namespace
}  // namespace ozmir::test

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

#include "demo_platform_harness.h"
#include "os/loopback.h"
#include "os/process.h"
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
  const auto tokens = platform_->issuedTokens();
  EXPECT_FALSE(tokens.empty());
  const std::string log = program->log();
  for (const auto& token : tokens) EXPECT_EQ(log.find(token), std::string::npos) << "a token reached the log";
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

// Tokens that live a few seconds and an import that lasts several of their
// lifetimes: each rclone run that uses the platform starts with a live
// token, and the page's calls afterwards are answered, the token renewed
// when the platform refuses the expired one.
TEST(BridgeSignInLongImport, TheSignInOutlivesAnImportLongerThanItsTokens) {
  TempDir dir;
  auto platform = DemoPlatform::start({.args = {"--token-lifetime", "4", "--root", "Documents partagés"}});
  ASSERT_TRUE(platform) << platform.error().message();
  std::filesystem::create_directories((*platform)->storageDir() / "Documents partagés");
  // Between the stand-in and the real rclone: when a run that names the
  // platform starts, and until when the token it was given lives.
  auto real = os::findOnPath("rclone");
  ASSERT_TRUE(real);
  const auto runs = dir / "runs.txt";
  writeFile(dir / "rclone-recorder",
            "#!/bin/sh\n"
            "conf=''; prev=''\n"
            "for a in \"$@\"; do [ \"$prev\" = --config ] && conf=\"$a\"; prev=\"$a\"; done\n"
            "case \"$*\" in *arvello:*)\n"
            "  expiry=$(grep -o '\"expiry\":\"[^\"]*\"' \"$conf\" | head -n 1 | cut -d '\"' -f 4)\n"
            "  echo \"$(date +%s) $(date -d \"$expiry\" +%s)\" >> '" + runs.string() + "';;\n"
            "esac\n"
            "exec '" + real->string() + "' \"$@\"\n");
  std::filesystem::permissions(dir / "rclone-recorder", std::filesystem::perms::owner_all);
  for (const char* root : {"Un", "Deux", "Trois"}) {
    std::filesystem::create_directories(dir / "source" / root);
    for (int i = 0; i < 40; i++) writeFile(dir / "source" / root / (std::to_string(i) + ".txt"), std::string(4096, 'x'));
  }

  auto p = HeadlessProgram::start(
      {.appData = dir / "appdata",
       .extraEnv = {"BROWSER=" + std::string(OZ_SOURCE_DIR) + "/tests/e2e/browser_helper.sh",
                    "OZ_PROGRAM=" + programPath().string(), "AV_CA_BUNDLE=" + (*platform)->caFile().string(),
                    "OZ_SHIM_FOLDER_MAP=" + (*platform)->foldersFile().string(),
                    "OZ_REAL_RCLONE=" + (dir / "rclone-recorder").string(), "RCLONE_BWLIMIT=48k",
                    "AV_RCLONE_TRANSFERS=1"},
       .program = demoProgramPath()});
  ASSERT_TRUE(p) << p.error().message();
  auto& program = **p;
  const std::string host = "127.0.0.1:" + std::to_string((*platform)->port());
  ASSERT_EQ((*program.call("App", "StartOAuthFlowDeepLink", json::array({host})))["result"],
            "Deep link OAuth flow success!");
  auto roots = program.call("Rclone", "ListArvelloFolders", json::array({""}));
  ASSERT_TRUE(roots && (*roots)["result"].is_array() && !(*roots)["result"].empty()) << (roots ? roots->dump() : "");
  const std::string rootID = (*roots)["result"][0]["Path"].get<std::string>();
  ASSERT_EQ((*program.call("Rclone", "ConfigureArvelloRemote", json::array({"https://" + host, rootID})))["result"],
            json(nullptr));
  json paths = json::array();
  for (const char* root : {"Un", "Deux", "Trois"}) paths.push_back((dir / "source" / root).string());
  const auto began = std::chrono::steady_clock::now();
  auto prepared = program.call("Rclone", "PrepareLocalTransfer", json::array({paths}));
  ASSERT_TRUE(prepared && prepared->contains("result")) << (prepared ? prepared->dump() : "");
  auto copied = program.call("Rclone", "CopyLocalToArvello", json::array({paths, "arvello"}));
  ASSERT_TRUE(copied);
  EXPECT_EQ((*copied)["result"], json(nullptr)) << copied->dump();
  ASSERT_GT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8)) << "the import outlived no token";

  // Every run that named the platform started with a token still alive.
  std::istringstream lines(readFile(runs));
  int counted = 0;
  for (long long start, expiry; lines >> start >> expiry; counted++) EXPECT_GT(expiry, start);
  EXPECT_GE(counted, 3);
  // The page's next calls are answered, the expired token renewed on the way.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  auto admin = program.call("Rclone", "IsCurrentUserAdmin", json::array());
  ASSERT_TRUE(admin);
  EXPECT_FALSE(admin->contains("error")) << admin->dump();
  auto again = program.call("Rclone", "ListArvelloFolders", json::array({""}));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->contains("error")) << again->dump();
  const auto tokens = (*platform)->issuedTokens();
  EXPECT_GE(tokens.size(), 2u) << "the sign-in and at least one renewal";
  for (const auto& token : tokens) {
    EXPECT_EQ(program.log().find(token), std::string::npos) << "a token reached the log";
    EXPECT_EQ(readFile(dir / "appdata" / "OzmirImport" / "app.log").find(token), std::string::npos);
  }
}

}  // namespace
}  // namespace ozmir::test

/*
 * Drives the sign-in flows of App with a fake AuthFlows and a fake browser. A flow gets its
 * address from the fake, hands it to openExternal and blocks until a code, a cancel, a shutdown or
 * the timeout ends it; an accepted code goes to the fake's exchange. Because the flow calls block,
 * tests that must act in the meantime run them in std::async and poll opened() to learn that the
 * browser step was reached. The last tests cover which addresses App opens and what it does
 * without a shell.
 */
#include "app/app.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "core/logger.h"
#include "os/loopback.h"
#include "support/temp_dir.h"

namespace ozmir::app {
namespace {
using namespace std::chrono_literals;

// Stands in for the real sign-in: it records the redirect and the codes it is given, and each flag
// makes one step fail. Its fields have no lock, so tests read them only once the flow has
// returned.
struct FakeAuth : AuthFlows {
  std::string lastRedirect;
  std::vector<std::string> exchanged;
  bool exchangeFails = false;
  bool noChallenge = false;
  Result<std::string> BuildAuthURL(const std::string& platform, const std::string& redirect, int port) override {
    if (noChallenge) return fail("no PKCE challenge could be made: getrandom: no entropy");
    lastRedirect = redirect.find("%d") != std::string::npos ? "http://localhost:" + std::to_string(port) + "/callback"
                                                            : redirect;
    return "https://" + platform + "/oauth2/authorize";
  }
  Status ExchangeCodeForToken(const Cancel&, const std::string&, const std::string& code) override {
    exchanged.push_back(code);
    if (exchangeFails) return fail("token request failed: 400");
    return {};
  }
  std::string CurrentPlatformHint(const Cancel&) override { return "acme.example"; }
  std::string SignInState() override { return "state-of-this-round"; }
};

// One App over a fake sign-in, with an instance manager whose code queue holds a single code.
// Members are built in the order written: im_ needs dir_, and app_ keeps company with auth_ and
// im_ by pointer, so these come first.
class AppFlows : public ::testing::Test {
protected:
  AppFlows() {
    // The "browser": records what was opened and, when the test set one,
    // comes back with the code of this round.
    app_.openExternal = [this](const std::string& url) {
      std::lock_guard lock(openedMu_);
      opened_.push_back(url);
      // The code is queued before openExternal returns, and it carries the state that
      // FakeAuth::SignInState reports, so the flow takes it as its own. With browserCode_ empty
      // the user stays away and the flow keeps waiting.
      if (!browserCode_.empty()) im_.codes().offer({browserCode_, "state-of-this-round"});
    };
  }
  std::vector<std::string> opened() {
    // Flows in other threads may be adding to the list, so a copy is made under the lock.
    std::lock_guard lock(openedMu_);
    return opened_;
  }

  test::TempDir dir_;
  FakeAuth auth_;
  InstanceManager im_{std::make_shared<CodeQueue>(1), dir_ / "instance.lock"};
  App app_{&auth_, &im_, nullptr};
  std::mutex openedMu_;  // guards opened_
  std::vector<std::string> opened_;
  // Not guarded: set it before the flow starts.
  std::string browserCode_;
};

TEST_F(AppFlows, DeepLinkCodeIsExchanged) {
  browserCode_ = "code-1";
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), "Deep link OAuth flow success!");
  EXPECT_EQ(auth_.lastRedirect, "av-import://oauth");
  EXPECT_EQ(auth_.exchanged, std::vector<std::string>{"code-1"});
  EXPECT_EQ(opened(), std::vector<std::string>{"https://acme.example/oauth2/authorize"});

  // The second round gets a valid code but a failing exchange: the answer is the fixed text,
  // without the "400" of the underlying error.
  auth_.exchangeFails = true;
  browserCode_ = "code-2";
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), "Token exchange error");
}

// The user finished an abandoned round in the browser after all: its code
// reaches the program while no flow waits, and must not be taken (and fail)
// by the next round.
TEST_F(AppFlows, ALateCodeOfAnAbandonedRoundIsDropped) {
  log::Capture cap;
  // The queue has room for one code, so this one must be out before the browser opens; otherwise
  // the offer of round 2 would be refused.
  ASSERT_TRUE(im_.codes().offer({"late-code-of-round-1", "state-of-round-1"}));
  browserCode_ = "code-of-round-2";
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), "Deep link OAuth flow success!");
  EXPECT_EQ(auth_.exchanged, std::vector<std::string>{"code-of-round-2"});
  // The log gives only the length: "late-code-of-round-1" has 20 characters.
  EXPECT_TRUE(cap.contains("[App] Dropped an authorization code (***, 20 characters)"));
  EXPECT_FALSE(cap.contains("late-code-of-round-1"));
}

// Any local program can start a second instance with a link: a code that
// does not carry this round's state is dropped and the flow waits on.
TEST_F(AppFlows, ACodeWithoutThisRoundsStateIsNotTaken) {
  log::Capture cap;
  auto waiting = std::async(std::launch::async, [&] { return app_.StartOAuthFlowDeepLink("acme.example"); });
  while (opened().empty()) std::this_thread::sleep_for(5ms);
  // offer returns false while the queue is full, so each loop retries until the flow has taken the
  // code before. Once "the-code" is accepted, both planted codes have therefore been taken out,
  // and the exchanged list shows that neither was used.
  for (const char* state : {"", "forged"}) {
    while (!im_.codes().offer({"planted-code", state})) std::this_thread::sleep_for(5ms);
  }
  while (!im_.codes().offer({"the-code", "state-of-this-round"})) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(waiting.get(), "Deep link OAuth flow success!");
  EXPECT_EQ(auth_.exchanged, std::vector<std::string>{"the-code"});
  EXPECT_TRUE(cap.contains("whose state is not this sign-in's"));
}

// All three flows must report the reason from BuildAuthURL and stop there, before anything is
// opened.
TEST_F(AppFlows, NoFlowOpensTheBrowserWithoutAChallenge) {
  auth_.noChallenge = true;
  const std::string why = "Sign-in could not start: no PKCE challenge could be made: getrandom: no entropy";
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), why);
  EXPECT_EQ(app_.StartOAuthFlowLocalhost("acme.example", (*os::listenLoopback(0))->port()), why);
  EXPECT_EQ(app_.StartOAuthFlowCustomScheme("acme.example"), why);
  EXPECT_TRUE(opened().empty());
}

TEST_F(AppFlows, DeepLinkCancelAndTimeout) {
  // The cancel is repeated every 20 ms because the first one may come before the new thread has
  // begun its flow.
  auto waiting = std::async(std::launch::async, [&] { return app_.StartOAuthFlowDeepLink("acme.example"); });
  while (waiting.wait_for(20ms) != std::future_status::ready) app_.CancelOAuthFlow();
  EXPECT_EQ(waiting.get(), "OAuth flow cancelled by user");

  // Nothing offers a code here, so the flow runs into the shortened timeout. Getting the timeout
  // text also shows that the cancels above do not carry over to a later flow.
  app_.flowTimeout = 50ms;
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), "Timeout or no authorization response");
  EXPECT_TRUE(auth_.exchanged.empty());
}

// A port that was free a moment ago (the probe socket is closed again).
int freePort() { return (*os::listenLoopback(0))->port(); }

// The server starts in the background: retry until it answers.
httplib::Result getOnceListening(httplib::Client& client, const std::string& path) {
  auto res = client.Get(path);
  // Up to 200 retries 10 ms apart, about two seconds of waiting; after that the failed result is
  // returned, and callers assert on it.
  for (int i = 0; i < 200 && !res; ++i) {
    std::this_thread::sleep_for(10ms);
    res = client.Get(path);
  }
  return res;
}

// One callback server lives through the whole round: an error and a request without a code are
// answered but do not end the flow, and the first real code does.
TEST_F(AppFlows, LocalCallbackDeliversOneCodeAndRejectsErrors) {
  const int port = freePort();
  auto flow = std::async(std::launch::async, [&] { return app_.StartOAuthFlowLocalhost("acme.example", port); });
  httplib::Client client("localhost", port);
  auto denied = getOnceListening(client, "/callback?error=access_denied");
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 400);
  EXPECT_EQ(denied->body, "Authorization error: access_denied\n");
  EXPECT_EQ(client.Get("/callback")->body, "No authorization code received.\n");
  // A code counts once this round's browser was opened.
  while (opened().empty()) std::this_thread::sleep_for(5ms);
  auto first = client.Get("/callback?code=c1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "Received code. You can close this window now.\n");
  EXPECT_EQ(flow.get(), "Localhost OAuth flow success!");
  EXPECT_EQ(auth_.exchanged, std::vector<std::string>{"c1"});
  // The port given to the flow must be the one in the redirect, or the browser would come back to
  // a place where nobody listens.
  EXPECT_EQ(auth_.lastRedirect, "http://localhost:" + std::to_string(port) + "/callback");
}

TEST_F(AppFlows, LocalCallbackCancel) {
  const int port = freePort();
  auto flow = std::async(std::launch::async, [&] { return app_.StartOAuthFlowLocalhost("acme.example", port); });
  while (flow.wait_for(20ms) != std::future_status::ready) app_.CancelOAuthFlow();
  EXPECT_EQ(flow.get(), "OAuth flow cancelled by user");
}

// Uses LocalAuthServer directly to control the order: a code arrives, then acceptCodes is called,
// then the wait begins.
TEST_F(AppFlows, LocalCallbackCodeThatCameBeforeTheBrowserIsDropped) {
  const int port = freePort();
  WorkerGroup workers;
  LocalAuthServer server(nullptr, port, workers);
  httplib::Client client("localhost", port);
  ASSERT_TRUE(getOnceListening(client, "/callback?code=late-code"));
  server.acceptCodes();
  // The early code was answered but must not be delivered, so this short wait has to time out. The
  // same server must still take the next code.
  EXPECT_EQ(server.waitForCode(100ms).error().message(), "timeout waiting for authorization code");
  ASSERT_TRUE(client.Get("/callback?code=this-rounds-code"));
  auto code = server.waitForCode(5s);
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(*code, "this-rounds-code");
}

// Closing the window ends every waiting flow, the overlapping ones too, and
// a flow asked for afterwards ends at once.
TEST_F(AppFlows, ShutdownEndsEveryWaitingFlow) {
  std::vector<std::future<std::string>> flows;
  for (int i = 0; i < 2; ++i)
    flows.push_back(std::async(std::launch::async, [&] { return app_.StartOAuthFlowDeepLink("acme.example"); }));
  // The third flow waits on a callback server rather than the shared queue, so both kinds of
  // waiting are ended.
  flows.push_back(std::async(std::launch::async, [&] { return app_.StartOAuthFlowLocalhost("acme.example", freePort()); }));
  while (opened().size() < flows.size()) std::this_thread::sleep_for(5ms);
  // Called only after all three flows have opened the browser, so none of them is cut off before
  // that step.
  app_.Shutdown();
  for (auto& f : flows) {
    // The bounded wait makes a flow that was not woken fail here, instead of blocking in get().
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), "OAuth flow cancelled by user");
  }
  EXPECT_EQ(app_.StartOAuthFlowDeepLink("acme.example"), "OAuth flow cancelled by user");
  // Still three: the flow asked for after the shutdown ended without opening the browser.
  EXPECT_EQ(opened().size(), 3u);
}

TEST_F(AppFlows, OnlyWebAddressesAreOpened) {
  struct Case {
    std::string given;
    bool platform;          // OpenPlatformInBrowser, else OpenURL
    std::string opened;     // empty: nothing opened
  } cases[] = {
      {"https://acme.example/help", false, "https://acme.example/help"},
      {"  http://acme.example  ", false, "http://acme.example"},
      {"acme.example", false, ""},
      {"file:///etc/passwd", false, ""},
      {"javascript:alert(1)", false, ""},
      {"HTTPS://acme.example", false, ""},
      {"acme.example", true, "https://acme.example"},
      {" http://acme.example ", true, "http://acme.example"},
      {"https://acme.example", true, "https://acme.example"},
      {"   ", true, ""},
  };
  for (const auto& c : cases) {
    {
      // Starts each row with an empty list, so an address from the row before cannot count for
      // this one.
      std::lock_guard lock(openedMu_);
      opened_.clear();
    }
    if (c.platform) app_.OpenPlatformInBrowser(c.given);
    else app_.OpenURL(c.given);
    auto got = opened();
    EXPECT_EQ(got, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened}) << c.given;
  }
}

// The fixture passes no shell to App, so the dialog returns an empty list and the window size is 0
// by 0, while writing files still works. A missing parent folder is not created: the write fails.
TEST_F(AppFlows, WriteFileAndDialogsWithoutAShell) {
  EXPECT_TRUE(app_.WriteFile((dir_ / "report.csv").string(), "a;b\n"));
  EXPECT_EQ(test::readFile(dir_ / "report.csv"), "a;b\n");
  EXPECT_FALSE(app_.WriteFile((dir_ / "missing" / "x.csv").string(), "x"));
  // A NUL would cut the path short: nothing is written.
  EXPECT_FALSE(app_.WriteFile((dir_ / "cut.csv").string() + std::string("\0.txt", 5), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cut.csv"));
  EXPECT_EQ(app_.ShowOpenDialog("t", "m"), std::vector<std::string>{});
  EXPECT_EQ(app_.GetWindowSize(), (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace ozmir::app

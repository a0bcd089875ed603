// The platform sign-in end to end against the demo platform: authorization
// URL, the auto-approved code, the exchange with the PKCE verifier checked by
// the platform, and where the tokens end up; and the answers that must leave
// everything as it was.
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "auth_platform_fixture.h"
#include "canned_platform.h"
#include "core/logger.h"

namespace ozmir::test {
namespace {

using nlohmann::json;

// Follows one sign-in from the authorization URL to a working token, then compares the copies in
// catalogue, session, auth object and rclone.conf. The order is fixed: BuildAuthURL prepares the
// verifier that ExchangeCodeForToken needs for the code.
TEST_F(AuthPlatformTest, WholeSignInStoresTheTokensEverywhereAndLogsNoSecret) {
  // Only the platform is known at this point. Both tokens are empty, so those found later can only
  // come from the exchange.
  rc.session().set({dp->host(), "", "", Time(), 0});
  ASSERT_TRUE(rc.ConfigureArvelloRemote("https://" + dp->host(), "1"));

  log::Capture cap;
  std::string code = codeFor(*auth.BuildAuthURL(dp->host(), "av-import://oauth", 0));
  ASSERT_FALSE(code.empty());
  // Taken before the exchange, so an expiry counted from any later moment is at least this time
  // plus 3600 seconds.
  Time before = Time::now();
  auto st = auth.ExchangeCodeForToken(Cancel::none(), dp->host(), code);
  ASSERT_TRUE(st) << st.error().message();

  auto row = config();
  EXPECT_EQ(count("SELECT COUNT(*) FROM config"), 1);
  EXPECT_EQ(row.AccountLabel, dp->host());
  ASSERT_FALSE(row.AccessToken.empty());
  ASSERT_FALSE(row.RefreshToken.empty());
  EXPECT_GE(row.TokenExpires, before.plus(std::chrono::seconds(3600)));

  auto info = rc.session().values();
  EXPECT_EQ(info.ArvelloPlatform, dp->host());
  EXPECT_EQ(info.ArvelloToken, row.AccessToken);
  EXPECT_EQ(info.ArvelloRefreshToken, row.RefreshToken);
  EXPECT_EQ(info.ArvelloExpiresIn, 3600);
  EXPECT_EQ(auth.GetArvelloToken(), row.AccessToken);
  EXPECT_TRUE(auth.IsAuthenticated());
  // Searches for the quoted JSON key together with the value, so the token must stand in the right
  // field of the remote's token.
  EXPECT_NE(conf().find("\"access_token\":\"" + row.AccessToken + "\""), std::string::npos) << conf();
  EXPECT_NE(conf().find("\"refresh_token\":\"" + row.RefreshToken + "\""), std::string::npos) << conf();

  auto account = dp->getWithToken("/api/account", row.AccessToken);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->status, 200);
  EXPECT_TRUE(cap.contains("[auth] Token validation successful (status 200)"));
  // Goes through every captured line for the code and both tokens, including lines that the
  // expectations above do not name.
  for (const auto& line : cap.lines())
    for (const auto& secret : {code, row.AccessToken, row.RefreshToken})
      EXPECT_EQ(line.find(secret), std::string::npos) << "secret in log line: " << line;

  // A second exchange of the spent code fails and changes nothing.
  auto again = auth.ExchangeCodeForToken(Cancel::none(), dp->host(), code);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "token request failed: 400");
  EXPECT_EQ(config().AccessToken, row.AccessToken);
  EXPECT_EQ(auth.GetArvelloToken(), row.AccessToken);
}

// Two authorization URLs are built but only the code of the first is exchanged. The platform must
// refuse it, since the verifier now belongs to the second.
TEST_F(AuthPlatformTest, TheCodeOnlyWorksWithItsOwnVerifier) {
  std::string code = codeFor(*auth.BuildAuthURL(dp->host(), "av-import://oauth", 0));
  // A newer sign-in replaces the verifier the code was issued for.
  (void)auth.BuildAuthURL(dp->host(), "av-import://oauth", 0);
  auto st = auth.ExchangeCodeForToken(Cancel::none(), dp->host(), code);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "token request failed: 400");
  EXPECT_FALSE(auth.IsAuthenticated());
  EXPECT_EQ(count("SELECT COUNT(*) FROM config"), 0);
}

// Starts from an existing sign-in and lets the exchange fail in a different way in each case.
// Faults on the demo platform cover refused requests; the canned platform covers answers that are
// malformed or incomplete. After each case the old sign-in must be intact.
TEST_F(AuthPlatformTest, FailedExchangesStoreNothing) {
  auto canned = CannedPlatform::startHttps(dp->dataDir());
  ASSERT_TRUE(canned) << canned.error().message();
  CannedPlatform& cp = **canned;
  rc.session().set({"old.ozmir.com", "old-access", "old-refresh", Time(), 60});
  ASSERT_TRUE(rc.ConfigureArvelloRemote("https://old.ozmir.com", "1"));
  // These copies are taken once, before the loop, so a change made by one case would also show in
  // those after it.
  const std::string confBefore = conf();
  const auto before = rc.session().values();

  struct Case {
    std::string what;
    std::function<std::string()> arrange;  // returns the platform to sign in to
    std::string error;                     // whole text, or its start when it ends with "…"
  } cases[] = {
      {"token endpoint fails",
       [&] {
         // The fault applies to one request, so the token endpoint works again for the next case.
         EXPECT_TRUE(dp->control(json{{"faults", {{{"prefix", "/oauth2/token"}, {"status", 503}, {"times", 1}}}}}));
         return dp->host();
       },
       "token request failed: 503"},
      {"account check rejects the token",
       [&] {
         // Here the token endpoint succeeds and the account request fails: a token that was issued
         // but does not work must not be stored either.
         EXPECT_TRUE(dp->control(json{{"faults", {{{"prefix", "/api/account"}, {"status", 401}, {"times", 1}}}}}));
         return dp->host();
       },
       "received token is invalid or not working: token validation failed with status 401"},
      {"200 without access_token",
       [&] {
         cp.answer("POST", "/oauth2/token", 200, R"({"token_type":"Bearer","expires_in":3600})");
         return cp.host();
       },
       "no access_token in token response"},
      {"HTML instead of JSON",
       [&] {
         cp.answer("POST", "/oauth2/token", 200, "<!doctype html><p>Sign in", "text/html");
         return cp.host();
       },
       "failed to decode token response: invalid JSON…"},
      {"JSON of another shape",
       [&] {
         // This is valid JSON, so decoding succeeds and the check of its shape has to reject it.
         cp.answer("POST", "/oauth2/token", 200, R"(["access_token","x"])");
         return cp.host();
       },
       "failed to decode token response: token answer is array, not an object"},
  };
  for (const auto& c : cases) {
    std::string platform = c.arrange();
    // The demo platform checks the code, so a real one is fetched there. The canned platform gives
    // its fixed answer, so any text will do.
    std::string code = platform == dp->host() ? codeFor(*auth.BuildAuthURL(platform, "av-import://oauth", 0)) : "c0de";
    // The canned route still builds the URL, so that the exchange has a verifier; codeFor was not
    // used for it.
    if (platform != dp->host()) (void)auth.BuildAuthURL(platform, "av-import://oauth", 0);
    auto st = auth.ExchangeCodeForToken(Cancel::none(), platform, code);
    ASSERT_FALSE(st) << c.what;
    const std::string& want = c.error;
    // The ellipsis takes several bytes in UTF-8, so its length is measured and not taken as 1.
    // What remains, "failed to decode token response: invalid JSON", must start the message; the
    // parser's own wording may follow.
    if (want.ends_with("…"))
      EXPECT_TRUE(st.error().message().starts_with(want.substr(0, want.size() - std::string("…").size())))
          << c.what << ": " << st.error().message();
    else
      EXPECT_EQ(st.error().message(), want) << c.what;
    // The sign-in in place stays whole: platform, both tokens and expiry.
    const auto after = rc.session().values();
    // std::tie compares the four fields as one value, so a mix of old and new ones fails.
    EXPECT_EQ(std::tie(after.ArvelloPlatform, after.ArvelloToken, after.ArvelloRefreshToken, after.ArvelloExpiresIn),
              std::tie(before.ArvelloPlatform, before.ArvelloToken, before.ArvelloRefreshToken, before.ArvelloExpiresIn))
        << c.what;
    EXPECT_EQ(auth.GetArvelloToken(), "old-access") << c.what;
    // The old sign-in was put only into the session and rclone.conf, so the catalogue has no row
    // before the exchange and must have none after it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM config"), 0) << c.what;
    EXPECT_EQ(conf(), confBefore) << c.what;
  }
}

// Closing the window while the platform has not answered the code ends the
// exchange then, not after the request's own time limit.
TEST_F(AuthPlatformTest, AnExchangeTheCallerCancelsEndsAtOnceAndStoresNothing) {
  auto canned = CannedPlatform::startHttps(dp->dataDir());
  ASSERT_TRUE(canned) << canned.error().message();
  CannedPlatform& cp = **canned;
  cp.answer("POST", "/oauth2/token", 200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})");
  // The valid answer is held back, so the exchange can end early only through the cancel.
  cp.hold("/oauth2/token");
  (void)auth.BuildAuthURL(cp.host(), "av-import://oauth", 0);

  std::stop_source stop;
  // Runs on its own thread, because the call blocks until the platform answers or the stop is
  // requested.
  auto exchange = std::async(std::launch::async, [&] {
    return auth.ExchangeCodeForToken(Cancel(stop.get_token()), cp.host(), "c0de");
  });
  // Waits up to 500 times 10 ms, about 5 seconds, for the request to arrive. A cancel before that
  // would not test a request in flight.
  for (int i = 0; i < 500 && cp.waiting("/oauth2/token") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(cp.waiting("/oauth2/token"), 1);
  const auto stoppedAt = std::chrono::steady_clock::now();
  stop.request_stop();
  auto st = exchange.get();
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(5));
  // Released only after the exchange has returned and its time was measured, so the answer cannot
  // be what ended it.
  cp.release();
  ASSERT_FALSE(st);
  // The kind is checked as well, so that a time-out or a connection error does not pass for a
  // cancel.
  EXPECT_TRUE(st.error().is(ErrorKind::Cancelled)) << st.error().message();
  EXPECT_FALSE(auth.IsAuthenticated());
  EXPECT_EQ(count("SELECT COUNT(*) FROM config"), 0);
}

}  // namespace
}  // namespace ozmir::test

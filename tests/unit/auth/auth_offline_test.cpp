// Auth without a platform: the authorization URL, storing a sign-in, the
// refusals that come before any request, and the token loop's life.
#include <gtest/gtest.h>

#include <thread>

#include "auth_fixture.h"
#include "core/build_settings.h"
#include "core/logger.h"
#include "platform/url_text.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {

// Everything after the first '?' is parsed. A URL without one must be caught before the substr:
// npos + 1 wraps to 0, and the whole URL would then be read as a query.
platform::QueryValues queryOf(const std::string& url) {
  auto q = url.find('?');
  return q == std::string::npos ? platform::QueryValues{} : platform::parseQuery(url.substr(q + 1));
}

TEST_F(AuthTest, BuildAuthURLCarriesTheS256ChallengeWithSortedKeys) {
  std::string url = *auth.BuildAuthURL("acme.ozmir.com", "http://localhost:%d/callback", 53682);
  ASSERT_TRUE(url.starts_with("https://acme.ozmir.com/oauth2/authorize?client_id=")) << url;
  auto q = queryOf(url);
  std::vector<std::string> keys;
  for (const auto& [k, v] : q) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "code_challenge", "code_challenge_method", "redirect_uri",
                                            "response_type", "state"}));
  // The state the redirect must bring back: random, and this round's.
  EXPECT_EQ(platform::queryValue(q, "state"), auth.SignInState());
  EXPECT_GE(auth.SignInState().size(), 20u);
  EXPECT_EQ(platform::queryValue(q, "client_id"), build::kPlatformClientId);
  EXPECT_EQ(platform::queryValue(q, "redirect_uri"), "http://localhost:53682/callback");
  EXPECT_EQ(platform::queryValue(q, "response_type"), "code");
  EXPECT_EQ(platform::queryValue(q, "code_challenge_method"), "S256");
  // An S256 challenge is the base64url text of a 32-byte SHA-256 digest without padding: 256 bits
  // at 6 bits a character need 43 characters.
  EXPECT_EQ(platform::queryValue(q, "code_challenge").size(), 43u);

  // Each sign-in gets its own pair; a template without %d is used as it is.
  std::string again = *auth.BuildAuthURL("acme.ozmir.com", "av-import://oauth", 53682);
  EXPECT_NE(platform::queryValue(queryOf(again), "code_challenge"), platform::queryValue(q, "code_challenge"));
  EXPECT_NE(platform::queryValue(queryOf(again), "state"), platform::queryValue(q, "state"));
  EXPECT_EQ(platform::queryValue(queryOf(again), "redirect_uri"), "av-import://oauth");
}

TEST_F(AuthTest, BuildAndOpenURLOpensTheAuthorizationPage) {
  std::vector<std::string> opened;
  auth.openURL = [&](const std::string& u) {
    opened.push_back(u);
    return ok();
  };
  ASSERT_TRUE(auth.BuildAndOpenURL("acme.ozmir.com", "av-import://oauth"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].starts_with("https://acme.ozmir.com/oauth2/authorize?")) << opened[0];
  EXPECT_EQ(platform::queryValue(queryOf(opened[0]), "redirect_uri"), "av-import://oauth");
}

TEST_F(AuthTest, SaveConfigKeepsOneRowAndUpdatesRcloneAndItsFile) {
  addConfig("old.ozmir.com", "old-access", "old-refresh");
  // The session and rclone.conf start out with the old tokens. Without this step the later check
  // that old-access is gone from the file would hold even if saveConfig never touched it.
  rc.session().set({"old.ozmir.com", "old-access", "old-refresh", Time::now(), 60});
  ASSERT_TRUE(rc.ConfigureArvelloRemote("https://old.ozmir.com", "12"));

  auth.saveConfig("acme.ozmir.com", "new-access", "new-refresh", 3600);

  // The label differs from the stored one, yet the row count stays at one: a new sign-in takes the
  // place of the old row rather than joining it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM config"), 1);
  auto c = config();
  EXPECT_EQ(c.AccountLabel, "acme.ozmir.com");
  EXPECT_EQ(c.AccessToken, "new-access");
  EXPECT_EQ(c.RefreshToken, "new-refresh");
  auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(c.TokenExpires.toSystem() - c.TokenIssuedAt.toSystem());
  EXPECT_EQ(lifetime.count(), 3600);

  auto info = rc.session().values();
  EXPECT_EQ(info.ArvelloPlatform, "acme.ozmir.com");
  EXPECT_EQ(info.ArvelloToken, "new-access");
  EXPECT_EQ(info.ArvelloRefreshToken, "new-refresh");
  EXPECT_EQ(info.ArvelloExpiresIn, 3600);
  // The session must carry the very instant stored in the row; an expiry worked out from a second
  // reading of the clock would miss this equality.
  EXPECT_EQ(info.ArvelloTokenExpiry, c.TokenExpires);
  EXPECT_TRUE(auth.IsAuthenticated());
  EXPECT_EQ(auth.GetArvelloToken(), "new-access");
  std::string conf = readFile(dir / "rclone.conf");
  EXPECT_NE(conf.find("\"access_token\":\"new-access\""), std::string::npos) << conf;
  EXPECT_EQ(conf.find("old-access"), std::string::npos) << conf;
  EXPECT_EQ(auth.CurrentPlatformHint(Cancel::none()), "acme.ozmir.com");
}

TEST_F(AuthTest, CurrentPlatformHintIsTheTrimmedStoredLabel) {
  EXPECT_EQ(auth.CurrentPlatformHint(Cancel::none()), "");
  addConfig("  acme.ozmir.com ", "a", "r");
  EXPECT_EQ(auth.CurrentPlatformHint(Cancel::none()), "acme.ozmir.com");
  EXPECT_EQ(auth::Auth(nullptr, nullptr).CurrentPlatformHint(Cancel::none()), "");
}

TEST_F(AuthTest, RefreshRefusalsBeforeAnyRequest) {
  EXPECT_EQ(auth::Auth(nullptr, &rc).RefreshArvelloToken(Cancel::none()).error().message(),
            "repository not configured on Auth");
  EXPECT_EQ(auth.RefreshArvelloToken(Cancel::none()).error().message(),
            "no refresh token or account label available for Arvello");
  addConfig("acme.ozmir.com", "a", "");
  EXPECT_EQ(auth.RefreshArvelloToken(Cancel::none()).error().message(),
            "no refresh token or account label available for Arvello");
  // Three spaces count as a label that is present but invalid, so the text differs from the one
  // above. It also shows that this row is read instead of the earlier one, whose empty refresh
  // token would give the previous refusal again.
  addConfig("   ", "a", "r");
  EXPECT_EQ(auth.RefreshArvelloToken(Cancel::none()).error().message(), "invalid Arvello account label");
  // The refresh token goes only where a code would: to a plain host. A
  // request would have failed with another text (no such host here).
  for (std::string bad : {"evil.example/steal?", "user@evil.example", "acme.ozmir.com#x", "a b"}) {
    addConfig(bad, "a", "the-refresh-token");
    auto st = auth.RefreshArvelloToken(Cancel::none());
    ASSERT_FALSE(st) << bad;
    EXPECT_TRUE(st.error().message().starts_with("invalid Arvello account label \"")) << st.error().message();
    EXPECT_EQ(config().RefreshToken, "the-refresh-token");
  }
}

TEST_F(AuthTest, NoSignInStartsWithoutAChallenge) {
  // The replaced generator acts as a system that cannot supply random bytes. Its error has to stop
  // both BuildAuthURL and BuildAndOpenURL before the opener is called.
  auth.makePkce = [] { return Result<auth::PkcePair>(fail("getrandom: no entropy")); };
  std::vector<std::string> opened;
  auth.openURL = [&](const std::string& u) {
    opened.push_back(u);
    return ok();
  };
  auto url = auth.BuildAuthURL("acme.ozmir.com", "av-import://oauth", 0);
  ASSERT_FALSE(url) << *url;
  EXPECT_EQ(url.error().message(), "no PKCE challenge could be made: getrandom: no entropy");
  EXPECT_FALSE(auth.BuildAndOpenURL("acme.ozmir.com", "av-import://oauth"));
  EXPECT_TRUE(opened.empty());
  // A source that "succeeds" with nothing is no better.
  auth.makePkce = [] { return Result<auth::PkcePair>(auth::PkcePair{}); };
  EXPECT_FALSE(auth.BuildAuthURL("acme.ozmir.com", "av-import://oauth", 0));
}

// The page passes the host and the token before an import, but neither the
// refresh token nor the expiry, which rclone needs to refresh the token
// during a long import.
TEST_F(AuthTest, ThePagesPlatformInfoKeepsTheStoredRefreshTokenAndExpiry) {
  auth.saveConfig("acme.ozmir.com", "the-access", "the-refresh", 3600);
  const auto before = rc.session().values();
  // An empty refresh token, a lifetime of 0 and a zero Time mean that the caller does not know
  // these values, not that they should be cleared. The host and access token match the stored ones
  // here, so the stored rest must survive.
  auth.SetArvelloInfo("acme.ozmir.com", "the-access", "", 0, Time());
  ASSERT_TRUE(rc.ConfigureArvelloRemote("https://acme.ozmir.com", "42"));
  const auto after = rc.session().values();
  EXPECT_EQ(after.ArvelloRefreshToken, "the-refresh");
  EXPECT_EQ(after.ArvelloTokenExpiry, before.ArvelloTokenExpiry);
  EXPECT_EQ(after.ArvelloExpiresIn, 3600);
  std::string conf = readFile(dir / "rclone.conf");
  EXPECT_NE(conf.find("\"refresh_token\":\"the-refresh\""), std::string::npos) << conf;
  // The zero Time passed above must not reach the file as a date in year 1.
  EXPECT_EQ(conf.find("0001-01-01"), std::string::npos) << conf;

  // An older token the page still holds does not replace the current one.
  auth.SetArvelloInfo("acme.ozmir.com", "older-access", "", 0, Time());
  EXPECT_EQ(rc.session().values().ArvelloToken, "the-access");
  EXPECT_EQ(auth.GetArvelloToken(), "the-access");
}

TEST_F(AuthTest, WithoutAStoredSignInQuickStartOpensStepOneAndNothingIsTakenOver) {
  auto check = auth.QuickStart(Cancel::none());
  EXPECT_EQ(nlohmann::json(check).dump(), R"({"step":1})");
  EXPECT_FALSE(auth.IsAuthenticated());

  // A stored row whose platform cannot be reached is no working sign-in.
  addConfig("127.0.0.1:1", "stale", "r");
  // The row alone is not enough to count as signed in. Port 1 of the loopback address keeps the
  // attempt on this machine, and after it fails the stale token must not have been put into
  // rclone's session either.
  EXPECT_EQ(auth.QuickStart(Cancel::none()).Step, 1);
  EXPECT_FALSE(auth.IsAuthenticated());
  EXPECT_EQ(rc.session().values().ArvelloToken, "");
}

TEST_F(AuthTest, ExchangeRefusesAPlatformThatIsNoPlainHost) {
  (void)auth.BuildAuthURL("acme.ozmir.com", "av-import://oauth", 0);
  // A sign-in round was started first, so the refusal comes from the address and not from a
  // missing verifier. An empty host is refused with the same text as a malformed one.
  for (std::string bad : {"evil.example/steal?", "user@evil.example", "", "acme.ozmir.com#x", "a b"}) {
    auto st = auth.ExchangeCodeForToken(Cancel::none(), bad, "the-code");
    ASSERT_FALSE(st) << bad;
    EXPECT_TRUE(st.error().message().starts_with("invalid platform address")) << st.error().message();
  }
  EXPECT_FALSE(auth.IsAuthenticated());
  EXPECT_EQ(count("SELECT COUNT(*) FROM config"), 0);
}

TEST_F(AuthTest, TokenLoopChecksOnEachTickAndEndsWithTheWindow) {
  log::Capture cap;
  auto shell = std::make_shared<TestShell>();
  // The interval is set before the loop starts, and is short so that ticks come within the test's
  // time. The catalogue has no row, so a tick's check fails and its refresh is refused without a
  // request.
  auth.tokenLoopInterval = std::chrono::milliseconds(20);
  auth.StartArvelloTokenLoop(shell);
  // The wait polls for the refresh message with a limit of 20 seconds, so a loop that never ticks
  // ends in the failed expectations below instead of hanging.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cap.contains("periodic Arvello token refresh failed: no refresh token or account label available for Arvello") &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(cap.contains("[auth] Token validation failed - attempting refresh"));
  EXPECT_TRUE(cap.contains("[auth] periodic Arvello token refresh failed: no refresh token or account label available for Arvello"));

  shell->stop.request_stop();
  // After the window's end no further tick runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The pause before this count gives a tick already under way time to write its lines. The second
  // pause is five intervals of 20 ms long, so a loop still running would add lines to the log.
  size_t ticks = cap.lines().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(cap.lines().size(), ticks);
}

TEST_F(AuthTest, SaveProviderToken) {
  const std::string token = R"({"access_token":"ya29.x","token_type":"Bearer","refresh_token":"1//r","expiry":"2030-01-02T03:04:05Z"})";
  // The stored flag says whether a provider row must appear. In the first case the log text before
  // the token line is skipped and the second token line ignored; in the others there is no token
  // line, or its value is no JSON, and no row is written.
  struct Case {
    std::string name, kind, output;
    bool stored;
  } cases[] = {
      {"Google Drive", "gdrive", "2024/01/01 NOTICE: Make sure your Redirect URL is set\n"
                                 "Paste the following into your remote machine --->\n"
                                 "token = " + token + "\n"
                                 "token = {\"access_token\":\"second\"}\n",
       true},
      {"Dropbox", "dropbox", "Config done, no token here\n", false},
      {"Box", "box", "token = {not json}\n", false},
  };
  for (const auto& c : cases) {
    // The call succeeds even when nothing could be stored, so output without a usable token does
    // not count as an error; only the look-up afterwards tells the cases apart.
    ASSERT_TRUE(auth::saveProviderToken(repo, c.kind, c.name, c.output)) << c.name;
    auto p = repo.ProviderByKind(Cancel::none(), c.kind);
    ASSERT_EQ(p.has_value(), c.stored) << c.name;
    if (!p) continue;
    EXPECT_EQ(p->Name, c.name);
    EXPECT_EQ(p->AccessToken, token);  // the whole JSON of the first token line
    EXPECT_EQ(p->RefreshToken, "1//r");
    EXPECT_EQ(p->TokenExpires, *parseCatalogueTime("2030-01-02T03:04:05Z"));
  }
}

TEST_F(AuthTest, SaveProviderTokenExpiryFromLifetimeAndThroughRclone) {
  auth::installProviderTokenHook(rc, repo);
  Time before = Time::now();
  ASSERT_TRUE(rc.persistToken("onedrive", "token = {\"access_token\":\"x\",\"expires_in\":3600}\n"));
  auto p = repo.ProviderByKind(Cancel::none(), "onedrive");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->Name, "OneDrive");
  // The expiry is the current time plus expires_in, taken at some moment inside the call. The
  // readings before and after it bracket that moment, so no exact value is needed.
  EXPECT_GE(p->TokenExpires, before.plus(std::chrono::seconds(3600)));
  EXPECT_LE(p->TokenExpires, Time::now().plus(std::chrono::seconds(3600)));
}

}  // namespace
}  // namespace ozmir::test

// Refreshing the platform token against the demo platform, and the token
// loop's refresh of a token that stopped working.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "auth_platform_fixture.h"
#include "core/logger.h"

namespace ozmir::test {
namespace {

using nlohmann::json;

// Starts each test with one sign-in present in the catalogue, the session and rclone.conf, so that
// a refresh has to update all of them. `stored` keeps the first tokens for comparison.
struct RefreshTest : AuthPlatformTest {
  DemoTokens stored;

  void SetUp() override {
    AuthPlatformTest::SetUp();
    stored = storeSignIn();
    // The session is filled before the remote is configured, because that call is given no token
    // of its own.
    rc.session().set({dp->host(), stored.accessToken, stored.refreshToken, Time(), stored.expiresIn});
    ASSERT_TRUE(rc.ConfigureArvelloRemote("https://" + dp->host(), "1"));
  }

  // Checks that catalogue, auth object, session and rclone.conf agree on one new access token.
  // `refreshWanted` is the rotated refresh token or the old one, depending on what the platform
  // answered. The request at the end shows that the platform accepts the token, which equal copies
  // alone would not prove.
  void expectNewAccessTokenEverywhere(const std::string& refreshWanted) {
    auto row = config();
    EXPECT_NE(row.AccessToken, stored.accessToken);
    EXPECT_EQ(row.RefreshToken, refreshWanted);
    EXPECT_EQ(auth.GetArvelloToken(), row.AccessToken);
    auto info = rc.session().values();
    EXPECT_EQ(info.ArvelloToken, row.AccessToken);
    EXPECT_EQ(info.ArvelloRefreshToken, refreshWanted);
    EXPECT_EQ(info.ArvelloTokenExpiry, row.TokenExpires);
    EXPECT_NE(conf().find("\"access_token\":\"" + row.AccessToken + "\""), std::string::npos) << conf();
    auto account = dp->getWithToken("/api/account", row.AccessToken);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->status, 200);
  }
};

TEST_F(RefreshTest, RotatedRefreshTokenReplacesTheStoredOneInPlace) {
  // Read before the refresh: the same id afterwards shows that the row was updated and not
  // replaced by a new one.
  int64_t id = config().ID;
  auto st = auth.RefreshArvelloToken(Cancel::none());
  ASSERT_TRUE(st) << st.error().message();
  auto row = config();
  EXPECT_EQ(row.ID, id);
  EXPECT_NE(row.RefreshToken, stored.refreshToken);
  expectNewAccessTokenEverywhere(row.RefreshToken);
}

TEST_F(RefreshTest, AnAnswerWithoutRefreshTokenKeepsTheStoredOne) {
  // The platform now leaves the refresh token out of its answer. The stored one must survive, or
  // the next refresh would have nothing to send.
  ASSERT_TRUE(dp->control(json{{"refresh_without_refresh_token", true}}));
  auto st = auth.RefreshArvelloToken(Cancel::none());
  ASSERT_TRUE(st) << st.error().message();
  expectNewAccessTokenEverywhere(stored.refreshToken);
}

// Each case swaps the save step for one that hands out the listed errors first and then saves for
// real. With two errors the third call saves, so 3 calls are expected. Busy errors are recognised
// by their text as well as by their kind, also when wrapped.
TEST_F(RefreshTest, BusyCatalogueIsRetriedOtherFailuresAreNot) {
  struct Case {
    std::string what;
    std::vector<Error> failures;  // answered before the real save
    int calls;
    std::string error;  // empty: success
  } cases[] = {
      {"locked twice, then saved",
       {Error("database is locked"), Error::wrap("upsert config", Error("busy", ErrorKind::Busy))}, 3, ""},
      {"busy five times",
       std::vector<Error>(5, Error("SQLITE_BUSY: database is locked")), 5,
       "failed to persist refreshed Arvello config after retries: SQLITE_BUSY: database is locked"},
      {"another failure", {Error("disk I/O error")}, 1, "failed to persist refreshed Arvello config: disk I/O error"},
  };
  // Keeps the waits between attempts short, so the case with five busy answers does not slow the
  // test down.
  auth.busyRetryWait = std::chrono::milliseconds(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = config().AccessToken;
    std::string memoryBefore = auth.GetArvelloToken();
    int calls = 0;
    auth.upsertRefreshedConfig = [&](const Cancel& cancel, const catalogue::Config& row) -> Status {
      // `calls` both picks the next error and counts the attempt. In the five-error case a sixth
      // attempt would succeed and make the count 6, so the expected 5 also proves that the retries
      // stop.
      if (calls < static_cast<int>(c.failures.size())) return std::unexpected(c.failures[calls++]);
      ++calls;
      return repo.UpsertConfig(cancel, row);
    };
    auto st = auth.RefreshArvelloToken(Cancel::none());
    EXPECT_EQ(calls, c.calls);
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_NE(config().AccessToken, before);
      EXPECT_EQ(auth.GetArvelloToken(), config().AccessToken);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
      EXPECT_EQ(config().AccessToken, before);
      // After a failed save the token in memory must still be the old one, or it would differ from
      // the catalogue.
      EXPECT_EQ(auth.GetArvelloToken(), memoryBefore);
    }
    // Each refresh spends the stored refresh token: start the next case anew.
    stored = storeSignIn();
  }
}

TEST_F(RefreshTest, RefusedRefreshChangesNothing) {
  // The fault answers one request with status 400 and is then used up.
  ASSERT_TRUE(dp->control(json{{"faults", {{{"prefix", "/oauth2/token"}, {"status", 400}, {"times", 1}}}}}));
  const std::string confBefore = conf();
  auto st = auth.RefreshArvelloToken(Cancel::none());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "refresh request failed: status=400");
  EXPECT_EQ(config().AccessToken, stored.accessToken);
  EXPECT_EQ(config().RefreshToken, stored.refreshToken);
  // The full text is compared, so even a rewrite with other formatting would fail.
  EXPECT_EQ(conf(), confBefore);
}

TEST_F(RefreshTest, TheLoopRefreshesATokenThatStoppedWorking) {
  // Capturing starts before the loop does, so that its first lines are not missed.
  log::Capture cap;
  ASSERT_TRUE(dp->control(json{{"expire_tokens", true}}));
  auto shell = std::make_shared<ShellContextStub>();
  auth.tokenLoopInterval = std::chrono::milliseconds(20);
  auth.StartArvelloTokenLoop(shell);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls for the last message of the sequence. After 30 seconds the wait ends and the
  // expectations below fail, so a stuck loop cannot hang the test.
  while (!cap.contains("[auth] Token validation passed - token is valid") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  shell->stop.request_stop();

  EXPECT_TRUE(cap.contains("[auth] ping returned status 401 – treating token as invalid and eligible for refresh"));
  EXPECT_TRUE(cap.contains("[auth] Token refresh successful - new token saved and validated"));
  EXPECT_TRUE(cap.contains("[auth] Token validation passed - token is valid"));
  EXPECT_NE(config().AccessToken, stored.accessToken);
  EXPECT_EQ(auth.GetArvelloToken(), config().AccessToken);
}

// The token is already expired on the platform, so any check by the loop leaves a 401 line in the
// log. That line must be absent before the simulated sleep, and the refresh must follow it.
TEST_F(RefreshTest, AWakeFromSleepChecksTheTokenAtOnce) {
  log::Capture cap;
  ASSERT_TRUE(dp->control(json{{"expire_tokens", true}}));
  // The wall clock runs two hours ahead of the awake clock once `slept` is
  // set, as after a night in sleep; the loop's own turn is an hour away.
  std::atomic<bool> slept = false;
  auth.tokenLoopInterval = std::chrono::hours(1);
  auth.wakeGlance = std::chrono::milliseconds(20);
  auth.awakeClock = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
  // The loop reads `slept` while the test thread changes it, hence the atomic.
  auth.wallClock = [&slept] { return std::chrono::system_clock::now() + (slept ? std::chrono::hours(2) : std::chrono::hours(0)); };
  auto shell = std::make_shared<ShellContextStub>();
  auth.StartArvelloTokenLoop(shell);
  // Long enough for about ten glances of 20 ms with both clocks in step; none of them may cause a
  // check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(cap.contains("[auth] ping returned status 401")) << "checked before its turn without a wake-up";

  // The wall clock jumps two hours while the awake clock runs on normally, and this gap is what
  // the loop has to notice.
  slept = true;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cap.contains("[auth] Token validation passed - token is valid") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  shell->stop.request_stop();
  EXPECT_TRUE(cap.contains("[auth] the computer woke from sleep: checking the platform token now"));
  EXPECT_TRUE(cap.contains("[auth] Token refresh successful - new token saved and validated"));
  EXPECT_NE(config().AccessToken, stored.accessToken);
}

}  // namespace
}  // namespace ozmir::test

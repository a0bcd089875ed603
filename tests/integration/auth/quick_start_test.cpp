// The start-up decision with a working stored sign-in on the demo platform.
#include <gtest/gtest.h>

#include "auth_platform_fixture.h"

namespace ozmir::test {
namespace {

using nlohmann::json;

struct QuickStartTest : AuthPlatformTest {
  // Stores a provider whose token has exactly `left` to run, so a case can place it on either side
  // of the expiry margin. A failed save is recorded as a test failure and gives 0.
  int64_t addProviderExpiring(const std::string& name, const std::string& kind, const std::string& token,
                              std::chrono::seconds left) {
    catalogue::Provider p;
    p.Name = name;
    p.Kind = kind;
    p.AccessToken = token;
    p.TokenIssuedAt = Time::now();
    p.TokenExpires = Time::now().plus(left);
    auto id = repo.UpsertProvider(Cancel::none(), p);
    EXPECT_TRUE(id) << id.error().message();
    return id.value_or(0);
  }
};

// Every case runs against emptied provider tables and a fresh rclone.conf, while the stored
// sign-in stays the same. Step 3 names a source to resume; step 2 means the sign-in holds but no
// source can be resumed, so id, name and count stay empty or 0.
TEST_F(QuickStartTest, ChoosesTheStepFromWhatCanBeResumed) {
  DemoTokens t = storeSignIn();
  const std::string host = dp->host();
  // The new tokens contain "-new" and those first written to rclone.conf contain "-old", so a text
  // search shows whether a token was put back.
  const std::string gdriveToken = R"({"access_token":"gd-new","expiry":"2099-01-01T00:00:00Z"})";
  const std::string dropboxToken = R"({"access_token":"dbx-new"})";

  struct Case {
    std::string what;
    std::function<int64_t()> arrange;  // returns the provider expected in the answer
    int step;
    std::string name;
    int64_t count;
    std::string tokenInConf;  // a provider token put back into rclone.conf
  } cases[] = {
      {"local source with pending work",
       [&] {
         // Four items are expected: a.txt, b.txt, c.txt and the folder Docs/New. The copied file
         // and the created folder are done and must not be counted. The answer carries the name
         // "Ordinateur Local" although the row is stored as "Local Computer".
         int64_t id = addProvider("Local Computer", "local", "");
         addFile(id, "Docs", "a.txt");
         addFile(id, "Docs", "b.txt");
         addFile(id, "Docs", "c.txt");
         addFile(id, "Docs", "sent.txt", "copied");
         addFolder(id, "Docs/New");
         addFolder(id, "Docs", "created");
         return id;
       },
       3, "Ordinateur Local", 4, ""},
      {"resumable remote source",
       [&] {
         int64_t id = addProvider("Dropbox", "dropbox", dropboxToken);
         addFile(id, "Photos", "1.jpg");
         addFile(id, "Photos", "2.jpg");
         return id;
       },
       3, "Dropbox", 2, dropboxToken},
      {"recently used source with nothing left",
       [&] { return addProviderExpiring("Google Drive", "gdrive", gdriveToken, std::chrono::hours(2)); }, 3,
       "Google Drive", 0, gdriveToken},
      {"source whose token expires within the margin",
       [&] {
         // Thirty seconds left is too little to resume, while the same provider with two hours
         // left is chosen in the case above.
         addProviderExpiring("Google Drive", "gdrive", gdriveToken, std::chrono::seconds(30));
         return int64_t{0};
       },
       2, "", 0, ""},
      {"local source whose cataloguing never finished",
       [&] {
         // The pending file alone would make this source resumable; the row in
         // unfinished_cataloguing must rule it out.
         int64_t id = addProvider("Local Computer", "local", "");
         addFile(id, "Docs", "a.txt");
         exec("INSERT INTO unfinished_cataloguing (provider_id) VALUES (" + std::to_string(id) + ")");
         return int64_t{0};
       },
       2, "", 0, ""},
      {"remote source whose selection was never written whole",
       [&] {
         // The same rule for a remote source: neither its pending file nor its token may win over
         // the unfinished mark, and the token must not reach rclone.conf.
         int64_t id = addProvider("Dropbox", "dropbox", dropboxToken);
         addFile(id, "Photos", "1.jpg");
         exec("INSERT INTO unfinished_cataloguing (provider_id) VALUES (" + std::to_string(id) + ")");
         return int64_t{0};
       },
       2, "", 0, ""},
      {"local source with everything sent",
       [&] {
         // A local source with nothing pending is not offered, unlike the recently used remote
         // source above, which is chosen with a count of 0.
         int64_t id = addProvider("Local Computer", "local", "");
         addFile(id, "Docs", "a.txt", "copied");
         return int64_t{0};
       },
       2, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The config table is left out on purpose: deleting its row would remove the sign-in that all
    // cases rely on.
    exec("DELETE FROM files; DELETE FROM folders; DELETE FROM provider; DELETE FROM unfinished_cataloguing;");
    writeFile(dir / "rclone.conf", "[dropbox]\ntype = dropbox\ntoken = {\"access_token\":\"dbx-old\"}\n\n"
                                   "[gdrive]\ntype = drive\ntoken = {\"access_token\":\"gd-old\"}\n");
    int64_t id = c.arrange();

    auth::StartupCheck got = auth.QuickStart(Cancel::none());
    EXPECT_EQ(got.Step, c.step);
    EXPECT_EQ(got.ProviderID, id);
    EXPECT_EQ(got.ProviderName, c.name);
    EXPECT_EQ(got.Platform, host);
    EXPECT_EQ(got.SeenPending, c.count);
    if (!c.tokenInConf.empty()) EXPECT_NE(conf().find("token = " + c.tokenInConf), std::string::npos) << conf();
    else EXPECT_EQ(conf().find("-new"), std::string::npos) << conf();

    // The stored sign-in is taken over.
    EXPECT_EQ(auth.GetArvelloToken(), t.accessToken);
    auto info = rc.session().values();
    EXPECT_EQ(info.ArvelloPlatform, host);
    EXPECT_EQ(info.ArvelloToken, t.accessToken);
    EXPECT_EQ(info.ArvelloRefreshToken, t.refreshToken);
    // The remaining time is worked out from the stored expiry, so it may have dropped a little
    // below 3600 by now; the range leaves room for a slow run.
    EXPECT_GT(info.ArvelloExpiresIn, 3500);
    EXPECT_LE(info.ArvelloExpiresIn, 3600);
  }
}

TEST_F(QuickStartTest, ATokenThePlatformRejectsMeansSignInAgainWithoutRefreshing) {
  DemoTokens t = storeSignIn();
  catalogue::Config older;
  older.AccountLabel = "old.ozmir.com";
  older.AccessToken = "x";
  ASSERT_TRUE(repo.UpsertConfig(Cancel::none(), older));
  // Id 0 sorts before the row of storeSignIn, so the cleanup has to keep the newer row with the
  // real tokens.
  exec("UPDATE config SET id = 0 WHERE account_label = 'old.ozmir.com'");  // the older row
  ASSERT_TRUE(dp->control(json{{"expire_tokens", true}}));

  // The whole JSON text is compared, so the answer may carry no other field than the step.
  EXPECT_EQ(nlohmann::json(auth.QuickStart(Cancel::none())).dump(), R"({"step":1})");
  EXPECT_FALSE(auth.IsAuthenticated());
  EXPECT_EQ(count("SELECT COUNT(*) FROM config"), 1);  // older rows are cleaned up first
  // An unchanged refresh token shows that the stored one was not exchanged for another.
  EXPECT_EQ(config().RefreshToken, t.refreshToken);
  EXPECT_EQ(rc.session().values().ArvelloToken, "");
}

}  // namespace
}  // namespace ozmir::test

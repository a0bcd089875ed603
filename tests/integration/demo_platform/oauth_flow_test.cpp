// Sign-in against the demo platform over real HTTPS, through the program's
// HTTP client trusting the platform's CA by the AV_CA_BUNDLE setting.
#include <gtest/gtest.h>

#include "demo_platform_harness.h"

namespace ozmir::test {
namespace {

using nlohmann::json;
using platform::HttpResponse;
using platform::QueryValues;

// Drives the platform's OAuth sign-in and token endpoints: code with PKCE, refresh, bearer checks
// and the approval page. SetUp starts a platform and then points the CA setting at its
// certificate, so the program's shared HTTP client can reach it over HTTPS. Tests get codes or
// tokens from the harness, send forms with postToken, and use accountStatus to learn whether an
// access token is accepted. Transport failures are recorded by the helpers, which then return an
// empty response or 0, so later checks fail without reading a missing result.
class OAuthFlowTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto started = DemoPlatform::start();
    ASSERT_TRUE(started) << started.error().message();
    dp = std::move(*started);
    // The CA file belongs to the running platform, so this comes after the start.
    trust = std::make_unique<ScopedCaBundle>(dp->caFile());
  }

  // The program's own client: trust comes from the setting only.
  HttpResponse postToken(const QueryValues& form) {
    auto res = platform::sharedHttpClient().postForm(Cancel::none(), dp->url("/oauth2/token"), form);
    EXPECT_TRUE(res) << res.error().message();
    return res ? *res : HttpResponse{};
  }

  QueryValues codeForm(const std::string& code, const std::string& verifier) {
    // The redirect_uri must be the one the code was issued for; the table of refused requests
    // below changes it and expects invalid_grant.
    return {{"grant_type", "authorization_code"},
            {"code", code},
            {"client_id", dp->clientId()},
            {"redirect_uri", "av-import://oauth"},
            {"code_verifier", verifier}};
  }

  int accountStatus(const std::string& accessToken) {
    platform::HttpRequest r;
    r.url = dp->url("/api/account");
    // An empty token sends no Authorization header at all.
    if (!accessToken.empty()) r.bearer(accessToken);
    auto res = platform::sharedHttpClient().send(Cancel::none(), r);
    EXPECT_TRUE(res) << res.error().message();
    return res ? res->status : 0;
  }

  static std::string oauthError(const HttpResponse& res) {
    json j = json::parse(res.body, nullptr, false);
    // A body that is not a JSON object gives an empty string, which matches none of the expected
    // error names.
    return j.is_object() ? j.value("error", "") : "";
  }

  std::unique_ptr<DemoPlatform> dp;
  // Declared after dp, so the setting is put back before the platform that owns the CA file goes
  // away.
  std::unique_ptr<ScopedCaBundle> trust;
};

TEST_F(OAuthFlowTest, CodeWithPkceGivesWorkingTokensOnceAndOnlyForTheRightVerifier) {
  PkcePair pkce = makePkcePair();

  // A wrong verifier is refused and spends the code.
  auto first = dp->authorize(pkce.challenge);
  ASSERT_TRUE(first) << first.error().message();
  // The verifier comes from a fresh pair, so it is well formed but does not match the challenge.
  HttpResponse wrong = postToken(codeForm(*first, makePkcePair().verifier));
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(oauthError(wrong), "invalid_grant");
  // The right verifier now fails too, which proves that the failed try used up the code.
  EXPECT_EQ(oauthError(postToken(codeForm(*first, pkce.verifier))), "invalid_grant");

  // The same pair serves again, as only the code was spent.
  auto code = dp->authorize(pkce.challenge);
  ASSERT_TRUE(code) << code.error().message();
  HttpResponse ok = postToken(codeForm(*code, pkce.verifier));
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_TRUE(ok.isJSON());
  EXPECT_EQ(ok.header("Cache-Control"), "no-store");
  json tokens = json::parse(ok.body);
  EXPECT_EQ(tokens["token_type"], "Bearer");
  EXPECT_EQ(tokens["expires_in"], 3600);
  EXPECT_FALSE(tokens["refresh_token"].get<std::string>().empty());
  const std::string access = tokens["access_token"];
  // This 200 is needed for the last check: it shows that the 401 there comes from the reuse of the
  // code and not from a token that never worked.
  EXPECT_EQ(accountStatus(access), 200);

  // The same code again: refused, and what it gave is revoked.
  HttpResponse again = postToken(codeForm(*code, pkce.verifier));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(oauthError(again), "invalid_grant");
  EXPECT_EQ(accountStatus(access), 401);
}

TEST_F(OAuthFlowTest, TokenRequestsThatBreakARuleAreRefused) {
  struct Case {
    const char* name;
    const char* key;    // form value replaced (empty value: removed)
    const char* value;
    const char* error;
  };
  // Each row changes one value of an otherwise good form. A missing verifier is a malformed
  // request, while one that is too short counts as a failed grant.
  const Case cases[] = {
      {"other client", "client_id", "someone-else", "invalid_client"},
      {"other redirect_uri", "redirect_uri", "av-import://elsewhere", "invalid_grant"},
      {"no verifier", "code_verifier", "", "invalid_request"},
      {"verifier too short", "code_verifier", "abc", "invalid_grant"},
      {"unknown code", "code", "not-a-code", "invalid_grant"},
      {"unknown grant type", "grant_type", "password", "unsupported_grant_type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PkcePair pkce = makePkcePair();
    // Each case needs its own code, since a refused request can spend it and the next case would
    // then fail for the wrong reason.
    auto code = dp->authorize(pkce.challenge);
    ASSERT_TRUE(code) << code.error().message();
    QueryValues form;
    // Copies the good form with one change. "no verifier" leaves four of the five pairs, while
    // "unknown code" keeps all five with another code.
    for (auto& [k, v] : codeForm(*code, pkce.verifier)) {
      if (k != c.key) form.emplace_back(k, v);
      else if (*c.value) form.emplace_back(k, c.value);
    }
    HttpResponse res = postToken(form);
    EXPECT_EQ(res.status, 400);
    EXPECT_TRUE(res.isJSON());
    EXPECT_EQ(oauthError(res), c.error);
  }

  // A JSON body is not a form.
  auto res = platform::sharedHttpClient().postJSON(Cancel::none(), dp->url("/oauth2/token"),
                                                   R"({"grant_type":"authorization_code"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(oauthError(*res), "invalid_request");
}

TEST_F(OAuthFlowTest, RefreshRotatesTokensOrKeepsTheOldRefreshTokenWhenTheAnswerHasNone) {
  auto signedIn = dp->signIn();
  ASSERT_TRUE(signedIn) << signedIn.error().message();
  // The refresh token must stay the last pair, because the test replaces it later through
  // refresh.back().
  QueryValues refresh{{"client_id", dp->clientId()}, {"grant_type", "refresh_token"}, {"refresh_token", signedIn->refreshToken}};

  HttpResponse rotated = postToken(refresh);
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  json r = json::parse(rotated.body);
  EXPECT_NE(r["access_token"], signedIn->accessToken);
  EXPECT_NE(r["refresh_token"], signedIn->refreshToken);
  EXPECT_EQ(accountStatus(r["access_token"]), 200);
  // The form still holds the first refresh token, which the rotation has replaced.
  EXPECT_EQ(oauthError(postToken(refresh)), "invalid_grant") << "a rotated refresh token is spent";

  // From here the platform answers without a refresh token, and new access tokens last 120
  // seconds.
  ASSERT_TRUE(dp->control({{"refresh_without_refresh_token", true}, {"token_lifetime", 120}}));
  refresh.back().second = r["refresh_token"];
  // Two rounds with the same refresh token show that it stays valid when the answer brings no new
  // one.
  for (int i = 0; i < 2; ++i) {
    HttpResponse kept = postToken(refresh);
    ASSERT_EQ(kept.status, 200) << kept.body;
    json k = json::parse(kept.body);
    EXPECT_FALSE(k.contains("refresh_token"));
    EXPECT_EQ(k["expires_in"], 120);
  }
}

TEST_F(OAuthFlowTest, ApiCallsNeedAValidBearerToken) {
  auto signedIn = dp->signIn();
  ASSERT_TRUE(signedIn) << signedIn.error().message();
  // In order: no header, a bearer header without a token, an unknown token, and another scheme.
  // Each must get 401 with a JSON body and a WWW-Authenticate header.
  for (const char* auth : {"", "Bearer ", "Bearer not-a-token", "Basic YWRtaW46YWRtaW4="}) {
    SCOPED_TRACE(auth);
    platform::HttpRequest r;
    r.url = dp->url("/api/account");
    if (*auth) r.header("Authorization", auth);
    auto res = platform::sharedHttpClient().send(Cancel::none(), r);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_TRUE(res->isJSON());
    EXPECT_FALSE(res->header("WWW-Authenticate").empty());
  }
  // The refusals above must not have touched the good token; this also shows that the 401 after
  // the expiry below is due to the switch.
  EXPECT_EQ(accountStatus(signedIn->accessToken), 200);

  // Expired access tokens fail; the refresh token still gives a new one.
  ASSERT_TRUE(dp->control({{"expire_tokens", true}}));
  EXPECT_EQ(accountStatus(signedIn->accessToken), 401);
  HttpResponse refreshed =
      postToken({{"client_id", dp->clientId()}, {"grant_type", "refresh_token"}, {"refresh_token", signedIn->refreshToken}});
  ASSERT_EQ(refreshed.status, 200);
  EXPECT_EQ(accountStatus(json::parse(refreshed.body)["access_token"]), 200);
}

TEST_F(OAuthFlowTest, AuthorizeRefusesBadRequestsAndAsksTheUserWithoutAutoApprove) {
  PkcePair pkce = makePkcePair();
  platform::HttpClientOptions o;
  o.followRedirects = false;
  platform::HttpClient noRedirects(o);
  auto authorize = [&](QueryValues q) {
    auto res = noRedirects.get(Cancel::none(), dp->url("/oauth2/authorize?" + platform::encodeQuery(q)));
    EXPECT_TRUE(res) << res.error().message();
    return res ? *res : HttpResponse{};
  };
  QueryValues good{{"client_id", dp->clientId()},          {"response_type", "code"},
                   {"redirect_uri", "av-import://oauth"},  {"code_challenge", pkce.challenge},
                   {"code_challenge_method", "S256"},      {"state", "s-1"}};
  // Returns a copy of the good query with one value replaced. The key must already be in it; an
  // unknown key changes nothing.
  auto with = [&](const std::string& key, const std::string& value) {
    QueryValues q = good;
    for (auto& [k, v] : q)
      if (k == key) v = value;
    return q;
  };

  // Unknown clients get a page, never a redirect.
  HttpResponse unknown = authorize(with("client_id", "dummy"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.header("Location").empty());

  struct Case {
    const char* key;
    const char* value;
    const char* error;
  };
  // Here the client and redirect_uri are good, so the error goes back to the application by
  // redirect instead of on a page.
  for (const Case& c : {Case{"code_challenge_method", "plain", "invalid_request"},
                        Case{"code_challenge", "short", "invalid_request"},
                        Case{"response_type", "token", "unsupported_response_type"}}) {
    SCOPED_TRACE(c.key);
    HttpResponse res = authorize(with(c.key, c.value));
    ASSERT_EQ(res.status, 302);
    std::string loc = res.header("Location");
    ASSERT_TRUE(loc.starts_with("av-import://oauth?")) << loc;
    // Parses what follows the question mark, such as error=invalid_request&state=s-1.
    auto q = platform::parseQuery(loc.substr(loc.find('?') + 1));
    EXPECT_EQ(platform::queryValue(q, "error"), c.error);
    // The state must come back unchanged with errors too, since the application uses it to match
    // the answer to its request.
    EXPECT_EQ(platform::queryValue(q, "state"), "s-1");
  }

  HttpResponse approved = authorize(good);
  ASSERT_EQ(approved.status, 302);
  auto q = platform::parseQuery(approved.header("Location").substr(approved.header("Location").find('?') + 1));
  EXPECT_FALSE(platform::queryValue(q, "code").empty());
  EXPECT_EQ(platform::queryValue(q, "state"), "s-1");

  // Without auto-approve: a page whose form approves.
  ASSERT_TRUE(dp->control({{"auto_approve", false}}));
  // The same query that was redirected at once a moment ago must now wait for the user.
  HttpResponse page = authorize(good);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<form"), std::string::npos);
  // The approval repeats all the authorize parameters and adds the decision.
  QueryValues form = good;
  form.emplace_back("decision", "approve");
  auto posted = noRedirects.postForm(Cancel::none(), dp->url("/oauth2/authorize"), form);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 302);
  EXPECT_NE(posted->header("Location").find("code="), std::string::npos);
}

// The answers the program's platform check relies on: status and JSON.
TEST_F(OAuthFlowTest, ValidationProbesAnswerLikeThePlatform) {
  struct Probe {
    const char* path;
    int status;
    bool json;
  };
  // None of these requests carries a token. The two API paths must answer 401 in JSON, and the
  // authorize page must refuse the client with 400 and something other than JSON; that difference
  // is what the probes look at.
  for (const Probe& p : {Probe{"/api/oauth2/apps", 401, true}, Probe{"/api/", 401, true},
                         Probe{"/oauth2/authorize?client_id=dummy&response_type=code&redirect_uri=https%3A%2F%2Flocalhost", 400, false}}) {
    SCOPED_TRACE(p.path);
    auto res = platform::sharedHttpClient().get(Cancel::none(), dp->url(p.path));
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->status, p.status);
    EXPECT_EQ(res->isJSON(), p.json);
  }
}

}  // namespace
}  // namespace ozmir::test

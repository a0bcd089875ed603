// Reading the token answers: what is taken, what is refused.
#include <gtest/gtest.h>

#include "auth/pkce.h"
#include "auth/records.h"
#include "auth/token_answers.h"

namespace ozmir::auth {
namespace {

TEST(TokenAnswer, Shapes) {
  // Here ok says only whether the body could be parsed. A key that is absent or null leaves an
  // empty text or 0, while a value of the wrong kind refuses the whole answer: expires_in as the
  // text "3600" or as 1.5 is not converted.
  struct Case {
    std::string body;
    bool ok;
    std::string access, refresh;
    int64_t expiresIn;
  } cases[] = {
      {R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":3600,"scope":"x"})", true, "a", "r",
       3600},
      {R"({"access_token":"a"})", true, "a", "", 0},
      // Parsed, and then refused by the caller for the empty access token.
      {R"({"token_type":"Bearer","expires_in":10})", true, "", "", 10},
      {R"({"access_token":null,"refresh_token":null})", true, "", "", 0},
      {"<!doctype html><title>Login</title>", false, "", "", 0},
      {"", false, "", "", 0},
      {R"(["access_token"])", false, "", "", 0},
      {R"({"access_token":42})", false, "", "", 0},
      {R"({"access_token":"a","expires_in":"3600"})", false, "", "", 0},
      {R"({"access_token":"a","expires_in":1.5})", false, "", "", 0},
  };
  for (const auto& c : cases) {
    auto t = parseTokenAnswer(c.body);
    ASSERT_EQ(t.has_value(), c.ok) << c.body << (t ? "" : ": " + t.error().message());
    if (!t) continue;
    EXPECT_EQ(t->accessToken, c.access) << c.body;
    EXPECT_EQ(t->refreshToken, c.refresh) << c.body;
    EXPECT_EQ(t->expiresIn, c.expiresIn) << c.body;
  }
}

TEST(TokenAnswer, CloudTokenExpiry) {
  auto t = parseCloudToken(R"({"access_token":"a","token_type":"Bearer","refresh_token":"r","expiry":"2030-01-02T03:04:05Z"})");
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->refreshToken, "r");
  EXPECT_EQ(t->expiry, *parseCatalogueTime("2030-01-02T03:04:05Z"));

  // A lifetime alone leaves expiry zero; the parser does not turn expires_in into a time, which is
  // left to the caller.
  auto noExpiry = parseCloudToken(R"({"access_token":"a","expires_in":3599})");
  ASSERT_TRUE(noExpiry);
  EXPECT_TRUE(noExpiry->expiry.isZero());
  EXPECT_EQ(noExpiry->expiresIn, 3599);

  // An expiry that is there but unreadable refuses the token; falling back to zero would make it
  // look like a token without an expiry.
  EXPECT_FALSE(parseCloudToken(R"({"access_token":"a","expiry":"next tuesday"})"));
  EXPECT_FALSE(parseCloudToken("{not json"));
}

TEST(Pkce, ChallengeIsS256OfTheVerifier) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto a = makePkcePair();
  auto b = makePkcePair();
  ASSERT_TRUE(a && b);
  // 43 characters is the least length RFC 7636 allows for a verifier, and the base64url letters
  // need no escaping in a request.
  EXPECT_EQ(a->verifier.size(), 43u);
  EXPECT_EQ(a->verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(a->challenge, pkceChallenge(a->verifier));
  EXPECT_NE(a->verifier, b->verifier);
}

TEST(Records, JsonKeys) {
  // Fields that are empty or 0 are left out, but step is written in each case. The keys come out
  // in alphabetical order, not in the order of the members, because nlohmann::json keeps objects
  // sorted by key.
  EXPECT_EQ(nlohmann::json(StartupCheck{1}).dump(), R"({"step":1})");
  EXPECT_EQ(nlohmann::json(StartupCheck{2, 0, "", "acme.ozmir.com", 0}).dump(),
            R"({"platform":"acme.ozmir.com","step":2})");
  EXPECT_EQ(nlohmann::json(StartupCheck{3, 7, "Ordinateur Local", "acme.ozmir.com", 4}).dump(),
            R"({"platform":"acme.ozmir.com","providerID":7,"providerName":"Ordinateur Local","seenPending":4,"step":3})");
  EXPECT_EQ(nlohmann::json(ValidateResult{true, "Plateforme valide"}).dump(), R"({"ok":true,"reason":"Plateforme valide"})");
}

}  // namespace
}  // namespace ozmir::auth

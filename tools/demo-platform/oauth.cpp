/*
 * Runs the authorization-code flow on three in-memory tables of codes, access tokens and refresh
 * tokens. authorize() checks a request and stores a grant under a random code; token() passes the
 * form to exchangeCode() or refresh(), and both hand out tokens through issueLocked(). A grant id,
 * drawn when the code is made, follows it into its tokens and through later refreshes, so
 * revokeGrantLocked() can drop them together. The tables share grantsMu_, which the methods ending
 * in Locked expect their caller to hold already.
 */
#include "oauth.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "os/crypto.h"
#include "platform/url_text.h"

namespace ozmir::demo {
namespace {

using nlohmann::json;

// The value of a parameter given exactly once; nullopt when absent, empty
// text marks a repeated one so callers reject it.
std::optional<std::string> single(const Params& p, const std::string& key, bool& repeated) {
  auto [b, e] = p.equal_range(key);
  if (b == e) return std::nullopt;
  // The flag is set here and never cleared, so a caller can pass the same one through several
  // lookups and test it once at the end.
  if (std::next(b) != e) {
    repeated = true;
    return std::string();
  }
  return b->second;
}

TokenAnswer oauthError(std::string_view error, std::string_view description) {
  return {400, json{{"error", error}, {"error_description", description}}};
}

// Serves for both the challenge and the verifier. The lower bound fits S256: a SHA-256 digest of
// 32 bytes is 43 characters in unpadded base64url. The lambda takes unsigned char because
// std::isalnum is undefined for negative values.
bool pkceText(std::string_view s) {
  if (s.size() < 43 || s.size() > 128) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

// Covers element text and quoted attributes alike. Input is read once and the output is never
// rescanned, so an ampersand that starts an entity written here is not escaped again.
std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string errorPage(std::string_view message) {
  return fmt::format("<!doctype html><title>Arvello</title><h1>Authorization refused</h1><p>{}</p>\n",
                     htmlEscape(message));
}

// The request travels inside the form as hidden fields, so the server keeps nothing between
// showing the page and the answer. The POST brings the same values back and authorize() checks
// them all again.
std::string approvalPage(const Params& query) {
  std::string hidden;
  for (const auto& [k, v] : query)
    hidden += fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", htmlEscape(k), htmlEscape(v));
  return fmt::format(
      "<!doctype html><title>Arvello</title><h1>Allow OzmirImport to use your Arvello account?</h1>"
      "<form method=\"post\" action=\"/oauth2/authorize\">{}"
      "<button name=\"decision\" value=\"approve\">Allow</button> "
      "<button name=\"decision\" value=\"deny\">Deny</button></form>\n",
      hidden);
}

// redirect_uri with the answer's values appended to its query.
std::string withQuery(const std::string& uri, const platform::QueryValues& values) {
  std::string out = uri;
  for (const auto& [k, v] : values) {
    // The search runs on the growing text, so only the first value can get a question mark:
    // "app:/cb" with code=x and state=y becomes "app:/cb?code=x&state=y", while "app:/cb?a=1"
    // continues with an ampersand from the start.
    out.push_back(out.find('?') == std::string::npos ? '?' : '&');
    out += platform::queryEscape(k) + "=" + platform::queryEscape(v);
  }
  return out;
}

// Asks for a scheme before the first colon and checks only that part's characters: "app:/cb"
// passes, "/cb" does not. A fragment is refused because withQuery() appends at the end, which
// would put the answer's values inside the fragment instead of the query.
bool absoluteUri(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || uri.find('#') != std::string_view::npos) return false;
  return std::all_of(uri.begin(), uri.begin() + static_cast<long>(colon), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

AuthorizeAnswer OAuth::authorize(const Params& query, std::optional<bool> decision) {
  // The flag is tested only after the client and redirect checks. A repeated redirect_uri comes
  // back as empty text, fails absoluteUri() and ends on the error page, not in a redirect.
  bool repeated = false;
  auto clientId = single(query, "client_id", repeated);
  auto redirectUri = single(query, "redirect_uri", repeated);
  auto responseType = single(query, "response_type", repeated);
  auto challenge = single(query, "code_challenge", repeated);
  auto method = single(query, "code_challenge_method", repeated);
  auto state = single(query, "state", repeated);

  // Errors about the client or the redirect target are shown, never sent
  // to a redirect target that nobody vouched for.
  if (!clientId || *clientId != clientId_) return {400, "", errorPage("Unknown client.")};
  if (!redirectUri || !absoluteUri(*redirectUri)) return {400, "", errorPage("Missing or invalid redirect_uri.")};

  // Dereferences redirectUri, so it may be called only below the check above. A repeated state
  // arrives as empty text and is left out of the answer.
  auto redirectError = [&](std::string_view error, std::string_view description) {
    platform::QueryValues v{{"error", std::string(error)}, {"error_description", std::string(description)}};
    if (state && !state->empty()) v.emplace_back("state", *state);
    return AuthorizeAnswer{302, withQuery(*redirectUri, v), ""};
  };
  if (repeated) return redirectError("invalid_request", "a parameter was given more than once");
  if (!responseType || *responseType != "code") return redirectError("unsupported_response_type", "only code is supported");
  if (!challenge || !pkceText(*challenge)) return redirectError("invalid_request", "code_challenge required");
  if (!method || *method != "S256") return redirectError("invalid_request", "code_challenge_method must be S256");

  // No decision means the user has not been asked yet. With auto-approve on, the request falls
  // through to the code that also serves an approved form; the switch is read anew for each
  // request.
  if (!decision) {
    if (!behaviour_.snapshot().autoApprove) return {200, "", approvalPage(query)};
    decision = true;
  }
  if (!*decision) return redirectError("access_denied", "the user refused");

  std::string code = crypto::randomToken(32);
  {
    // Codes outlive their expiry by ten minutes so that a late second use is still recognised and
    // revokes its tokens. With a lifetime of 60 seconds, a code can be dropped once more than 660
    // seconds have passed, and only when another code is stored.
    std::lock_guard lock(grantsMu_);
    codes_[code] = CodeGrant{*clientId, *redirectUri, *challenge, Clock::now() + codeLifetime_, false, nextGrant_++};
    // Expired codes are dropped as new ones arrive, so the table stays small.
    std::erase_if(codes_, [now = Clock::now()](const auto& c) { return c.second.expires + std::chrono::minutes(10) < now; });
  }
  platform::QueryValues v{{"code", code}};
  if (state && !state->empty()) v.emplace_back("state", *state);
  return {302, withQuery(*redirectUri, v), ""};
}

TokenAnswer OAuth::token(const Params& form) {
  bool repeated = false;
  auto grantType = single(form, "grant_type", repeated);
  if (repeated) return oauthError("invalid_request", "a parameter was given more than once");
  if (!grantType) return oauthError("invalid_request", "grant_type required");
  if (*grantType == "authorization_code") return exchangeCode(form);
  if (*grantType == "refresh_token") return refresh(form);
  return oauthError("unsupported_grant_type", "grant_type not supported");
}

// Failures before the lock leave the code unspent; once it is marked used, every later mismatch
// costs the client its code.
TokenAnswer OAuth::exchangeCode(const Params& form) {
  bool repeated = false;
  auto code = single(form, "code", repeated);
  auto clientId = single(form, "client_id", repeated);
  auto redirectUri = single(form, "redirect_uri", repeated);
  auto verifier = single(form, "code_verifier", repeated);
  if (repeated) return oauthError("invalid_request", "a parameter was given more than once");
  if (!clientId || *clientId != clientId_) return oauthError("invalid_client", "unknown client");
  if (!code || code->empty()) return oauthError("invalid_request", "code required");
  if (!verifier) return oauthError("invalid_request", "code_verifier required");

  // Held until the tokens are stored, so of two simultaneous exchanges of one code the second
  // finds it used.
  std::lock_guard lock(grantsMu_);
  auto it = codes_.find(*code);
  if (it == codes_.end()) return oauthError("invalid_grant", "unknown authorization code");
  // A reference, because the used mark must land in the table. It stays valid here since revoking
  // and issuing touch only the token tables.
  CodeGrant& g = it->second;
  if (g.used) {
    // A code seen twice may have been stolen: whatever it gave stops working.
    revokeGrantLocked(g.grantId);
    return oauthError("invalid_grant", "authorization code already used");
  }
  g.used = true;  // any attempt spends the code, so a verifier cannot be guessed
  if (Clock::now() > g.expires) return oauthError("invalid_grant", "authorization code expired");
  if (g.clientId != *clientId) return oauthError("invalid_grant", "code issued to another client");
  if (!redirectUri || *redirectUri != g.redirectUri) return oauthError("invalid_grant", "redirect_uri does not match");
  // The stored challenge is the hash sent to authorize(); hashing the verifier the same way shows
  // that both requests come from the holder of the same verifier.
  if (!pkceText(*verifier) || !crypto::constantTimeEquals(crypto::base64Url(crypto::sha256(*verifier)), g.challenge))
    return oauthError("invalid_grant", "code_verifier does not match the code_challenge");
  return {200, issueLocked(g.clientId, g.grantId, nullptr)};
}

TokenAnswer OAuth::refresh(const Params& form) {
  bool repeated = false;
  auto refreshToken = single(form, "refresh_token", repeated);
  auto clientId = single(form, "client_id", repeated);
  if (repeated) return oauthError("invalid_request", "a parameter was given more than once");
  if (!clientId || *clientId != clientId_) return oauthError("invalid_client", "unknown client");
  if (!refreshToken || refreshToken->empty()) return oauthError("invalid_request", "refresh_token required");

  std::lock_guard lock(grantsMu_);
  auto it = refresh_.find(*refreshToken);
  if (it == refresh_.end()) return oauthError("invalid_grant", "unknown refresh token");
  if (it->second.clientId != *clientId) return oauthError("invalid_grant", "refresh token issued to another client");
  // Copied because erasing the entry, or inserting a new token in issueLocked(), would invalidate
  // the iterator. The copied grant id keeps rotated tokens within reach of a later revocation.
  RefreshGrant g = it->second;
  // The old refresh token stays valid and the answer names none.
  if (behaviour_.snapshot().refreshWithoutRefreshToken) return {200, issueLocked(g.clientId, g.grantId, &*refreshToken)};
  refresh_.erase(it);  // rotation: the old refresh token is spent
  return {200, issueLocked(g.clientId, g.grantId, nullptr)};
}

json OAuth::issueLocked(const std::string& clientId, uint64_t grantId, const std::string* keepRefresh) {
  // Read at each issue, so a changed lifetime affects new tokens while earlier ones keep their
  // expiry.
  int lifetime = behaviour_.snapshot().tokenLifetimeSeconds;
  std::string accessToken = crypto::randomToken(32);
  access_[accessToken] = AccessGrant{Clock::now() + std::chrono::seconds(lifetime), grantId};
  json body{{"access_token", accessToken}, {"token_type", "Bearer"}, {"expires_in", lifetime}};
  // The pointer is tested only for null; the text behind it is not used.
  if (!keepRefresh) {
    std::string refreshToken = crypto::randomToken(32);
    refresh_[refreshToken] = RefreshGrant{clientId, grantId};
    body["refresh_token"] = refreshToken;
  }
  std::erase_if(access_, [now = Clock::now()](const auto& a) { return a.second.expires < now; });
  // Written while the caller holds grantsMu_, so lines from parallel requests do not mix. When the
  // old refresh token is kept, its field is recorded as empty text.
  if (!issuedFile_.empty()) {
    std::ofstream out(issuedFile_, std::ios::app);
    out << json{{"access_token", accessToken}, {"refresh_token", body.value("refresh_token", "")}}.dump() << "\n";
  }
  return body;
}

void OAuth::recordIssuedTokens(std::filesystem::path file) { issuedFile_ = std::move(file); }

// Must not lock grantsMu_ itself: std::mutex is not recursive and the caller holds it. The code's
// own entry stays, so a third use is refused as well.
void OAuth::revokeGrantLocked(uint64_t grantId) {
  std::erase_if(access_, [&](const auto& a) { return a.second.grantId == grantId; });
  std::erase_if(refresh_, [&](const auto& r) { return r.second.grantId == grantId; });
}

bool OAuth::accessTokenValid(std::string_view token) const {
  std::lock_guard lock(grantsMu_);
  auto it = access_.find(std::string(token));
  // A token stops working at the very instant of its expiry. Revoked tokens are simply absent from
  // the table.
  return it != access_.end() && Clock::now() < it->second.expires;
}

void OAuth::expireAccessTokens() {
  std::lock_guard lock(grantsMu_);
  access_.clear();
}

}  // namespace ozmir::demo

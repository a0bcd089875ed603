// The platform sign-in: the authorization URL with PKCE, the code exchange,
// the token check, and storing the tokens.
#include <algorithm>
#include <chrono>

#include "auth/auth.h"
#include "auth/pkce.h"
#include "auth/platform_address.h"
#include "auth/token_answers.h"
#include "auth/auth_requests.h"
#include "core/build_settings.h"
#include "core/logger.h"
#include "core/text.h"
#include "os/crypto.h"
#include "os/desktop.h"
#include "platform/http_client.h"

namespace ozmir::auth {
namespace {

Time secondsFromNow(int64_t seconds) { return Time::now().plus(std::chrono::seconds(seconds)); }

}  // namespace

// With an rclone object the session is the one rclone shares, so both see the same tokens; without
// it Auth makes its own. Either pointer may be null, though upsertRefreshedConfig needs a
// catalogue when it is called.
Auth::Auth(catalogue::Repo* repo, rclone::Rclone* rclone)
    : repo_(repo),
      rclone_(rclone),
      session_(rclone ? rclone->sharedSession() : std::make_shared<session::Session>()) {
  upsertRefreshedConfig = [this](const Cancel& cancel, const catalogue::Config& c) {
    return repo_->UpsertConfig(cancel, c);
  };
  openURL = [](const std::string& url) { return os::openWithDefaultProgram(url); };
  makePkce = [] { return makePkcePair(); };
  // A platform call refused for an expired token, or a long rclone run about
  // to start with one, renews it here.
  session_->setRenewer([this](const Cancel& cancel) { return RefreshArvelloToken(cancel); });
}

// The renewer captures this, and a session shared with rclone can outlive Auth, so it is cleared
// first. The token loop is then stopped and joined before the members go away.
Auth::~Auth() {
  session_->setRenewer({});
  if (tokenLoop_.joinable()) {
    tokenLoop_.request_stop();
    tokenLoop_.join();
  }
}

bool Auth::IsAuthenticated() { return session_->signedIn(); }

std::string Auth::GetArvelloToken() { return session_->token(); }

// No catalogue, no stored row and a failed read all give an empty string, so the caller cannot
// tell them apart.
std::string Auth::CurrentPlatformHint(const Cancel& cancel) {
  if (!repo_) return {};
  auto row = repo_->FirstConfig(cancel);
  if (!row) return {};
  return trimSpace(row->AccountLabel);
}

// Leaves the verifier, the redirect and the state in members, so it must run before
// ExchangeCodeForToken. A second call replaces all three, and a code obtained through the earlier
// URL would then be sent with the wrong verifier.
Result<std::string> Auth::BuildAuthURL(const std::string& platform, const std::string& redirectTemplate, int port) {
  auto made = makePkce();
  // makePkce is a replaceable callable, so a pair with an empty half is treated like a failure.
  if (!made || made->challenge.empty() || made->verifier.empty()) {
    Error why = made ? Error("empty PKCE pair") : made.error();
    OZ_LOG("[ERROR] [Auth] PKCE rand error: {}", why);
    // Without a challenge the platform would hand the code to whoever
    // catches the redirect.
    return wrapErr("no PKCE challenge could be made", why);
  }
  PkcePair pkce = std::move(*made);

  std::string redirect = redirectTemplate;
  // The first "%d" becomes the port: "localhost:%d/cb" with 8123 gives "localhost:8123/cb". A
  // redirect without it is used unchanged and the port is ignored.
  if (auto at = redirect.find("%d"); at != std::string::npos) redirect.replace(at, 2, std::to_string(port));
  // The platform hands the state back with the code: a code forwarded
  // without this round's state is not this sign-in's.
  const std::string state = crypto::randomToken(16);
  {
    // One lock covers all three writes, so an exchange on another thread cannot read the verifier
    // of one round with the redirect of another.
    std::lock_guard lock(signInMu_);
    codeVerifier_ = pkce.verifier;
    redirectURI_ = redirect;
    state_ = state;
  }
  // The redirect is the same string as the one kept in redirectURI_, because OAuth expects the
  // exchange to repeat it. The challenge goes out here; the verifier stays behind until the
  // exchange.
  return fmt::format("https://{}/oauth2/authorize", platform) + "?" +
         platform::encodeQuery({{"client_id", build::kPlatformClientId},
                                {"response_type", "code"},
                                {"redirect_uri", redirect},
                                {"code_challenge", pkce.challenge},
                                {"code_challenge_method", "S256"},
                                {"state", state}});
}

// ExchangeCodeForToken takes no state, so the receiver of the redirect must compare it with this
// value before passing the code on.
std::string Auth::SignInState() {
  std::lock_guard lock(signInMu_);
  return state_;
}

// Port 0 suits a redirect that is already complete, since without "%d" the port is not used. If
// the browser does not open, the round's verifier and state stay set.
Status Auth::BuildAndOpenURL(const std::string& platform, const std::string& redirectURI) {
  std::string url = OZ_TRY(BuildAuthURL(platform, redirectURI, 0));
  if (auto st = openURL(url); !st) {
    OZ_LOG("[ERROR] [Auth] failed to open the browser: {}", st.error());
    return st;
  }
  return ok();
}

// The token must work in a real call before anything is kept: setSignedIn and saveConfig come
// last, so a failure at an earlier step leaves the session and the catalogue as they were.
Status Auth::ExchangeCodeForToken(const Cancel& cancel, const std::string& platform, const std::string& code) {
  if (!plainHost(platform)) {
    OZ_LOG("[ERROR] [Auth] Error creating new request: invalid platform address {}", quote(platform));
    return failf("invalid platform address {}", quote(platform));
  }
  std::string verifier, redirect;
  {
    // Copied out so that the lock is not held during the network calls, which would block
    // BuildAuthURL and SignInState.
    std::lock_guard lock(signInMu_);
    verifier = codeVerifier_;
    redirect = redirectURI_;
  }
  // The log gets the code's length, not the code, which can still be exchanged at this moment.
  OZ_LOG("[auth] exchanging authorization code (length {}) with {}", code.size(), platform);

  auto req = tokenRequest(platform,
                          {{"grant_type", "authorization_code"},
                           {"code", code},
                           {"client_id", build::kPlatformClientId},
                           {"redirect_uri", redirect},
                           {"code_verifier", verifier}},
                          kTokenRequestLimit);
  auto res = platform::sharedHttpClient().send(cancel, std::move(req));
  if (!res) {
    OZ_LOG("[ERROR] [Auth] Error executing token request: {}", res.error());
    return std::unexpected(res.error());
  }
  // Stricter than the account check: another 2xx status fails here too. The error carries the
  // number and leaves out the body.
  if (res->status != 200) {
    OZ_LOG("[ERROR] [Auth] token request failed with status code {}", res->status);
    return failf("token request failed: {}", res->status);
  }
  auto answer = parseTokenAnswer(res->body);
  if (!answer) {
    OZ_LOG("[ERROR] [Auth] Error decoding JSON token response: {}", answer.error());
    return wrapErr("failed to decode token response", answer.error());
  }
  // parseTokenAnswer turns a missing field into an empty string, so this catches an absent token
  // as well as an empty one.
  if (answer->accessToken.empty()) {
    OZ_LOG("[ERROR] [Auth] No access_token in token response!");
    return fail("no access_token in token response");
  }
  if (auto works = validateTokenWorks(cancel, platform, answer->accessToken); !works) {
    OZ_LOG("[ERROR] [Auth] Token validation failed: {}", works.error());
    return wrapErr("received token is invalid or not working", works.error());
  }
  OZ_LOG("[auth] signed in to {} (access token length {}, refresh token length {}, expires in {} s)", platform,
         answer->accessToken.size(), answer->refreshToken.size(), answer->expiresIn);

  // The session is set before saving because saveConfig returns early without a catalogue or after
  // a failed write; the sign-in then still holds for this run.
  setSignedIn(platform, answer->accessToken, answer->refreshToken, answer->expiresIn,
              secondsFromNow(answer->expiresIn));
  saveConfig(platform, answer->accessToken, answer->refreshToken, answer->expiresIn);
  return ok();
}

// Takes the token as an argument because the session does not hold it yet when the exchange calls
// this. It changes no state.
Status Auth::validateTokenWorks(const Cancel& cancel, const std::string& platform, const std::string& token) {
  if (!plainHost(platform)) return failf("failed to create validation request: invalid platform address {}", quote(platform));
  auto res = platform::sharedHttpClient().send(cancel, accountRequest(platform, token, kAccountCheckLimit));
  if (!res) return wrapErr("validation request failed", res.error());
  if (!res->ok()) return failf("token validation failed with status {}", res->status);
  OZ_LOG("[auth] Token validation successful (status {})", res->status);
  return ok();
}

// Tries the stored access token against the platform. The early returns leave works false, so a
// network failure looks the same as a refused token. Once a row is read, config is filled even on
// failure, which lets UseStoredSignIn go on to a refresh.
GateResult Auth::arvelloGate(const Cancel& cancel) {
  GateResult g;
  if (!repo_) return g;
  auto row = repo_->FirstConfig(cancel);
  if (!row) return g;
  g.config = std::move(*row);
  std::string label = trimSpace(g.config.AccountLabel);
  // A row that holds just a refresh token leaves here, with config filled and works false.
  if (g.config.AccessToken.empty() || label.empty()) return g;
  if (!plainHost(label)) {
    OZ_LOG("[auth] ping request creation failed: invalid platform address {}", quote(label));
    return g;
  }

  auto res = platform::sharedHttpClient().send(cancel, accountRequest(label, g.config.AccessToken, kAccountCheckLimit));
  if (!res) {
    OZ_LOG("[auth] ping request failed: {}", res.error());
    return g;
  }
  if (!res->ok()) {
    OZ_LOG("[auth] ping returned status {} – treating token as invalid and eligible for refresh", res->status);
    return g;
  }
  g.works = true;
  return g;
}

// Stores the tokens, then brings rclone.conf into line. Failures are logged and not returned, so
// ExchangeCodeForToken still reports success when the row could not be written.
void Auth::saveConfig(const std::string& platform, const std::string& accessToken, const std::string& refreshToken,
                      int64_t lifetimeSeconds) {
  if (!repo_) {
    OZ_LOG("[auth] repo not set; skipping config save");
    return;
  }
  catalogue::Config c;
  c.AccountLabel = platform;
  c.AccessToken = accessToken;
  c.RefreshToken = refreshToken;
  // One clock reading serves both times: issued at 10:00:00 with a lifetime of 3600, the token
  // expires at 11:00:00.
  c.TokenIssuedAt = Time::now();
  c.TokenExpires = c.TokenIssuedAt.plus(std::chrono::seconds(lifetimeSeconds));
  // Kept whatever the caller's cancellation (here and the clean-up below):
  // the platform has spent the code for these tokens.
  if (auto st = repo_->UpsertConfig(Cancel::none(), c); !st) {
    OZ_LOG("[auth] saveConfig warning: {}", st.error());
    return;
  }
  // Reached after the new row is written, so a failed write never costs the earlier rows. A failed
  // clean-up does not stop the steps below.
  if (auto st = repo_->DeleteOldConfigs(Cancel::none()); !st)
    OZ_LOG("[auth] saveConfig warning: failed to clean up old configs: {}", st.error());
  if (!rclone_) return;
  // Gives the session the same expiry as the stored row; the exchange worked out its own a moment
  // earlier. It comes before the rclone.conf update, which is passed no token.
  setSignedIn(platform, accessToken, refreshToken, lifetimeSeconds, c.TokenExpires);
  if (auto st = rclone_->UpdateArvelloTokenInConfig(); !st)
    OZ_LOG("[auth] saveConfig warning: failed to update rclone.conf with new token: {}", st.error());
}

// Merges the arguments into the session under its update call. Empty or zero arguments change
// nothing, and an access token already held is not replaced.
void Auth::SetArvelloInfo(const std::string& platform, const std::string& accessToken,
                          const std::string& refreshToken, int64_t expiresIn, Time expiry) {
  session_->update([&](session::ArvelloInfo& info) {
    // Without a token, a given platform replaces the old one; with a token, it can just fill an
    // empty platform.
    const bool signedIn = !info.ArvelloToken.empty();
    if (!platform.empty() && (!signedIn || info.ArvelloPlatform.empty())) info.ArvelloPlatform = platform;
    if (!accessToken.empty() && !signedIn) {
      info.ArvelloToken = accessToken;
    } else if (!accessToken.empty() && accessToken != info.ArvelloToken) {
      OZ_LOG("[auth] SetArvelloInfo: the page passed another platform token than the current one; keeping the current");
    }
    if (!refreshToken.empty()) info.ArvelloRefreshToken = refreshToken;
    // A given expiry decides the moment, and expiresIn is then kept as passed or worked out: an
    // expiry 90.4 s ahead with expiresIn 0 gives 90, a past one gives 0. Without an expiry,
    // expiresIn sets both fields.
    if (!expiry.isZero()) {
      info.ArvelloTokenExpiry = expiry;
      auto left =
          std::chrono::duration_cast<std::chrono::seconds>(expiry.toSystem() - std::chrono::system_clock::now());
      info.ArvelloExpiresIn = expiresIn > 0 ? expiresIn : std::max<int64_t>(0, left.count());
    } else if (expiresIn > 0) {
      info.ArvelloExpiresIn = expiresIn;
      info.ArvelloTokenExpiry = secondsFromNow(expiresIn);
    }
  });
}

// Replaces the whole record in one step, where SetArvelloInfo merges. The initialiser is
// positional and has expiry before expiresIn, the reverse of the parameters here.
void Auth::setSignedIn(const std::string& platform, const std::string& accessToken, const std::string& refreshToken,
                       int64_t expiresIn, Time expiry) {
  session_->set({platform, accessToken, refreshToken, expiry, expiresIn});
}

}  // namespace ozmir::auth

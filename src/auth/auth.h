#pragma once
// Auth: the platform sign-in (OAuth 2.0 with PKCE), the platform token in
// memory and in the catalogue's config row, the check of a typed platform
// address, keeping the token fresh, and the start-up decision of which
// wizard step to open.
//
// Tokens, refresh tokens, codes and the PKCE verifier are never logged or
// written anywhere but the config row and rclone.conf (the verifier stays in
// memory only).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "auth/pkce.h"
#include "auth/records.h"
#include "catalogue/records.h"
#include "catalogue/repo.h"
#include "core/cancel.h"
#include "core/result.h"
#include "core/shell_context.h"
#include "core/worker_group.h"
#include "rclone/rclone.h"

namespace ozmir::auth {

// Time limits of the platform requests that have none of their own.
inline constexpr auto kTokenRequestLimit = std::chrono::seconds(30);
inline constexpr auto kRefreshRequestLimit = std::chrono::seconds(30);
inline constexpr auto kAccountCheckLimit = std::chrono::seconds(10);
// One budget for the whole check of a typed address, name look-up included.
inline constexpr auto kValidateBudget = std::chrono::seconds(5);

// What the stored sign-in looks like and whether its token works.
struct GateResult {
  catalogue::Config config;
  bool works = false;
};

class Auth {
public:
  // Either may be null (tests, or a start-up that failed to open the
  // catalogue): the operations that need one then log and skip. The
  // platform session is the one rclone writes into rclone.conf (its own
  // without rclone).
  Auth(catalogue::Repo* repo, rclone::Rclone* rclone);
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // ---- bound methods ----
  // Never fails: the verdict and its reason are in the result.
  ValidateResult ValidatePlatform(const std::string& address);
  bool IsAuthenticated();
  std::string GetArvelloToken();
  // Never fails: anything that cannot be read (or a cancelled check) leads
  // to a lower step.
  StartupCheck QuickStart(const Cancel& cancel);
  // For a run without the window: the stored sign-in, its token refreshed
  // when it stopped working. Fails when there is none or it cannot be made
  // to work; only a sign-in in the window helps then.
  Status UseStoredSignIn(const Cancel& cancel);

  // ---- browser sign-in (the three methods the browser flows use) ----
  // The authorization URL; a new PKCE pair and redirect URI are kept for the
  // exchange. A template holding "%d" gets the port. Fails when the secure
  // random source does: no sign-in starts without a challenge.
  Result<std::string> BuildAuthURL(const std::string& platform, const std::string& redirectTemplate, int port);
  // The state the last BuildAuthURL sent: the redirect of that round carries it.
  std::string SignInState();
  Status ExchangeCodeForToken(const Cancel& cancel, const std::string& platform, const std::string& code);
  // The platform of the stored sign-in, or empty.
  std::string CurrentPlatformHint(const Cancel& cancel);

  // The platform values the page passes before an import. The platform token
  // belongs to the sign-in: a value the page leaves empty or zero keeps the
  // stored one (the page knows neither the refresh token nor the expiry),
  // and while signed in, the current token and platform stay (the page's
  // copy can only be the same or older).
  void SetArvelloInfo(const std::string& platform, const std::string& accessToken, const std::string& refreshToken,
                      int64_t expiresIn, Time expiry);

  // Builds the URL (port 0) and opens it in the default browser.
  Status BuildAndOpenURL(const std::string& platform, const std::string& redirectURI);

  // ---- token checks and storage ----
  Status validateTokenWorks(const Cancel& cancel, const std::string& platform, const std::string& token);
  GateResult arvelloGate(const Cancel& cancel);
  // Never fails its caller: problems are logged.
  void saveConfig(const std::string& platform, const std::string& accessToken, const std::string& refreshToken,
                  int64_t lifetimeSeconds);

  // ---- token upkeep ----
  Status RefreshArvelloToken(const Cancel& cancel);
  // Checks the token every tokenLoopInterval (first check one interval after
  // the start) and refreshes it when it stopped working; ends with the
  // shell context's cancellation or with this object.
  void StartArvelloTokenLoop(std::shared_ptr<ShellContext> ctx);

  session::Session& session() const { return *session_; }

  // ---- seams for tests ----
  std::chrono::milliseconds tokenLoopInterval{std::chrono::minutes(5)};
  std::chrono::milliseconds busyRetryWait{200};
  // How often the loop looks for a wake-up from sleep, and the clocks it
  // compares (default: os::awakeTime and the system clock).
  std::chrono::milliseconds wakeGlance{std::chrono::seconds(30)};
  std::function<std::chrono::nanoseconds()> awakeClock;
  std::function<std::chrono::system_clock::time_point()> wallClock;
  // Saves the refreshed config row (default: Repo::UpsertConfig).
  std::function<Status(const Cancel&, const catalogue::Config&)> upsertRefreshedConfig;
  // Opens a URL in the default browser (default: os::openWithDefaultProgram).
  std::function<Status(const std::string&)> openURL;
  // Makes the PKCE pair of a sign-in (default: makePkcePair).
  std::function<Result<PkcePair>()> makePkce;

private:
  // Puts the row's platform and tokens into the session.
  void takeOverStoredSignIn(const catalogue::Config& row);
  void setSignedIn(const std::string& platform, const std::string& accessToken, const std::string& refreshToken,
                   int64_t expiresIn, Time expiry);
  void tokenLoopTick();

  catalogue::Repo* const repo_;
  rclone::Rclone* const rclone_;
  const std::shared_ptr<session::Session> session_;

  // Guards the browser sign-in in progress. Never held across a request.
  std::mutex signInMu_;
  std::string codeVerifier_;
  std::string redirectURI_;
  std::string state_;  // of the sign-in in progress: its redirect must carry it back

  WorkerGroup lookups_;     // name look-ups of ValidatePlatform
  std::jthread tokenLoop_;  // last: stopped before the fields go
};

// Stores a cloud source's token that rclone printed (its first token line)
// as the provider row of that kind; output without a token line, or with one
// that does not parse, stores nothing. Fails only when the row could not be
// written: the connection would then be gone at the next start.
Status saveProviderToken(catalogue::Repo& repo, const std::string& kind, const std::string& displayName,
                         const std::string& rcloneOutput);

// Plugs saveProviderToken into Rclone (persistToken), for start-up.
void installProviderTokenHook(rclone::Rclone& rc, catalogue::Repo& repo);

}  // namespace ozmir::auth

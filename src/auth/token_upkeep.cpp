// Keeping the platform token usable while the program runs: the refresh with
// the refresh token, and the loop that checks the token every few minutes.
#include <algorithm>
#include <chrono>

#include "auth/auth.h"
#include "auth/token_answers.h"
#include "auth/auth_requests.h"
#include "auth/platform_address.h"
#include "core/build_settings.h"
#include "core/logger.h"
#include "core/text.h"
#include "os/awake_clock.h"
#include "platform/http_client.h"

namespace ozmir::auth {
namespace {

constexpr int kPersistAttempts = 5;

// SQLite's busy and locked answers, as the catalogue layer reports them or
// as their texts read.
bool catalogueBusy(const Error& e) {
  if (e.is(ErrorKind::Busy)) return true;
  std::string text = e.message();
  return containsText(text, "SQLITE_BUSY") || containsText(text, "database is locked");
}

}  // namespace

Status Auth::RefreshArvelloToken(const Cancel& cancel) {
  if (!repo_) return fail("repository not configured on Auth");
  catalogue::Config row;
  if (auto found = repo_->FirstConfig(cancel)) row = std::move(*found);
  else if (!found.error().is(ErrorKind::NoRows)) return wrapErr("failed to load Arvello config", found.error());
  if (row.RefreshToken.empty() || row.AccountLabel.empty())
    return fail("no refresh token or account label available for Arvello");
  std::string label = trimSpace(row.AccountLabel);
  if (label.empty()) return fail("invalid Arvello account label");
  // The same check as the code exchange: the refresh token goes only to a
  // plain host.
  if (!plainHost(label)) return failf("invalid Arvello account label {}", quote(label));

  auto req = tokenRequest(label,
                          {{"client_id", build::kPlatformClientId},
                           {"grant_type", "refresh_token"},
                           {"refresh_token", row.RefreshToken}},
                          kRefreshRequestLimit);
  auto res = platform::sharedHttpClient().send(cancel, std::move(req));
  if (!res) return wrapErr("refresh request failed", res.error());
  if (res->status != 200) return failf("refresh request failed: status={}", res->status);
  auto answer = parseTokenAnswer(res->body);
  if (!answer) return wrapErr("failed to decode refresh response", answer.error());
  if (answer->accessToken.empty()) return fail("no access_token in refresh response");
  if (auto works = validateTokenWorks(cancel, label, answer->accessToken); !works) {
    OZ_LOG("[auth] Refreshed token validation failed: {}", works.error());
    return wrapErr("refreshed token is invalid or not working", works.error());
  }

  catalogue::Config updated = row;
  updated.AccessToken = answer->accessToken;
  if (!answer->refreshToken.empty()) updated.RefreshToken = answer->refreshToken;
  if (answer->expiresIn > 0) {
    updated.TokenIssuedAt = Time::now();
    updated.TokenExpires = updated.TokenIssuedAt.plus(std::chrono::seconds(answer->expiresIn));
  }
  for (int attempt = 1;; ++attempt) {
    auto st = upsertRefreshedConfig(cancel, updated);
    if (st) break;
    if (!catalogueBusy(st.error())) return wrapErr("failed to persist refreshed Arvello config", st.error());
    if (attempt == kPersistAttempts)
      return wrapErr("failed to persist refreshed Arvello config after retries", st.error());
    OZ_LOG("[auth] catalogue busy while saving the refreshed token (attempt {}), retrying", attempt);
    cancel.sleepFor(busyRetryWait);
  }
  OZ_LOG("[auth] refreshed token saved (access token length {}, refresh token kept={})",
         updated.AccessToken.size(), answer->refreshToken.empty());

  setSignedIn(updated.AccountLabel, updated.AccessToken, updated.RefreshToken, answer->expiresIn,
              updated.TokenExpires);
  if (rclone_) {
    if (auto st = rclone_->UpdateArvelloTokenInConfig(); !st)
      OZ_LOG("[auth] warning: failed to update rclone.conf for refreshed token: {}", st.error());
  }
  return ok();
}

void Auth::tokenLoopTick() {
  // Without the shell's cancellation (the check and the refresh below): a
  // check in flight at shut-down ends by its own time limit rather than
  // half-way, and a refresh cut after the platform answered would lose the
  // refresh token it spent.
  GateResult gate = arvelloGate(Cancel::none());
  if (gate.works) {
    OZ_LOG("[auth] Token validation passed - token is valid");
    if (GetArvelloToken().empty() && !gate.config.AccessToken.empty() && rclone_) takeOverStoredSignIn(gate.config);
    return;
  }
  OZ_LOG("[auth] Token validation failed - attempting refresh");
  if (auto st = RefreshArvelloToken(Cancel::none()); !st)
    OZ_LOG("[auth] periodic Arvello token refresh failed: {}", st.error());
  else
    OZ_LOG("[auth] Token refresh successful - new token saved and validated");
}

void Auth::StartArvelloTokenLoop(std::shared_ptr<ShellContext> ctx) {
  // Without a shell (tests) the loop ends with this object only.
  Cancel shell = ctx ? ctx->cancel() : Cancel::none();
  const auto interval = tokenLoopInterval;
  const auto glance = std::min(interval, wakeGlance);
  auto awake = awakeClock ? awakeClock : [] { return os::awakeTime(); };
  auto wall = wallClock ? wallClock : [] { return std::chrono::system_clock::now(); };
  tokenLoop_ = std::jthread([this, shell, interval, glance, awake, wall](std::stop_token own) {
    // Either the window's end or this object's end stops the loop.
    std::stop_source stop;
    std::stop_callback onOwn(own, [&stop] { stop.request_stop(); });
    std::stop_callback onShell(shell.token(), [&stop] { stop.request_stop(); });
    Cancel wait(stop.get_token());
    // The awake clock stands still while the computer sleeps and the wall
    // clock does not: a gap between them is a wake-up, after which the
    // token has most likely expired. It is checked at once rather than at
    // the next turn of the loop.
    auto awakeBefore = awake();
    auto wallBefore = wall();
    auto sinceTick = std::chrono::nanoseconds(0);
    while (wait.sleepFor(glance)) {
      const auto awakeNow = awake();
      const auto wallNow = wall();
      const bool slept = (wallNow - wallBefore) - (awakeNow - awakeBefore) > std::chrono::seconds(60);
      sinceTick += awakeNow - awakeBefore;
      awakeBefore = awakeNow;
      wallBefore = wallNow;
      if (slept) OZ_LOG("[auth] the computer woke from sleep: checking the platform token now");
      if (!slept && sinceTick < interval) continue;
      sinceTick = std::chrono::nanoseconds(0);
      tokenLoopTick();
    }
  });
}

}  // namespace ozmir::auth

// Cloud source tokens that rclone prints after a browser sign-in, kept in
// the catalogue so a restart can put them back into rclone.conf.
#include <chrono>

#include <re2/re2.h>

#include "auth/auth.h"
#include "auth/token_answers.h"
#include "core/logger.h"
#include "core/providers.h"

namespace ozmir::auth {

void saveProviderToken(catalogue::Repo& repo, const std::string& kind, const std::string& displayName,
                       const std::string& rcloneOutput) {
  std::string tokenJSON;
  if (!RE2::PartialMatch(rcloneOutput, core::tokenLinePattern(), &tokenJSON)) return;
  auto token = parseCloudToken(tokenJSON);
  if (!token) return;

  Time now = Time::now();
  Time expiry = token->expiry;
  if (expiry.isZero() && token->expiresIn > 0) expiry = now.plus(std::chrono::seconds(token->expiresIn));

  catalogue::Provider p;
  p.Name = displayName;
  p.Kind = kind;
  p.AccessToken = tokenJSON;
  p.RefreshToken = token->refreshToken;
  p.TokenIssuedAt = now;
  p.TokenExpires = expiry;
  // A failure is logged by UpsertProvider itself.
  (void)repo.UpsertProvider(Cancel::none(), p);
}

void installProviderTokenHook(rclone::Rclone& rc, catalogue::Repo& repo) {
  rc.hooks.saveProviderToken = [&repo](const std::string& displayName, const std::string& kind,
                                       const std::string& output) -> Status {
    saveProviderToken(repo, kind, displayName, output);
    return ok();
  };
}

}  // namespace ozmir::auth

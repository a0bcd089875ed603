// Cloud source tokens that rclone prints after a browser sign-in, kept in
// the catalogue so a restart can put them back into rclone.conf.
#include <chrono>

#include <re2/re2.h>

#include "auth/auth.h"
#include "auth/token_answers.h"
#include "core/logger.h"
#include "core/providers.h"

namespace ozmir::auth {

Status saveProviderToken(catalogue::Repo& repo, const std::string& kind, const std::string& displayName,
                         const std::string& rcloneOutput) {
  std::string tokenJSON;
  if (!RE2::PartialMatch(rcloneOutput, core::tokenLinePattern(), &tokenJSON)) {
    OZ_LOG("[auth] no {} token in rclone's output; nothing stored", kind);
    return ok();
  }
  // The parser's error would quote the token: it stays out of the log.
  auto token = parseCloudToken(tokenJSON);
  if (!token) {
    OZ_LOG("[auth] the {} token rclone printed could not be read; nothing stored", kind);
    return ok();
  }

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
  // Stored whatever cancelled the connection meanwhile: rclone has written
  // the remote with this token, and a restart puts it back from here.
  if (auto id = repo.UpsertProvider(Cancel::none(), p); !id)
    return wrapErr(fmt::format("failed to store the {} token", kind), id.error());
  return ok();
}

void installProviderTokenHook(rclone::Rclone& rc, catalogue::Repo& repo) {
  rc.hooks.saveProviderToken = [&repo](const std::string& displayName, const std::string& kind,
                                       const std::string& output) -> Status {
    return saveProviderToken(repo, kind, displayName, output);
  };
}

}  // namespace ozmir::auth

#pragma once
// The platform sign-in as the running program holds it: one owner for the
// platform address and its tokens. The sign-in, the token upkeep and the
// start-up write it; rclone.conf and the platform requests read it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/cancel.h"
#include "core/result.h"
#include "core/time_text.h"

namespace ozmir::session {

// The platform values of the signed-in user.
struct ArvelloInfo {
  std::string ArvelloPlatform;      // platform host name
  std::string ArvelloToken;         // access token
  std::string ArvelloRefreshToken;  // refresh token
  Time ArvelloTokenExpiry;          // when the access token expires
  int64_t ArvelloExpiresIn = 0;     // its lifetime in seconds
};

class Session {
public:
  ArvelloInfo values() const;
  std::string token() const;
  bool signedIn() const;

  // A completed sign-in, a refreshed token or the stored sign-in taken over.
  void set(ArvelloInfo values);

  // Reads and changes the values as one step, so that a decision taken on
  // the current token cannot be overtaken by a refresh.
  void update(const std::function<void(ArvelloInfo&)>& edit);

  // The sign-in's renewal of the access token with the refresh token; it
  // stores the new token here (and in rclone.conf) itself.
  using Renewer = std::function<Status(const Cancel&)>;
  void setRenewer(Renewer renewer);
  // The platform refused `stale`: renews the token, unless another caller
  // did since `stale` was read. However many calls meet the refusal, one
  // renewal answers them (a refresh token may be good once only).
  Status renewAfterRefusal(const Cancel& cancel, const std::string& stale);
  // Renews a token that expires within a quarter of its lifetime (a minute
  // at least): a long run is about to start with it.
  Status renewIfExpiringSoon(const Cancel& cancel);

private:
  Renewer renewer() const;

  mutable std::mutex valuesMu_;  // guards values_ and renewer_
  ArvelloInfo values_;
  Renewer renewer_;
  std::mutex renewalMu_;  // one renewal at a time
};

}  // namespace ozmir::session

#pragma once
// The platform sign-in as the running program holds it: one owner for the
// platform address and its tokens. The sign-in, the token upkeep and the
// start-up write it; rclone.conf and the platform requests read it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/time_text.h"

namespace ozmir::platform {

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

private:
  mutable std::mutex valuesMu_;  // guards values_
  ArvelloInfo values_;
};

}  // namespace ozmir::platform

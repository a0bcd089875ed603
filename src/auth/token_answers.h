#pragma once
// The token answers the sign-in reads: the platform's token and refresh
// answers, and the token JSON rclone prints for a cloud source. Pure.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/time_text.h"

namespace ozmir::auth {

// "access_token", "refresh_token", "token_type", "expires_in"; unknown keys
// are ignored, a known key of the wrong type fails.
struct TokenAnswer {
  std::string accessToken;
  std::string refreshToken;
  std::string tokenType;
  int64_t expiresIn = 0;
};
Result<TokenAnswer> parseTokenAnswer(std::string_view body);

// "access_token", "refresh_token", "expiry" (RFC 3339), "expires_in".
struct CloudToken {
  std::string accessToken;
  std::string refreshToken;
  Time expiry;  // zero when absent
  int64_t expiresIn = 0;
};
Result<CloudToken> parseCloudToken(std::string_view json);

}  // namespace ozmir::auth

/*
 * Reads the platform's token answer and rclone's printed token into structs. A missing field
 * becomes an empty string or 0, while an error from a field reader fails the whole parse. Neither
 * parser insists on an access token; that check is left to the caller.
 */
#include "auth/token_answers.h"

#include "platform/json_fields.h"

namespace ozmir::auth {

using platform::optInt;
using platform::optString;

Result<TokenAnswer> parseTokenAnswer(std::string_view body) {
  auto j = OZ_TRY(platform::parseJSONBody(body));
  if (!j.is_object()) return failf("token answer is {}, not an object", j.type_name());
  TokenAnswer t;
  t.accessToken = OZ_TRY(optString(j, "access_token")).value_or("");
  t.refreshToken = OZ_TRY(optString(j, "refresh_token")).value_or("");
  t.tokenType = OZ_TRY(optString(j, "token_type")).value_or("");
  t.expiresIn = OZ_TRY(optInt(j, "expires_in")).value_or(0);
  return t;
}

Result<CloudToken> parseCloudToken(std::string_view json) {
  auto j = OZ_TRY(platform::parseJSONBody(json));
  if (!j.is_object()) return failf("token is {}, not an object", j.type_name());
  CloudToken t;
  t.accessToken = OZ_TRY(optString(j, "access_token")).value_or("");
  t.refreshToken = OZ_TRY(optString(j, "refresh_token")).value_or("");
  t.expiresIn = OZ_TRY(optInt(j, "expires_in")).value_or(0);
  // Without an expiry text the field keeps its default, and saveProviderToken can work one out
  // from expiresIn.
  if (auto expiry = OZ_TRY(optString(j, "expiry")); expiry && !expiry->empty()) t.expiry = OZ_TRY(parseCatalogueTime(*expiry));
  return t;
}

}  // namespace ozmir::auth

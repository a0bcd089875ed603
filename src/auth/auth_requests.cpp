/*
 * Builds the two platform requests as plain values and sends nothing; the sign-in code passes them
 * to the shared HTTP client. The host goes into the URL exactly as given, so callers run plainHost
 * on it first.
 */
#include "auth/auth_requests.h"

#include <fmt/format.h>

#include "platform/arvello_headers.h"

namespace ozmir::auth {

platform::HttpRequest tokenRequest(std::string_view platform, const platform::QueryValues& form,
                                   std::chrono::milliseconds timeout) {
  platform::HttpRequest req;
  req.method = "POST";
  req.url = fmt::format("https://{}/oauth2/token", platform);
  req.timeout = timeout;
  req.header("Content-Type", "application/x-www-form-urlencoded");
  platform::setArvelloUserAgent(req);
  req.body = platform::encodeQuery(form);
  return req;
}

platform::HttpRequest accountRequest(std::string_view platform, std::string_view token,
                                     std::chrono::milliseconds timeout) {
  platform::HttpRequest req;
  // No method is set, so the request keeps HttpRequest's default.
  req.url = fmt::format("https://{}/api/account", platform);
  req.timeout = timeout;
  req.bearer(token);
  platform::setArvelloUserAgent(req);
  return req;
}

}  // namespace ozmir::auth

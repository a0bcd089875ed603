/*
 * Completes a request with user agent and bearer token, sends it through the shared client, and
 * repeats it at most once after a 401.
 */
#include "platform/arvello_headers.h"

#include "core/logger.h"
#include "core/text.h"

namespace ozmir::platform {

void setArvelloUserAgent(HttpRequest& request) {
  if (!hasHeader(request.headers, "User-Agent")) request.header("User-Agent", defaultUserAgent());
}

Result<HttpResponse> sendSignedIn(session::Session& session, const Cancel& cancel, HttpRequest request) {
  setArvelloUserAgent(request);
  std::erase_if(request.headers, [](const auto& h) { return toLowerAscii(h.first) == "authorization"; });
  const std::string token = session.token();
  // Copied before bearer() and the move, so the retry keeps its body and carries no old token.
  HttpRequest again = request;
  request.bearer(token);
  auto res = OZ_TRY(sharedHttpClient().send(cancel, std::move(request)));
  if (res.status != 401) return res;
  if (auto st = session.renewAfterRefusal(cancel, token); !st) {
    OZ_LOG("[auth] the platform refused the sign-in and renewing it failed: {}", st.error());
    // A failed renewal returns the 401 itself, not an error.
    return res;
  }
  again.bearer(session.token());
  return sharedHttpClient().send(cancel, std::move(again));
}

}  // namespace ozmir::platform

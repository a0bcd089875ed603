#pragma once
// Headers every request to the platform (and to the cloud APIs) carries.
#include "platform/http_client.h"
#include "session/session.h"

namespace ozmir::platform {

// Sets "User-Agent: OzmirImport/<version>" unless the request names one.
void setArvelloUserAgent(HttpRequest& request);

// Sends a request of the signed-in user to the platform: the session's
// token and the user agent are set here. An answer 401 (the token expired
// meanwhile, a computer that slept) renews the token once and sends the
// request again with the new one.
Result<HttpResponse> sendSignedIn(session::Session& session, const Cancel& cancel, HttpRequest request);

}  // namespace ozmir::platform

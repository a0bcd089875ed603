#pragma once
// Headers every request to the platform (and to the cloud APIs) carries.
#include "platform/http_client.h"

namespace ozmir::platform {

// Sets "User-Agent: OzmirImport/<version>" unless the request names one.
void setArvelloUserAgent(HttpRequest& request);

}  // namespace ozmir::platform

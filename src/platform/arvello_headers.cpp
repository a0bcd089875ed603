#include "platform/arvello_headers.h"

namespace ozmir::platform {

void setArvelloUserAgent(HttpRequest& request) {
  if (!hasHeader(request.headers, "User-Agent")) request.header("User-Agent", defaultUserAgent());
}

}  // namespace ozmir::platform

#pragma once
// Requests to the cloud services' own web APIs (Microsoft Graph, Dropbox)
// with the access token rclone stored for the remote.
#include <chrono>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"
#include "platform/http_client.h"

namespace ozmir::sources {

// The Graph address of `pathAndQuery` ("/me/drive") under the configured base.
std::string graphUrl(std::string_view pathAndQuery);
// The Dropbox API address of `path` ("/2/users/get_current_account").
std::string dropboxUrl(std::string_view path);
// An id from a service's answer as one path element: the characters that
// would end the element or the path ("/", "?", "#", "%", blanks, controls)
// are percent-encoded.
std::string urlPathElement(std::string_view id);
// A body as it goes into a log line or an error text: at most 500 bytes.
std::string bodyExcerpt(std::string_view body);

// A request with "Authorization: Bearer <token>" and the program's
// User-Agent; any status is returned, the caller judges it.
Result<platform::HttpResponse> bearerRequest(const platform::HttpClient& http, const Cancel& cancel,
                                             std::string method, std::string url, std::string_view token,
                                             std::chrono::milliseconds timeout);

}  // namespace ozmir::sources

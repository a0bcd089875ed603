/*
 * Builds web API addresses under the configured bases and sends requests that carry a bearer
 * token. The bases are read from the settings at each call. Ids taken from an answer need
 * urlPathElement before they are joined into a path.
 */
#include "sources/web_api.h"

#include <fmt/format.h>

#include "core/settings.h"

namespace ozmir::sources {

namespace {
// The path brings its own leading slash: base "G//" and "/me" give "G/me".
std::string under(std::string base, std::string_view path) {
  while (base.ends_with('/')) base.pop_back();
  return base + std::string(path);
}
}  // namespace

std::string graphUrl(std::string_view pathAndQuery) { return under(core::settings().graphApiUrl, pathAndQuery); }
std::string dropboxUrl(std::string_view path) { return under(core::settings().dropboxApiUrl, path); }

std::string urlPathElement(std::string_view id) {
  std::string out;
  // Unsigned, because bytes from 0x80 up could be negative as char and fall under the 0x20 test;
  // they pass unchanged. "a/b" becomes "a%2Fb".
  for (unsigned char c : id) {
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '%' || c == '\\')
      out += fmt::format("%{:02X}", c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string bodyExcerpt(std::string_view body) {
  constexpr std::size_t kMax = 500;
  if (body.size() <= kMax) return std::string(body);
  return std::string(body.substr(0, kMax)) + "…";
}

Result<platform::HttpResponse> bearerRequest(const platform::HttpClient& http, const Cancel& cancel,
                                             std::string method, std::string url, std::string_view token,
                                             std::chrono::milliseconds timeout) {
  platform::HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.timeout = timeout;
  // 16 MiB.
  req.maxBodyBytes = 16 << 20;
  req.bearer(token);
  if (!platform::hasHeader(req.headers, "User-Agent")) req.header("User-Agent", platform::defaultUserAgent());
  return http.send(cancel, std::move(req));
}

}  // namespace ozmir::sources

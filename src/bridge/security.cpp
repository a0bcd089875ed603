/*
 * Decides from the head alone whether a request may go on. The order of the checks sets the
 * status: a foreign page hears 403 before its token is looked at, and a call without the token
 * learns nothing about length limits.
 */
#include "bridge/security.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "bridge/limits.h"
#include "core/crypto.h"

namespace ozmir::bridge {

bool hostAllowed(std::string_view host, int port) {
  const std::string p = std::to_string(port);
  return host == "127.0.0.1:" + p || host == "localhost:" + p;
}

bool originAllowed(std::string_view origin, int port) {
  if (origin.empty()) return true;
  const std::string p = std::to_string(port);
  return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
}

bool tokenMatches(std::string_view presented, std::string_view expected) {
  // Without the first test, an empty expected token would match a request that sent none.
  return !expected.empty() && crypto::constantTimeEquals(presented, expected);
}

int refusalBeforeBody(const RequestHead& head, int port, std::string_view token) {
  if (!hostAllowed(head.host, port) || !originAllowed(head.origin, port)) return 403;
  const bool call = head.path.starts_with("/rpc/");
  if (call && !tokenMatches(head.token, token)) return 401;
  std::uint64_t length = 0;
  if (!head.contentLength.empty()) {
    auto [end, ec] = std::from_chars(head.contentLength.data(), head.contentLength.data() + head.contentLength.size(), length);
    // Parsing stops at the first non-digit, so "12abc" is caught by the end check and a number
    // beyond 64 bits by the error code.
    if (ec != std::errc() || end != head.contentLength.data() + head.contentLength.size()) return 400;
  }
  if (!head.transferEncoding.empty()) return call ? 411 : 413;
  if (length > (call ? bodyLimit(head.path) : 0)) return 413;
  return 0;
}

std::size_t bodyLimit(std::string_view path) {
  return path == "/rpc/App/WriteFile" ? kMaxFileBody : kMaxCallBody;
}

}  // namespace ozmir::bridge

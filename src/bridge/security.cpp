#include "bridge/security.h"

#include <string>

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
  return !expected.empty() && crypto::constantTimeEquals(presented, expected);
}

}  // namespace ozmir::bridge

#pragma once
// PKCE (RFC 7636, method S256): the verifier stays with the program, the
// challenge goes into the authorization URL.
#include <string>
#include <string_view>

#include "core/result.h"

namespace ozmir::auth {

struct PkcePair {
  std::string verifier;   // base64url of 32 secure random bytes: 43 characters
  std::string challenge;  // base64url of SHA-256 of the verifier's text
};

// Fails only when the secure random source does.
Result<PkcePair> makePkcePair();
std::string pkceChallenge(std::string_view verifier);

}  // namespace ozmir::auth

/*
 * Makes the verifier from random bytes and hashes its text into the challenge; an exception from
 * either step is returned as a failed Result.
 */
#include "auth/pkce.h"

#include <exception>

#include "os/crypto.h"

namespace ozmir::auth {

std::string pkceChallenge(std::string_view verifier) { return crypto::base64Url(crypto::sha256(verifier)); }

Result<PkcePair> makePkcePair() {
  try {
    PkcePair p;
    p.verifier = crypto::base64Url(crypto::randomBytes(32));
    p.challenge = pkceChallenge(p.verifier);
    return p;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace ozmir::auth

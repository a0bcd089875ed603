// The system-neutral half of random bytes and digests, over the provider of
// each system (os/crypto_backend.h).
#include "os/crypto.h"

#include <stdexcept>

#include "os/crypto_backend.h"

namespace ozmir::crypto {

std::vector<uint8_t> randomBytes(size_t n) {
  std::vector<uint8_t> out(n);
  // Zero bytes is a valid request and does not touch the provider.
  if (n && !detail::fillRandom(out.data(), n)) throw std::runtime_error("secure random source failed");
  return out;
}

std::string randomToken(size_t bytes) { return base64Url(randomBytes(bytes)); }

std::string sha256(std::string_view data) { return detail::digest(detail::Digest::Sha256, data); }

std::string md5Hex(std::string_view data) { return hexLower(detail::digest(detail::Digest::Md5, data)); }

// Defined here so that the public header need not know the backend's types.
struct Md5Stream::State {
  std::unique_ptr<detail::DigestState, detail::DigestStateDeleter> digest;
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>(State{detail::beginDigest(detail::Digest::Md5)})) {}
// Must stand after State is complete: unique_ptr cannot delete a type that is only declared, as it
// is in the header.
Md5Stream::~Md5Stream() = default;
void Md5Stream::update(std::string_view data) { detail::updateDigest(*state_->digest, data); }
// Finishing consumes the digest, so call it once, after the last update.
std::string Md5Stream::hexDigest() { return hexLower(detail::finishDigest(*state_->digest)); }

}  // namespace ozmir::crypto

#pragma once
// The system's cryptography behind os/crypto.h: OpenSSL's libcrypto on Linux,
// BCrypt on Windows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ozmir::crypto::detail {

enum class Digest { Sha256, Md5 };

bool fillRandom(uint8_t* out, size_t n);
// Raw digest bytes; throws std::runtime_error when the provider fails.
std::string digest(Digest kind, std::string_view data);

// The same over data that arrives in pieces.
struct DigestState;
struct DigestStateDeleter {
  void operator()(DigestState* s) const;
};
std::unique_ptr<DigestState, DigestStateDeleter> beginDigest(Digest kind);
void updateDigest(DigestState& state, std::string_view data);
std::string finishDigest(DigestState& state);

}  // namespace ozmir::crypto::detail

#pragma once
// Secure random bytes and digests from the system's provider: OpenSSL's
// libcrypto on Linux, BCrypt on Windows. The text helpers they are used with
// (base64url, hexadecimal) come along from core/crypto.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"

namespace ozmir::crypto {

// Each throws std::runtime_error when the provider fails.
std::vector<uint8_t> randomBytes(size_t n);
std::string randomToken(size_t bytes);      // base64url of `bytes` random bytes
std::string sha256(std::string_view data);  // raw 32 bytes
std::string md5Hex(std::string_view data);

// MD5 over data that arrives in pieces (a downloaded file).
class Md5Stream {
public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void update(std::string_view data);
  std::string hexDigest();  // 32 lower-case hexadecimal digits; ends the stream

private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ozmir::crypto

#pragma once
// Secure random, digests and base64url (the system provider does the hashing).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ozmir::crypto {

std::vector<uint8_t> randomBytes(size_t n);
std::string base64Url(std::string_view bytes);  // no padding
std::string base64Url(const std::vector<uint8_t>& bytes);
std::string randomToken(size_t bytes);          // base64url of `bytes` random bytes
std::string sha256(std::string_view data);      // raw 32 bytes
std::string hexLower(std::string_view bytes);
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

// Comparison whose time does not depend on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace ozmir::crypto

/*
 * Supplies random bytes and one-shot digests through OpenSSL; failed random generation returns
 * false, a failed digest throws.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "core/crypto_backend.h"

namespace ozmir::crypto::detail {

bool fillRandom(uint8_t* out, size_t n) { return RAND_bytes(out, static_cast<int>(n)) == 1; }

std::string digest(Digest kind, std::string_view data) {
  const EVP_MD* md = kind == Digest::Sha256 ? EVP_sha256() : EVP_md5();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) throw std::runtime_error("digest failed");
  // Raw bytes, not hex: 32 for SHA-256, 16 for MD5.
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace ozmir::crypto::detail

/*
 * Computes digests and random bytes with OpenSSL's EVP and RAND calls, turning a failed digest
 * call into an exception. A digest in pieces runs beginDigest, then updateDigest as often as
 * needed, then finishDigest once; the EVP context belongs to DigestState and is freed with it.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "os/crypto_backend.h"

namespace ozmir::crypto::detail {

// RAND_bytes reports success only as 1; other values are failures.
bool fillRandom(uint8_t* out, size_t n) { return RAND_bytes(out, static_cast<int>(n)) == 1; }

std::string digest(Digest kind, std::string_view data) {
  const EVP_MD* md = kind == Digest::Sha256 ? EVP_sha256() : EVP_md5();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) throw std::runtime_error("digest failed");
  // len is the digest's real length, 32 for SHA-256 and 16 for MD5, not the buffer's size.
  return std::string(reinterpret_cast<char*>(out), len);
}

struct DigestState {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestState() { EVP_MD_CTX_free(ctx); }
};

void DigestStateDeleter::operator()(DigestState* s) const { delete s; }

std::unique_ptr<DigestState, DigestStateDeleter> beginDigest(Digest kind) {
  // Owned before it is initialised, so the throw below frees the context too; freeing a null one
  // is harmless.
  std::unique_ptr<DigestState, DigestStateDeleter> s(new DigestState);
  if (!s->ctx || EVP_DigestInit_ex(s->ctx, kind == Digest::Sha256 ? EVP_sha256() : EVP_md5(), nullptr) != 1)
    throw std::runtime_error("digest failed");
  return s;
}

void updateDigest(DigestState& s, std::string_view data) {
  if (EVP_DigestUpdate(s.ctx, data.data(), data.size()) != 1) throw std::runtime_error("digest failed");
}

std::string finishDigest(DigestState& s) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(s.ctx, out, &len) != 1) throw std::runtime_error("digest failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace ozmir::crypto::detail

// mingw-w64 10 lacks BCrypt's pseudo-handles (BCRYPT_SHA256_ALG_HANDLE and
// friends), so the algorithm providers are opened once and kept.
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "os/crypto_backend.h"

namespace ozmir::crypto::detail {
namespace {

// Owns one algorithm provider. A failed open leaves the handle null, which callers test before
// use; copying is barred because two owners would close the same handle.
struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  explicit Provider(const wchar_t* algorithm) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) handle = nullptr;
  }
  ~Provider() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
};

// Both providers open on the first call, whichever kind is asked for, and stay open until the
// program exits.
const Provider& provider(Digest kind) {
  static const Provider sha256(BCRYPT_SHA256_ALGORITHM);
  static const Provider md5(BCRYPT_MD5_ALGORITHM);
  return kind == Digest::Sha256 ? sha256 : md5;
}

}  // namespace

bool fillRandom(uint8_t* out, size_t n) {
  static const Provider rng(BCRYPT_RNG_ALGORITHM);
  if (!rng.handle) return false;
  while (n > 0) {
    // The length parameter is a 32-bit ULONG: 3,000,000,000 bytes go as 2,147,483,647 and then
    // 852,516,353.
    ULONG chunk = n > 0x7fffffff ? 0x7fffffff : static_cast<ULONG>(n);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(rng.handle, out, chunk, 0))) return false;
    out += chunk;
    n -= chunk;
  }
  return true;
}

// Hashes in one go. Failures after the provider check are gathered in `ok` rather than thrown at
// once, so the hash handle is destroyed before the exception leaves.
std::string digest(Digest kind, std::string_view data) {
  const Provider& p = provider(kind);
  if (!p.handle) throw std::runtime_error("digest provider unavailable");
  // The finishing call wants a buffer of exactly the digest's length: 32 bytes for SHA-256, 16 for
  // MD5.
  std::string out(kind == Digest::Sha256 ? 32 : 16, '\0');
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(p.handle, &hash, nullptr, 0, nullptr, 0, 0));
  // Large inputs in pieces: BCryptHashData takes a ULONG length.
  for (std::string_view rest = data; ok && !rest.empty();) {
    // At most 1 GiB a turn, so 2.5 GiB takes three.
    ULONG chunk = rest.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(rest.size());
    ok = BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), chunk, 0));
    rest.remove_prefix(chunk);
  }
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()),
                                             static_cast<ULONG>(out.size()), 0));
  if (hash) BCryptDestroyHash(hash);
  if (!ok) throw std::runtime_error("digest failed");
  return out;
}

// One hash in progress; `size` keeps the digest length for the finishing step, which is not told
// the kind.
struct DigestState {
  BCRYPT_HASH_HANDLE hash = nullptr;
  size_t size = 0;
  ~DigestState() {
    if (hash) BCryptDestroyHash(hash);
  }
};

void DigestStateDeleter::operator()(DigestState* s) const { delete s; }

std::unique_ptr<DigestState, DigestStateDeleter> beginDigest(Digest kind) {
  const Provider& p = provider(kind);
  std::unique_ptr<DigestState, DigestStateDeleter> s(new DigestState);
  s->size = kind == Digest::Sha256 ? 32 : 16;
  // `s` already owns the state, so throwing here frees it.
  if (!p.handle || !BCRYPT_SUCCESS(BCryptCreateHash(p.handle, &s->hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("digest failed");
  return s;
}

// Successive calls continue the same hash: "ab" then "c" gives the digest of "abc".
void updateDigest(DigestState& s, std::string_view data) {
  while (!data.empty()) {
    ULONG chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(data.size());
    if (!BCRYPT_SUCCESS(BCryptHashData(s.hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), chunk, 0)))
      throw std::runtime_error("digest failed");
    data.remove_prefix(chunk);
  }
}

// Ends the hash: the handle takes no more data afterwards and is released with the state.
std::string finishDigest(DigestState& s) {
  std::string out(s.size, '\0');
  if (!BCRYPT_SUCCESS(BCryptFinishHash(s.hash, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()), 0)))
    throw std::runtime_error("digest failed");
  return out;
}

}  // namespace ozmir::crypto::detail

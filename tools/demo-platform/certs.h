#pragma once
// The demo platform's own certificate authority and its server certificate
// for 127.0.0.1 and localhost, made with OpenSSL and kept in the data folder
// so a restarted platform is still trusted by whoever took ca.pem.
#include <filesystem>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/result.h"

namespace ozmir::demo {

struct X509Free { void operator()(X509* x) const { X509_free(x); } };
struct PKeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

struct ServerIdentity {
  X509Ptr cert;
  PKeyPtr key;
};

// Whether both integers of the certificate's ECDSA signature take the full
// 32 bytes of P-256. Wine's certificate check misreads shorter ones (about
// one signature in 128) and calls the signature invalid, so the platform
// signs until this holds.
bool hasFullLengthSignature(X509* cert);

// Reuses DIR/ca.pem + ca.key and DIR/server.pem + server.key when they load,
// belong together and stay valid for another day; otherwise makes what is
// missing (a new CA means a new server certificate too).
Result<ServerIdentity> ensureCertificates(const std::filesystem::path& dataDir);

}  // namespace ozmir::demo

/*
 * Supplies the TLS identity of the demo platform: a small certificate authority and a server
 * certificate signed by it, both kept as PEM files. ensureCertificates() loads what is on disk,
 * tests it, and makes and saves only the pairs that fail, the authority first because it signs the
 * server certificate. newCert() builds both kinds, and signs again until hasFullLengthSignature()
 * accepts the result. OpenSSL objects are held in owning pointers, and load failures come back as
 * null, which counts as "make a new one".
 */
#include "certs.h"

#include <fstream>
#include <string>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fmt/format.h>

namespace ozmir::demo {
namespace fs = std::filesystem;
namespace {

constexpr long kCaDays = 3650;
constexpr long kServerDays = 365;
// One day: a certificate with 23 hours left is replaced at start, one with 25 hours left is kept.
constexpr long kRenewMarginSeconds = 24 * 3600;

// Takes the oldest entry off the thread's OpenSSL error queue, so a second call reports the next
// one.
std::string sslError() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Readers of `path` see the old file or the complete new one, since the rename replaces it in one
// step. The temporary file sits in the same folder because a rename can't cross file systems. Its
// name is fixed, so two writers of one path must not run at the same time.
Status writeFileAtomic(const fs::path& path, const std::string& text, mode_t mode) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return failf("cannot write {}", tmp.string());
    out << text;
    if (!out.flush()) return failf("cannot write {}", tmp.string());
  }
  // Set before the rename, so the file has its final mode when it appears under its real name.
  if (::chmod(tmp.c_str(), mode) != 0) return failf("cannot set the mode of {}", tmp.string());
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return failf("cannot rename {}: {}", tmp.string(), ec.message());
  return {};
}

std::string pemOf(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO and go away with it, so they are copied out here.
  return std::string(data, static_cast<size_t>(n));
}

std::string pemOf(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher is passed, so the key text is unencrypted; ensureCertificates() writes it with mode
  // 0600.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

// Null stands for a missing file as well as for one that doesn't parse; the caller treats both
// alike.
X509Ptr loadCert(const fs::path& p) {
  BioPtr bio(BIO_new_file(p.c_str(), "r"));
  if (!bio) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

PKeyPtr loadKey(const fs::path& p) {
  BioPtr bio(BIO_new_file(p.c_str(), "r"));
  if (!bio) return nullptr;
  return PKeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// X509_cmp_time returns 0 on error, and both strict comparisons turn that into false, so an
// unreadable date leads to a new certificate.
bool validForAWhile(X509* cert) {
  time_t soon = time(nullptr) + kRenewMarginSeconds;
  return X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0 && X509_cmp_current_time(X509_get0_notBefore(cert)) < 0;
}

Result<PKeyPtr> newKey() {
  PKeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return failf("cannot make a key: {}", sslError());
  return key;
}

Status addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context gives the extension code its certificates: "hash" reads the subject's public key
  // and "keyid" the issuer's key identifier. The key must be set before this is called.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return failf("cannot make extension {}: {}", value, sslError());
  int ok = X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so `ext` is freed whether or not the call worked.
  X509_EXTENSION_free(ext);
  if (!ok) return failf("cannot add extension {}: {}", value, sslError());
  return {};
}

// A certificate for `key`, named `commonName`, signed by issuer/issuerKey
// (itself when issuer is null).
Result<X509Ptr> newCert(EVP_PKEY* key, const char* commonName, long days, X509* issuer, EVP_PKEY* issuerKey,
                        bool isCA) {
  X509Ptr cert(X509_new());
  if (!cert) return fail("out of memory");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  BIGNUM* serial = BN_new();
  // 127 bits keep the serial positive and within 16 bytes.
  BN_rand(serial, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  // Starting an hour in the past lets clients whose clocks run slightly behind accept a new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Arvello demo platform"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  // Must follow the subject entries: for a self-signed certificate the signer is `cert` itself,
  // and its name is copied here.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Comes first because the authority's identifier is what "keyid:always" copies into the
  // certificates it signs.
  OZ_CHECK(addExt(cert.get(), signer, NID_subject_key_identifier, "hash"));
  if (isCA) {
    // pathlen:0 allows this authority to sign server certificates but no further authorities.
    OZ_CHECK(addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0"));
    OZ_CHECK(addExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign"));
  } else {
    OZ_CHECK(addExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always"));
    OZ_CHECK(addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE"));
    OZ_CHECK(addExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment"));
    OZ_CHECK(addExt(cert.get(), signer, NID_ext_key_usage, "serverAuth"));
    // Clients compare the host they dialled with these entries, so a new address or name for the
    // server has to be added here.
    OZ_CHECK(addExt(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"));
  }
  // A signature wine would misread (see hasFullLengthSignature) is made
  // again: ECDSA signs with a fresh random number each time.
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Signing comes last because the signature covers all the fields above. Without an issuer key
    // the certificate is signed with its own key.
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
      return failf("cannot sign certificate: {}", sslError());
    if (hasFullLengthSignature(cert.get())) return cert;
  }
  return fail("cannot sign certificate: every signature came out short");
}

}  // namespace

bool hasFullLengthSignature(X509* cert) {
  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, nullptr, cert);
  if (!sig) return false;
  // d2i_ECDSA_SIG moves the pointer it is given, hence the local variable.
  const unsigned char* p = ASN1_STRING_get0_data(sig);
  ECDSA_SIG* ecdsa = d2i_ECDSA_SIG(nullptr, &p, ASN1_STRING_length(sig));
  if (!ecdsa) return false;
  const BIGNUM *r = nullptr, *s = nullptr;
  ECDSA_SIG_get0(ecdsa, &r, &s);
  // Measures the numbers, not their DER form, which adds a zero byte when the top bit is set. A
  // value whose top byte is zero has 31 bytes or fewer and fails.
  bool full = BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
  ECDSA_SIG_free(ecdsa);
  return full;
}

Result<ServerIdentity> ensureCertificates(const fs::path& dataDir) {
  const fs::path caCertPath = dataDir / "ca.pem", caKeyPath = dataDir / "ca.key";
  const fs::path certPath = dataDir / "server.pem", keyPath = dataDir / "server.key";

  X509Ptr caCert = loadCert(caCertPath);
  PKeyPtr caKey = loadKey(caKeyPath);
  // All parts must hold: both files load, the key belongs to the certificate, and the dates are
  // good. A write cut off between key and certificate leaves a pair that doesn't match, so the
  // next start makes a new one.
  bool caUsable = caCert && caKey && X509_check_private_key(caCert.get(), caKey.get()) == 1 &&
                  validForAWhile(caCert.get());
  if (!caUsable) {
    caKey = OZ_TRY(newKey());
    caCert = OZ_TRY(newCert(caKey.get(), "Arvello demo platform CA", kCaDays, nullptr, nullptr, true));
    OZ_CHECK(writeFileAtomic(caKeyPath, pemOf(caKey.get()), 0600));
    OZ_CHECK(writeFileAtomic(caCertPath, pemOf(caCert.get()), 0644));
  }

  ServerIdentity id{loadCert(certPath), loadKey(keyPath)};
  // caUsable stays false after a new authority was made above, which forces a new server
  // certificate too. X509_verify checks that the stored one was signed by the current authority.
  bool serverUsable = caUsable && id.cert && id.key && X509_check_private_key(id.cert.get(), id.key.get()) == 1 &&
                      X509_verify(id.cert.get(), caKey.get()) == 1 && validForAWhile(id.cert.get());
  if (!serverUsable) {
    id.key = OZ_TRY(newKey());
    id.cert = OZ_TRY(newCert(id.key.get(), "localhost", kServerDays, caCert.get(), caKey.get(), false));
    OZ_CHECK(writeFileAtomic(keyPath, pemOf(id.key.get()), 0600));
    OZ_CHECK(writeFileAtomic(certPath, pemOf(id.cert.get()), 0644));
  }
  // Failed loads and checks leave entries in the thread's error queue; clearing them keeps later
  // OpenSSL calls from reporting them as their own.
  ERR_clear_error();
  return id;
}

}  // namespace ozmir::demo

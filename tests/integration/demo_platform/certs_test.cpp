// The demo platform's certificates as Windows under wine checks them: its
// verifier misreads an ECDSA signature whose r or s is shorter than 32
// bytes (one in about 128), so every signature must have both at full
// length, and still verify.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstdio>

#include "certs.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {

demo::X509Ptr loadCert(const std::filesystem::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return nullptr;
  demo::X509Ptr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return cert;
}

TEST(DemoPlatformCertificates, EverySignatureHasFullLengthIntegersAndVerifies) {
  // 300 authorities and 300 server certificates: a short signature among
  // them is all but certain without the care taken.
  for (int i = 0; i < 300; ++i) {
    TempDir dir;
    auto id = demo::ensureCertificates(dir.path());
    ASSERT_TRUE(id) << id.error().message();
    auto ca = loadCert(dir.path() / "ca.pem");
    ASSERT_TRUE(ca);
    EXPECT_TRUE(demo::hasFullLengthSignature(ca.get())) << "the authority, round " << i;
    EXPECT_TRUE(demo::hasFullLengthSignature(id->cert.get())) << "the server certificate, round " << i;
    EXPECT_EQ(X509_verify(id->cert.get(), X509_get0_pubkey(ca.get())), 1) << "round " << i;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace ozmir::test

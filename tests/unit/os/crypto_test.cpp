/*
 * Checks the digests against published test values and the random tokens by length and difference.
 */
#include "os/crypto.h"

#include <gtest/gtest.h>

namespace ozmir {
namespace {

TEST(Crypto, DigestsAndRandom) {
  // RFC 7636 appendix B: the S256 challenge of a known verifier.
  EXPECT_EQ(crypto::base64Url(crypto::sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(crypto::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // 32 bytes are 256 bits; at 6 bits a character, without padding, that takes 43 characters.
  EXPECT_EQ(crypto::randomToken(32).size(), 43u);
  EXPECT_NE(crypto::randomToken(32), crypto::randomToken(32));
}

TEST(Crypto, Md5InPiecesIsTheMd5OfTheWhole) {
  crypto::Md5Stream md5;
  md5.update("The quick brown fox ");
  // An empty piece must leave the running digest unchanged.
  md5.update("");
  md5.update("jumps over the lazy dog");
  EXPECT_EQ(md5.hexDigest(), "9e107d9d372bb6826bd81d3542a419d6");
}

}  // namespace
}  // namespace ozmir

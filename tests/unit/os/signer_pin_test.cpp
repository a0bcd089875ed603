/*
 * Runs two tables of cases: one feeds spellings of a thumbprint to parseSignerThumbprint, the
 * other feeds pairs of actual and configured signers to checkPinnedSigner. Both build their rows
 * from the same constant, so a match or mismatch comes from the spelling or from one deliberately
 * changed digit. Each row's name is streamed into its expectations to identify a failure.
 */
#include "os/signer_pin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace ozmir::os {
namespace {

// 64 hex digits, the length of a SHA-256 value. Parsed results are compared with this text
// directly, so it must stay lower case and without separators.
const std::string kHex = "3f8a0c1d2e4b5a6978877665544332211000ffeeddccbbaa99887766554433aa";

// Needs an even number of digits because each step reads a pair: "3f8a" becomes "3F:8A".
std::string withColonsUpper(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i) out += ':';
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i + 1])));
  }
  return out;
}

TEST(SignerPin, ParsesTheUsualSpellingsOfAThumbprint) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"lower hex", kHex, true},
      {"openssl fingerprint line", "sha256 Fingerprint=" + withColonsUpper(kHex) + "\n", true},
      {"spaces as Windows shows it", "3f 8a 0c 1d 2e 4b 5a 69 78 87 76 65 54 43 32 21 10 00 ff ee dd cc bb aa 99 88 "
                                     "77 66 55 44 33 aa",
       true},
      {"SHA-1 length", kHex.substr(0, 40), false},
      {"one digit too many", kHex + "0", false},
      {"not hexadecimal", kHex.substr(0, 63) + "g", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto got = parseSignerThumbprint(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.name;
    // A wrong outcome is already reported above; this guard only keeps an empty result from being
    // dereferenced.
    if (c.ok && got) {
      EXPECT_EQ(*got, kHex) << c.name;
    }
  }
}

TEST(SignerPin, AcceptsOnlyThePinnedCertificate) {
  std::string other = kHex;
  // kHex ends in 'a', so this stays well formed and differs in the last digit only.
  other.back() = 'b';
  struct Case {
    const char* name;
    std::string actual;
    std::string pinned;
    const char* refusal;  // nullptr: accepted
  };
  // The pin may hold several thumbprints, separated by ";" or ",", and one match is enough. A
  // malformed entry refuses the whole pin, even when another entry equals the actual signer.
  const Case cases[] = {
      {"same, spelled differently", kHex, withColonsUpper(kHex), nullptr},
      {"another signer", other, kHex, "signed by another certificate"},
      {"the renewed certificate beside the current one", other, withColonsUpper(kHex) + "; " + other, nullptr},
      {"the current one of two", kHex, kHex + "," + other, nullptr},
      {"neither of two", std::string(64, 'c'), kHex + ";" + other, "signed by another certificate"},
      {"a malformed one among two", kHex, kHex + ";abc", "configured update signer is invalid"},
      {"no pin configured", kHex, "", "no update signer is configured"},
      {"malformed pin", kHex, "abc", "configured update signer is invalid"},
  };
  for (const auto& c : cases) {
    auto verdict = checkPinnedSigner(c.actual, c.pinned);
    if (!c.refusal) {
      // The streamed text is evaluated only on failure, so error() is not called on an accepted
      // verdict.
      EXPECT_TRUE(verdict.has_value()) << c.name << ": " << verdict.error().message();
    } else {
      ASSERT_FALSE(verdict.has_value()) << c.name;
      EXPECT_NE(verdict.error().message().find(c.refusal), std::string::npos) << c.name << ": "
                                                                              << verdict.error().message();
    }
  }
}

}  // namespace
}  // namespace ozmir::os

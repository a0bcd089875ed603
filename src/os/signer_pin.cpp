/*
 * Decides whether a signer certificate's thumbprint is among the pinned ones. The pinned text is
 * split and each piece brought to the same form as the actual thumbprint, 64 lower-case digits, so
 * plain string equality settles the match.
 */
#include "os/signer_pin.h"

#include <cctype>

namespace ozmir::os {

Result<std::string> parseSignerThumbprint(std::string_view text) {
  // Drops everything up to the first "=": "sha256 Fingerprint=AB:CD" leaves "AB:CD".
  if (auto eq = text.find('='); eq != std::string_view::npos) text.remove_prefix(eq + 1);
  std::string hex;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (std::isxdigit(u)) {
      hex += static_cast<char>(std::tolower(u));
    } else if (c != ':' && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return failf("signer thumbprint has an unexpected character '{}'", c);
    }
  }
  // SHA-256 gives 32 bytes, two digits each.
  if (hex.size() != 64) return failf("signer thumbprint has {} hexadecimal digits, expected 64", hex.size());
  return hex;
}

Result<std::vector<std::string>> parseSignerThumbprints(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find_first_of(";,");
    const std::string_view one = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank pieces are skipped, so "X;;Y;" with valid X and Y gives two entries.
    if (one.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
    out.push_back(OZ_TRY(parseSignerThumbprint(one)));
  }
  return out;
}

Status checkPinnedSigner(std::string_view actualSha256Hex, std::string_view pinned) {
  auto want = parseSignerThumbprints(pinned);
  // One malformed pin fails the whole check, even when another would match.
  if (!want) return wrapErr("the configured update signer is invalid", want.error());
  // Text of only separators and blanks also ends here.
  if (want->empty()) return fail("no update signer is configured in this build, so no update installer is trusted");
  auto got = parseSignerThumbprint(actualSha256Hex);
  if (!got) return wrapErr("the installer's signer certificate", got.error());
  for (const auto& w : *want)
    if (*got == w) return {};
  std::string expected;
  for (const auto& w : *want) expected += (expected.empty() ? "" : ", ") + w;
  return failf("installer is signed by another certificate (SHA-256 {}) than the expected publisher's ({})", *got,
               expected);
}

}  // namespace ozmir::os

#include "os/signer_pin.h"

#include <cctype>

namespace ozmir::os {

Result<std::string> parseSignerThumbprint(std::string_view text) {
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
  if (hex.size() != 64) return failf("signer thumbprint has {} hexadecimal digits, expected 64", hex.size());
  return hex;
}

Status checkPinnedSigner(std::string_view actualSha256Hex, std::string_view pinned) {
  if (pinned.empty()) return fail("no update signer is configured in this build, so no update installer is trusted");
  auto want = parseSignerThumbprint(pinned);
  if (!want) return wrapErr("the configured update signer is invalid", want.error());
  auto got = parseSignerThumbprint(actualSha256Hex);
  if (!got) return wrapErr("the installer's signer certificate", got.error());
  if (*got != *want)
    return failf("installer is signed by another certificate (SHA-256 {}) than the expected publisher's ({})", *got,
                 *want);
  return {};
}

}  // namespace ozmir::os

#pragma once
// The certificate an update installer must be signed with, named by the
// SHA-256 thumbprint of its DER encoding (what `openssl x509 -fingerprint
// -sha256` and Windows' certificate details show).
#include <string>
#include <string_view>

#include "core/result.h"

namespace ozmir::os {

// 64 hexadecimal digits in lower case. Accepts any case and the usual
// separators (colons, spaces) and an optional "sha256 Fingerprint=" prefix;
// anything else is refused, so a mistyped pin cannot silently match nothing.
Result<std::string> parseSignerThumbprint(std::string_view text);

// Ok when `actualSha256Hex` (as computed from the signer certificate) names
// the pinned certificate; otherwise an error that shows both thumbprints.
Status checkPinnedSigner(std::string_view actualSha256Hex, std::string_view pinned);

}  // namespace ozmir::os

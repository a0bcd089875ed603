#pragma once
// The certificates an update installer may be signed with, each named by the
// SHA-256 thumbprint of its DER encoding (what `openssl x509 -fingerprint
// -sha256` and Windows' certificate details show). Several may be pinned, so
// that a release made before the signing certificate is renewed already
// trusts the next one: installed copies then go on taking updates.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ozmir::os {

// 64 hexadecimal digits in lower case. Accepts any case and the usual
// separators (colons, spaces) and an optional "sha256 Fingerprint=" prefix;
// anything else is refused, so a mistyped pin cannot silently match nothing.
Result<std::string> parseSignerThumbprint(std::string_view text);

// Thumbprints separated by ";" or ","; an empty list is none.
Result<std::vector<std::string>> parseSignerThumbprints(std::string_view text);

// Ok when `actualSha256Hex` (as computed from the signer certificate) names
// one of the pinned certificates; otherwise an error that shows the
// thumbprints.
Status checkPinnedSigner(std::string_view actualSha256Hex, std::string_view pinned);

}  // namespace ozmir::os

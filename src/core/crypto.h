#pragma once
// The text side of the program's cryptography: base64url, hexadecimal and a
// comparison in constant time. Random bytes and digests come from the
// system's provider, through os/crypto.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ozmir::crypto {

std::string base64Url(std::string_view bytes);  // no padding
std::string base64Url(const std::vector<uint8_t>& bytes);
std::string hexLower(std::string_view bytes);

// Comparison whose time does not depend on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace ozmir::crypto

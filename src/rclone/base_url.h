#pragma once
// The host part of a platform base URL, read the way the usual URL parsers
// read it: "https://host:8443/x" has the host "host:8443"; "host/x" has none
// (it is a path).
#include <string>
#include <string_view>

#include "core/result.h"

namespace ozmir::rclone {

// The host (with its port, if any); empty when the URL has no authority.
// Fails on texts that are no URL at all.
Result<std::string> urlHost(std::string_view url);

}  // namespace ozmir::rclone

#pragma once
// The "rclone config create" command line of each cloud service: remote
// name, rclone type and the key-value pairs, and the texts of a failed
// connection. Pure, so every service's line is checked by a table.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/settings.h"

namespace ozmir::sources {

struct ConnectionSpec {
  std::string kind;    // catalogue provider kind ("gdrive", ...)
  std::string remote;  // section rclone writes
  std::string type;    // rclone backend type
  std::vector<std::string> pairs;  // key, value, key, value, ...
};

// The Microsoft identity platform endpoints of the tenant, and the
// application's own client only when both its id and secret are set.
std::vector<std::string> appendMicrosoftOAuthConfigArgs(std::vector<std::string> pairs, const core::Settings& s);

// Fails with "unknown provider %q" for a kind that is not a cloud service.
Result<ConnectionSpec> connectionSpec(std::string_view kind, const core::Settings& s);

// "--log-level" "ERROR" "config" "create" remote type pairs...
std::vector<std::string> connectArgs(const ConnectionSpec& spec);

// "failed to create <kind> remote: <error>\nOutput: <output>", with the
// redirect hint for Microsoft's AADSTS9002325 answer; when the output says
// the callback port was taken, that comes first instead of the error.
std::string connectFailureText(const ConnectionSpec& spec, std::string_view error, std::string_view output,
                               std::string_view oauthPort);

// What the page shows when the sign-in's callback port is held by another
// program (often an rclone left waiting by an earlier run).
std::string callbackPortTakenText(std::string_view oauthPort);

// Whether rclone's output says that it could not listen on its port.
bool saysPortTaken(std::string_view output);

inline constexpr const char* kOAuthTimeoutText = "OAuth timeout: authentication took longer than 5 minutes";

}  // namespace ozmir::sources

#pragma once
// Process-wide values fixed before start-up: the cloud sources by display
// name and kind, and the patterns compiled once.
#include <map>
#include <string>

#include <re2/re2.h>

namespace ozmir::core {

inline constexpr const char* kLocalProviderKind = "local";
inline constexpr const char* kLocalProviderName = "Local Computer";

// Display name -> kind ("Google Drive" -> "gdrive"); the kind is also the
// rclone remote name and the catalogue provider kind.
const std::map<std::string, std::string>& providerKindByName();
// Kind -> display name.
const std::map<std::string, std::string>& providerNameByKind();

// "(?m)^token\s*=\s*(\{.*\})$": a token line of rclone.conf, group 1 the JSON.
const RE2& tokenLinePattern();
// "after\s+\d+\s+retries?:": rclone's final answer after its own retries.
const RE2& retriesExhaustedPattern();

}  // namespace ozmir::core

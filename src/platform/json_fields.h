#pragma once
// Strict reading of the platform's JSON answers: a body that is no JSON (an
// HTML error page) or a field of the wrong type becomes an error value,
// never an exception. An absent or null field reads as "not given".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ozmir::platform {

Result<nlohmann::json> parseJSONBody(std::string_view body);

// The named member of an object: nullopt when absent or null, an error when
// it has another type.
Result<std::optional<int64_t>> optInt(const nlohmann::json& object, std::string_view key);
Result<std::optional<std::string>> optString(const nlohmann::json& object, std::string_view key);
Result<std::optional<bool>> optBool(const nlohmann::json& object, std::string_view key);

// Whether a JSON value can stand where an object is expected (null counts
// as an empty one, as the platform's answers leave out empty parts).
bool objectOrNull(const nlohmann::json& v);

}  // namespace ozmir::platform

/*
 * Parses an answer's text into a JSON tree and reads single typed fields out of it. The typed
 * readers share one look-up and check the stored type before converting, so a mismatch becomes an
 * error value naming the field.
 */
#include "platform/json_fields.h"

#include <fmt/format.h>

namespace ozmir::platform {
namespace {

// A value that is no object also gives null, so its fields read as not given. The pointer refers
// into `object` and lasts no longer than it.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::unexpected<Error> wrongType(std::string_view key, std::string_view want, const nlohmann::json& got) {
  return failf("field {} is {}, not {}", key, got.type_name(), want);
}

}  // namespace

Result<nlohmann::json> parseJSONBody(std::string_view body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& e) {
    // The exception text names its id first; keep only the reason.
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at..." becomes "parse error at...".
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    return failf("invalid JSON: {}", what);
  }
}

Result<std::optional<int64_t>> optInt(const nlohmann::json& object, std::string_view key) {
  const auto* v = member(object, key);
  if (!v) return std::optional<int64_t>();
  // Must come before the signed test, which also accepts unsigned values: 9223372036854775808
  // would otherwise wrap to a negative number.
  if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return failf("field {} is out of range", key);
    return std::optional<int64_t>(static_cast<int64_t>(u));
  }
  // A float is refused even when whole, such as 3.0.
  if (!v->is_number_integer()) return wrongType(key, "an integer", *v);
  return std::optional<int64_t>(v->get<int64_t>());
}

Result<std::optional<std::string>> optString(const nlohmann::json& object, std::string_view key) {
  const auto* v = member(object, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return wrongType(key, "a string", *v);
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> optBool(const nlohmann::json& object, std::string_view key) {
  const auto* v = member(object, key);
  if (!v) return std::optional<bool>();
  if (!v->is_boolean()) return wrongType(key, "a boolean", *v);
  return std::optional<bool>(v->get<bool>());
}

bool objectOrNull(const nlohmann::json& v) { return v.is_object() || v.is_null(); }

}  // namespace ozmir::platform

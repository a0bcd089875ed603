#pragma once
// The body of a call: a JSON array of its arguments. It comes from whoever
// holds the token, so it is refused, with the reason, when it is nested
// deeper than any call needs (a deep document crashes whatever walks it
// recursively) or holds a number no argument can take.
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/limits.h"
#include "core/result.h"

namespace ozmir::bridge {

// The arguments; an empty body is an empty list.
Result<nlohmann::json> parseArguments(std::string_view body, int maxDepth = kMaxJsonDepth);

// Pure: whether the arrays and objects of a JSON text nest deeper than
// `maxDepth` (strings are skipped; the text need not be valid JSON).
bool nestsDeeperThan(std::string_view text, int maxDepth);

}  // namespace ozmir::bridge

#include "bridge/arguments.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ozmir::bridge {

namespace {
using nlohmann::json;

// Every number an argument takes fits a signed 64-bit integer or is a
// double of that range; anything beyond is a caller's mistake or a probe.
bool numbersInRange(const json& j) {
  switch (j.type()) {
    case json::value_t::number_unsigned:
      return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    case json::value_t::number_float:
      return std::fabs(j.get<double>()) < 0x1p63;
    case json::value_t::array:
    case json::value_t::object:
      for (const auto& v : j)
        if (!numbersInRange(v)) return false;
      return true;
    default:
      return true;
  }
}
}  // namespace

bool nestsDeeperThan(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Result<json> parseArguments(std::string_view body, int maxDepth) {
  if (body.empty()) return json::array();
  // Checked before parsing, so that no deep document is ever built.
  if (nestsDeeperThan(body, maxDepth)) return failf("the arguments nest deeper than {} levels", maxDepth);
  json args = json::parse(body, nullptr, false);
  if (args.is_discarded() || !args.is_array()) return fail("the body must be a JSON array of arguments");
  // Recursion is safe here: the depth was bounded above.
  if (!numbersInRange(args)) return fail("a number in the arguments is out of range");
  return args;
}

}  // namespace ozmir::bridge

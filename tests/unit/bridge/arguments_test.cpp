/*
 * Checks which call bodies are taken as argument lists: an empty body or a JSON array passes,
 * while too deep nesting, numbers beyond the signed 64-bit range and anything but an array are
 * refused.
 */
#include "bridge/arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace ozmir::bridge {
namespace {

// For example, nested(3) gives [[[]]]. The outer bracket pair in the cases adds one level, so
// nested(kMaxJsonDepth - 1) lands exactly on the limit.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Arguments, RefusesWhatNoCallSends) {
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {"", true},
      {R"([1, "two", {"x": [true, null]}])", true},
      {"[" + nested(kMaxJsonDepth - 1) + "]", true},
      {"[" + nested(kMaxJsonDepth) + "]", false},
      {R"(["t", "n", )" + nested(100000) + "]", false},
      // Brackets inside strings are text, escaped quotes included.
      {"[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]", true},
      {"[9223372036854775807, -9223372036854775808, 1.5e18]", true},
      {"[9223372036854775808]", false},
      {"[18446744073709551616]", false},
      {R"([{"providerID": 1e300}])", false},
      {"[-1e19]", false},
      {R"({"a": 1})", false},
      {"not json", false},
      {"[1,", false},
  };
  for (const auto& c : cases) {
    auto args = parseArguments(c.body);
    EXPECT_EQ(args.has_value(), c.ok) << c.body.substr(0, 80) << (args ? "" : args.error().message());
  }
}

TEST(Arguments, DepthIsCountedOutsideStringsOnly) {
  // Only the two outer brackets count; the four inside the string do not.
  EXPECT_FALSE(nestsDeeperThan(R"([["[[[["]])", 2));
  EXPECT_TRUE(nestsDeeperThan(R"([[{"a":1}]])", 2));
  EXPECT_FALSE(nestsDeeperThan(R"(["\\", [1]])", 2));
  // Stray closers do not buy depth for what follows.
  EXPECT_TRUE(nestsDeeperThan("]]]]][[[", 2));
}

}  // namespace
}  // namespace ozmir::bridge

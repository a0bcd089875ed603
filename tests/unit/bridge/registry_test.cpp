/*
 * Binds plain C++ functions to object and method names in a Registry, calls them with JSON
 * arguments and checks the value or error that comes back. The binding converts each argument to
 * the parameter's type and the return value to JSON; an argument that does not fit ends as an
 * error before the function runs. The later tests turn to the checks on a request itself: host,
 * origin, token and body length, judged from its head without the body.
 */
#include "bridge/registry.h"

#include <gtest/gtest.h>

#include "bridge/limits.h"
#include "bridge/security.h"

namespace ozmir::bridge {
namespace {
using nlohmann::json;

struct Point {
  int x = 0;
  int y = 0;
};
void to_json(json& j, const Point& p) { j = json{{"x", p.x}, {"y", p.y}}; }
// A missing key makes at() throw, so an object lacking x or y cannot become a half-filled Point.
// Both functions sit in Point's own namespace, where nlohmann::json finds them by
// argument-dependent look-up.
void from_json(const json& j, Point& p) {
  j.at("x").get_to(p.x);
  j.at("y").get_to(p.y);
}

Registry sample() {
  Registry r;
  r.bind("Service", "Add", [](int a, int b) { return a + b; });
  r.bind("Service", "Mirror", [](Point p) { return Point{p.y, p.x}; });
  r.bind("Service", "Fails", [](std::string why) -> Result<int> { return fail("failed to do it: " + why); });
  r.bind("Service", "Nothing", []() -> Status { return {}; });
  r.bind("App", "Void", [](std::string) {});
  r.bind("Rclone", "Count", [](int64_t n) { return n; });
  r.bind("Service", "Written", [](bool ok) -> Result<RawJson> {
    if (!ok) return fail("not written");
    return RawJson{std::string(R"([{"a":1},{"b":"\u00e9"}])")};
  });
  return r;
}

TEST(Registry, DecodesArgumentsAndEncodesResults) {
  Registry r = sample();
  struct Case {
    const char* object;
    const char* method;
    json args;
    json want;
  } cases[] = {
      {"Service", "Add", json::array({2, 3}), 5},
      {"Service", "Mirror", json::array({{{"x", 1}, {"y", 2}}}), json{{"x", 2}, {"y", 1}}},
      {"Service", "Nothing", json::array(), nullptr},
      {"App", "Void", json::array({"x"}), nullptr},
  };
  for (const auto& c : cases) {
    // The outer optional says whether the method is bound at all, the inner result whether the
    // call succeeded. A void or an empty Status return becomes JSON null.
    auto out = r.call(c.object, c.method, c.args);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->has_value()) << out->error().text;
    EXPECT_EQ(**out, c.want);
  }
}

TEST(Registry, ErrorsAreTextsAndBadArgumentsAreTold) {
  Registry r = sample();
  auto failed = *r.call("Service", "Fails", json::array({"disk full"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CallError::Kind::Failed);
  EXPECT_EQ(failed.error().text, "failed to do it: disk full");

  for (json args : {json::array({1}), json::array({1, "two"}), json::object(), json::array({1, 2, 3})}) {
    auto bad = *r.call("Service", "Add", args);
    ASSERT_FALSE(bad) << args;
    EXPECT_EQ(bad.error().kind, CallError::Kind::BadArguments) << args;
  }
  EXPECT_FALSE(r.call("Service", "Missing", json::array()).has_value());
}

TEST(Registry, TextAlreadyWrittenAsJsonIsPassedOnUnparsed) {
  Registry r = sample();
  auto written = *r.call("Service", "Written", json::array({true}));
  ASSERT_TRUE(written);
  ASSERT_TRUE(written->raw);
  EXPECT_EQ(written->raw->joined(), R"([{"a":1},{"b":"\u00e9"}])");
  auto failed = *r.call("Service", "Written", json::array({false}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "not written");
}

TEST(Registry, IntegersOutOfTheirRangeAreRefusedNotWrapped) {
  Registry r = sample();
  // A whole number written as a float is taken, so 1e3 counts as 1000, but 1.5 is not rounded and
  // 9.3e18 lies above the 64-bit limit of about 9.22e18. Add takes int parameters, which puts its
  // limits at the 32-bit range.
  struct Case {
    const char* method;
    const char* args;
    bool ok;
  } cases[] = {
      {"Count", "[9223372036854775807]", true},
      {"Count", "[-9223372036854775808]", true},
      {"Count", "[1e3]", true},
      {"Count", "[9223372036854775808]", false},
      {"Count", "[18446744073709551615]", false},
      {"Count", "[9.3e18]", false},
      {"Count", "[1.5]", false},
      {"Add", "[2147483647, -2147483648]", true},
      {"Add", "[2147483648, 0]", false},
      {"Add", "[0, -2147483649]", false},
  };
  for (const auto& c : cases) {
    auto out = *r.call(c.method == std::string("Add") ? "Service" : "Rclone", c.method, json::parse(c.args));
    EXPECT_EQ(out.has_value(), c.ok) << c.method << c.args;
    if (!out) {
      EXPECT_EQ(out.error().kind, CallError::Kind::BadArguments) << c.args;
    }
  }
}

TEST(Security, RefusalsComeFromTheHeadAlone) {
  const int port = 8080;
  auto head = [](std::string_view path, std::string_view token, std::string_view length = "",
                 std::string_view encoding = "", std::string_view host = "127.0.0.1:8080",
                 std::string_view origin = "") {
    return RequestHead{.path = path, .host = host, .origin = origin, .token = token, .contentLength = length,
                       .transferEncoding = encoding};
  };
  // The want field is the HTTP status to refuse with, or 0 to let the request go on. The limits
  // are inclusive: kMaxCallBody passes and one byte more gives 413, except for WriteFile, which
  // has its own limit. A chunked call has no length to check and gets 411. The paths outside /rpc/
  // need no token here, but a body sent to them is refused.
  struct Case {
    RequestHead head;
    int want;
  } cases[] = {
      {head("/rpc/Auth/ValidatePlatform", "tok", "20"), 0},
      {head("/rpc/Auth/ValidatePlatform", "", "524288000"), 401},
      {head("/rpc/Auth/ValidatePlatform", "bad", "20"), 401},
      {head("/rpc/Auth/ValidatePlatform", "tok", "20", "", "evil.example:8080"), 403},
      {head("/rpc/Auth/ValidatePlatform", "tok", "20", "", "127.0.0.1:8080", "http://evil.example"), 403},
      {head("/rpc/Auth/ValidatePlatform", "tok", std::to_string(kMaxCallBody)), 0},
      {head("/rpc/Auth/ValidatePlatform", "tok", std::to_string(kMaxCallBody + 1)), 413},
      {head("/rpc/App/WriteFile", "tok", std::to_string(kMaxCallBody + 1)), 0},
      {head("/rpc/App/WriteFile", "tok", std::to_string(kMaxFileBody + 1)), 413},
      {head("/rpc/Auth/ValidatePlatform", "tok", "", "chunked"), 411},
      {head("/rpc/Auth/ValidatePlatform", "tok", "12x"), 400},
      {head("/rpc/Auth/ValidatePlatform", "tok", "99999999999999999999999"), 400},
      {head("/", ""), 0},
      {head("/index.html", "", "0"), 0},
      {head("/upload", "", "1000"), 413},
      {head("/events", "", "", "chunked"), 413},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusalBeforeBody(c.head, port, "tok"), c.want) << c.head.path << " " << c.head.contentLength;
}

TEST(Security, HostOriginAndToken) {
  EXPECT_TRUE(hostAllowed("127.0.0.1:8080", 8080));
  EXPECT_TRUE(hostAllowed("localhost:8080", 8080));
  // The port is part of the match, and a name that only begins with localhost is refused.
  for (const char* h : {"127.0.0.1:8081", "evil.example:8080", "127.0.0.1", "", "localhost.evil:8080"})
    EXPECT_FALSE(hostAllowed(h, 8080)) << h;
  EXPECT_TRUE(originAllowed("", 8080));
  EXPECT_TRUE(originAllowed("http://localhost:8080", 8080));
  for (const char* o : {"http://evil.example", "null", "https://127.0.0.1:8080", "http://127.0.0.1:9090"})
    EXPECT_FALSE(originAllowed(o, 8080)) << o;
  EXPECT_TRUE(tokenMatches("abc", "abc"));
  // An empty token matches nothing, not even an empty expected one.
  EXPECT_FALSE(tokenMatches("", ""));
  EXPECT_FALSE(tokenMatches("abd", "abc"));
}

}  // namespace
}  // namespace ozmir::bridge

#include "bridge/registry.h"

#include <gtest/gtest.h>

#include "bridge/security.h"

namespace ozmir::bridge {
namespace {
using nlohmann::json;

struct Point {
  int x = 0;
  int y = 0;
};
void to_json(json& j, const Point& p) { j = json{{"x", p.x}, {"y", p.y}}; }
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

TEST(Security, HostOriginAndToken) {
  EXPECT_TRUE(hostAllowed("127.0.0.1:8080", 8080));
  EXPECT_TRUE(hostAllowed("localhost:8080", 8080));
  for (const char* h : {"127.0.0.1:8081", "evil.example:8080", "127.0.0.1", "", "localhost.evil:8080"})
    EXPECT_FALSE(hostAllowed(h, 8080)) << h;
  EXPECT_TRUE(originAllowed("", 8080));
  EXPECT_TRUE(originAllowed("http://localhost:8080", 8080));
  for (const char* o : {"http://evil.example", "null", "https://127.0.0.1:8080", "http://127.0.0.1:9090"})
    EXPECT_FALSE(originAllowed(o, 8080)) << o;
  EXPECT_TRUE(tokenMatches("abc", "abc"));
  EXPECT_FALSE(tokenMatches("", ""));
  EXPECT_FALSE(tokenMatches("abd", "abc"));
}

}  // namespace
}  // namespace ozmir::bridge

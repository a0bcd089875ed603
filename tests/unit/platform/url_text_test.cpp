#include "platform/url_text.h"

#include <gtest/gtest.h>

namespace ozmir::platform {
namespace {

TEST(UrlTextTest, EscapingKeepsUnreservedBytesOnly) {
  struct Case {
    const char* in;
    const char* query;
    const char* path;
  };
  const Case cases[] = {
      {"abcXYZ019-_.~", "abcXYZ019-_.~", "abcXYZ019-_.~"},
      {"a b", "a+b", "a%20b"},
      {"https://localhost", "https%3A%2F%2Flocalhost", "https%3A%2F%2Flocalhost"},
      {"a+b&c=d", "a%2Bb%26c%3Dd", "a%2Bb%26c%3Dd"},
      {"é", "%C3%A9", "%C3%A9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(queryEscape(c.in), c.query);
    EXPECT_EQ(pathEscape(c.in), c.path);
    std::string back;
    ASSERT_TRUE(queryUnescape(queryEscape(c.in), back));
    EXPECT_EQ(back, c.in);
  }
}

TEST(UrlTextTest, UnescapeRefusesBrokenPercentEscapes) {
  std::string out;
  for (const char* bad : {"%", "%4", "%G1", "abc%2"}) EXPECT_FALSE(queryUnescape(bad, out)) << bad;
  ASSERT_TRUE(queryUnescape("a%2fb+c", out));
  EXPECT_EQ(out, "a/b c");
}

TEST(UrlTextTest, EncodeQuerySortsKeysAndKeepsTheOrderOfRepeatedOnes) {
  EXPECT_EQ(encodeQuery({{"response_type", "code"}, {"client_id", "c 1"}, {"b", "2"}, {"b", "1"}}),
            "b=2&b=1&client_id=c+1&response_type=code");
  EXPECT_EQ(encodeQuery({}), "");
}

TEST(UrlTextTest, ParseQuerySplitsDecodesAndSkipsBrokenPairs) {
  QueryValues q = parseQuery("?code=a%2Bb&state=x+y&flag&bad=%zz&&empty=");
  QueryValues want{{"code", "a+b"}, {"state", "x y"}, {"flag", ""}, {"empty", ""}};
  EXPECT_EQ(q, want);
  EXPECT_EQ(queryValue(q, "state"), "x y");
  EXPECT_EQ(queryValue(q, "missing"), "");
}

}  // namespace
}  // namespace ozmir::platform

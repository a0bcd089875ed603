/*
 * Checks how a deep link is recognised, how its code is read and masked, and how it reaches the
 * code queue. Reading and masking are tested on the same rows, because a key that one of them
 * recognises and the other misses would put a code in the log. The last test follows links through
 * forwardDeepLinkCode and searches all captured log lines.
 */
#include "app/deep_link.h"

#include <gtest/gtest.h>

#include "core/logger.h"

namespace ozmir::app {
namespace {

// The prefix is matched in full and by case: one slash too few or capital letters make it an
// ordinary argument.
TEST(DeepLink, ArgumentRule) {
  EXPECT_TRUE(isDeepLinkArgument("av-import://"));
  EXPECT_TRUE(isDeepLinkArgument("av-import://oauth?code=x"));
  EXPECT_FALSE(isDeepLinkArgument("AV-IMPORT://oauth?code=x"));
  EXPECT_FALSE(isDeepLinkArgument("av-import:/"));
  EXPECT_FALSE(isDeepLinkArgument("--headless"));
}

// The returned code is decoded, so a%2Bb reads as a+b, while the mask replaces the raw value and
// leaves the rest of the link as it was. With two code keys the first one is read but both are
// masked. A link without a code gives an empty string, not an error.
TEST(DeepLink, CodeAndMask) {
  struct Case {
    const char* url;
    const char* code;
    const char* masked;
  } cases[] = {
      {"av-import://oauth?code=abc123&state=s", "abc123", "av-import://oauth?code=***&state=s"},
      {"av-import://oauth?state=s&code=a%2Bb", "a+b", "av-import://oauth?state=s&code=***"},
      {"av-import://oauth?state=s", "", "av-import://oauth?state=s"},
      {"av-import://oauth", "", "av-import://oauth"},
      {"av-import://oauth?code=x#frag", "x", "av-import://oauth?code=***#frag"},
      // The key is masked as it is read: decoded.
      {"av-import://oauth?%63ode=SECRET", "SECRET", "av-import://oauth?%63ode=***"},
      {"av-import://oauth?%63%6F%64%65=SECRET&state=s", "SECRET", "av-import://oauth?%63%6F%64%65=***&state=s"},
      {"av-import://oauth?cod%65=SECRET&code=second", "SECRET", "av-import://oauth?cod%65=***&code=***"},
  };
  for (const auto& c : cases) {
    auto code = parseDeepLinkCode(c.url);
    ASSERT_TRUE(code) << c.url;
    EXPECT_EQ(*code, c.code) << c.url;
    EXPECT_EQ(maskDeepLinkCode(c.url), c.masked);
  }
  // A line break inside the link is an error.
  EXPECT_FALSE(parseDeepLinkCode("av-import://oauth?code=a\nb"));
}

TEST(DeepLink, ForwardOffersOnceAndNeverLogsTheCode) {
  log::Capture cap;
  // Room for one code: the first link fills it, the second finds it full and is discarded, so
  // tryTake must return the first.
  CodeQueue q(1);
  forwardDeepLinkCode(q, "av-import://oauth?code=first-secret", "url-hook");
  forwardDeepLinkCode(q, "av-import://oauth?code=second-secret", "url-hook");
  forwardDeepLinkCode(q, "av-import://oauth?state=1", "url-hook");
  auto first = q.tryTake();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, "first-secret");
  EXPECT_TRUE(cap.contains("[url-hook] Code forwarded to channel"));
  EXPECT_TRUE(cap.contains("[url-hook] Code channel full, discarding"));
  EXPECT_TRUE(cap.contains("[url-hook] Deep link had no code parameter"));
  for (const auto& line : cap.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

}  // namespace
}  // namespace ozmir::app

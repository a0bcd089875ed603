// The check of a typed platform address through the system resolver and the
// probes, against the demo platform on the standard HTTPS port.
#include <gtest/gtest.h>

#include "auth/auth.h"
#include "platform_on_443.h"

namespace ozmir::test {
namespace {

TEST(ValidatePlatform, NamesTheResolverRefuses) {
  auth::Auth auth(nullptr, nullptr);
  for (std::string typed : {"no-such-platform.invalid", "https://no-such-platform.invalid/app",
                            // A port is part of the name looked up, which no resolver knows.
                            "127.0.0.1:443", "localhost:8443", "https://localhost:8443/login"}) {
    auto r = auth.ValidatePlatform(typed);
    EXPECT_FALSE(r.ok) << typed;
    EXPECT_EQ(r.reason, "Plateforme introuvable") << typed;
  }
}

TEST(ValidatePlatform, LivePlatformOnItsStandardPort) {
  std::string skip;
  auto p = startPlatformOn443(skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(p) << p.error().message();
  ScopedCaBundle trust((*p)->platform->caFile());

  auth::Auth auth(nullptr, nullptr);
  for (std::string typed : {"127.0.0.1", " https://127.0.0.1/some/page?x=1 ", "localhost"}) {
    auto r = auth.ValidatePlatform(typed);
    EXPECT_TRUE(r.ok) << typed << ": " << r.reason;
    EXPECT_EQ(r.reason, "Plateforme valide") << typed;
  }

  // A host whose certificate is not trusted: every probe fails.
  {
    ScopedCaBundle untrusted("/dev/null");
    auto r = auth.ValidatePlatform("127.0.0.1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "Plateforme non reconnue");
  }
}

}  // namespace
}  // namespace ozmir::test

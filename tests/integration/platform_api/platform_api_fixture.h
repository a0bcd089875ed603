#pragma once
// Rclone signed in to a demo platform over HTTPS, with a real catalogue and
// the status service attached.
#include <gtest/gtest.h>

#include "canned_platform.h"
#include "demo_platform_harness.h"
#include "platform/platform_api.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "unit/catalogue/catalogue_fixture.h"

namespace ozmir::test {

struct PlatformApiTest : ::testing::Test, Catalogue {
  std::unique_ptr<DemoPlatform> dp;
  std::unique_ptr<ScopedCaBundle> trust;
  status::Service svc{repo};
  rclone::Rclone rc{"rclone", dir / "rclone.conf"};
  DemoTokens tokens;

  // Demo platform switches for the whole test (roots and the like).
  virtual DemoPlatformOptions platformOptions() { return {}; }

  void SetUp() override {
    auto started = DemoPlatform::start(platformOptions());
    ASSERT_TRUE(started) << started.error().message();
    dp = std::move(*started);
    trust = std::make_unique<ScopedCaBundle>(dp->caFile());
    auto t = dp->signIn();
    ASSERT_TRUE(t) << t.error().message();
    tokens = *t;
    signInTo(dp->host());
  }

  void signInTo(const std::string& platform) {
    rc.SetArvelloInfo(platform, tokens.accessToken, tokens.refreshToken, tokens.expiresIn, Time());
  }

  std::unique_ptr<CannedPlatform> canned() {
    auto cp = CannedPlatform::startHttps(dp->dataDir());
    EXPECT_TRUE(cp) << cp.error().message();
    return cp ? std::move(*cp) : nullptr;
  }
};

}  // namespace ozmir::test

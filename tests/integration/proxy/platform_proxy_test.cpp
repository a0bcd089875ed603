// The platform's sign-in and calls through a company proxy that asks for
// credentials, by each road that names it, and past it when the setting says
// "direct"; rclone is told the same road.
#include <gtest/gtest.h>

#include "auth_platform_fixture.h"
#include "connect_proxy.h"
#include "core/logger.h"
#include "platform/platform_api.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {

bool hasEntry(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}

using ProxyRoads = AuthPlatformTest;

TEST_F(ProxyRoads, SignInAndPlatformCallsTakeTheChosenRoad) {
  struct Road {
    const char* name;
    bool settingNamesProxy;
    std::string setting;
    bool environmentNamesProxy;
    bool throughProxy;
    const char* logged;
  };
  const Road roads[] = {
      {"the setting", true, "", false, true, "(the AV_PROXY setting)"},
#ifdef _WIN32
      // Windows' own settings come before the environment; wine's, like a
      // new Windows account's, ask for automatic detection, which finds none.
      {"the system's settings before the environment", false, "", true, false, "go direct (the system's settings)"},
#else
      {"the environment", false, "", true, true, "(the environment)"},
#endif
      {"direct despite the environment", false, "direct", true, false, "go direct (the AV_PROXY setting)"},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    auto started = ConnectProxy::start("alice:s3cr3t");
    ASSERT_TRUE(started) << started.error().message();
    ConnectProxy& proxy = **started;
    core::Settings s;
    s.caBundle = core::pathToUtf8(dp->caFile());
    s.proxy = road.settingNamesProxy ? proxy.url() : road.setting;
    core::setSettings(s);
    ScopedEnv env("https_proxy", road.environmentNamesProxy ? proxy.url().c_str() : nullptr);
    log::Capture cap;

    signInAndAskForTheAccount();
    if (HasFatalFailure()) return;

    // The authorization page on a client of its own, then the exchange and
    // the account call.
    const std::string logged = road.throughProxy
                                   ? "go through http://<12 chars>@127.0.0.1:" + std::to_string(proxy.port()) + " "
                                   : "";
    auto rcloneEnv = rc.runner().spec({"version"}).extraEnv;
    if (road.throughProxy) {
      EXPECT_GE(proxy.tunnelsTo(dp->host()), 2);
      EXPECT_GE(proxy.refused(), 1) << "a CONNECT with the credentials only: the proxy never asked";
      EXPECT_TRUE(cap.contains("[proxy] requests " + logged + road.logged));
      EXPECT_TRUE(hasEntry(rcloneEnv, "HTTPS_PROXY=" + proxy.url()));
    } else {
      EXPECT_EQ(proxy.tunnelsTo(dp->host()), 0);
      EXPECT_TRUE(cap.contains(std::string("[proxy] requests ") + road.logged));
      EXPECT_TRUE(hasEntry(rcloneEnv, "NO_PROXY=*"));
    }
    for (const auto& line : cap.lines()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace ozmir::test

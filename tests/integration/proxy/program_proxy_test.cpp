// The program started with AV_PROXY: the browser sign-in and a platform call
// made through the bridge go through the proxy, and its log names the proxy
// without its credentials.
#include <gtest/gtest.h>

#include "connect_proxy.h"
#include "demo_platform_harness.h"
#include "program_harness.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
using nlohmann::json;

TEST(ProgramProxy, TheSettingCarriesTheSignInAndThePlatformCalls) {
  // Locals end in reverse order: the program goes first, then its data folder, then the proxy and
  // the platform it talks to, so neither server disappears under a running program.
  auto platform = DemoPlatform::start({});
  ASSERT_TRUE(platform) << platform.error().message();
  auto proxy = ConnectProxy::start("alice:s3cr3t");
  ASSERT_TRUE(proxy) << proxy.error().message();
  TempDir dir;
  auto program = HeadlessProgram::start(
      {.appData = dir.path(),
       .extraEnv = {"BROWSER=" + std::string(OZ_SOURCE_DIR) + "/tests/e2e/browser_helper.sh",
                    "OZ_PROGRAM=" + programPath().string(), "AV_CA_BUNDLE=" + (*platform)->caFile().string(),
                    "AV_PROXY=" + (*proxy)->url()}});
  ASSERT_TRUE(program) << program.error().message();

  // The same "host:port" text names the platform in the sign-in call and keys the proxy's tunnel
  // counts.
  const std::string host = (*platform)->host();
  auto signedIn = (*program)->call("App", "StartOAuthFlowDeepLink", json::array({host}));
  ASSERT_TRUE(signedIn) << signedIn.error().message();
  EXPECT_EQ((*signedIn)["result"], "Deep link OAuth flow success!") << (*program)->log();
  // Counted before the next call is made, so these tunnels can only come from the program's start
  // and the sign-in.
  EXPECT_GE((*proxy)->tunnelsTo(host), 1);

  // Either answer passes, since what matters is that a boolean came back rather than an error.
  auto admin = (*program)->call("Rclone", "IsCurrentUserAdmin", json::array());
  ASSERT_TRUE(admin) << admin.error().message();
  EXPECT_TRUE((*admin)["result"].is_boolean()) << admin->dump();

  const std::string log = (*program)->log();
  // The credentials are masked by their length: "alice:s3cr3t" is 5 + 1 + 6 = 12 characters.
  EXPECT_NE(log.find("[proxy] requests go through http://<12 chars>@127.0.0.1:" + std::to_string((*proxy)->port()) +
                     " (the AV_PROXY setting)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << "the proxy's password reached the log";
}

}  // namespace
}  // namespace ozmir::test

// Under wine the demo platform cannot be a child of the test: it is a Linux
// program. The Windows test run starts a few of them natively beforehand
// (tests/windows/demo_platforms.sh, the DemoPlatforms fixture) and each test
// process takes them in order, as if it had started them.
#include <atomic>
#include <cctype>
#include <string>

#include "core/path_utf8.h"
#include "demo_platform_harness.h"

namespace ozmir::test {
namespace fs = std::filesystem;

Result<std::unique_ptr<DemoPlatform>> DemoPlatform::start(DemoPlatformOptions options) {
  if (!options.args.empty() || !options.dataDir.empty() || !options.autoApprove)
    return fail("the shared demo platforms of a Windows test run take no options of their own");
  static std::atomic<int> taken{0};
  const int n = ++taken;
  // The build folder's Linux path, rooted on wine's drive of "/".
  const fs::path dir = core::pathFromUtf8(OZ_BUILD_DIR) / "demo-platforms" / std::to_string(n);
  std::string port = readDemoText(dir / "port");
  if (port.empty() || !std::isdigit(static_cast<unsigned char>(port[0])))
    return failf("no shared demo platform {} in {} (the DemoPlatforms fixture of the Windows tests starts them)", n,
                 core::pathToUtf8(dir));

  std::unique_ptr<DemoPlatform> dp(new DemoPlatform());
  dp->port_ = std::stoi(port);
  dp->hostName_ = "localhost";
  dp->dataDir_ = dir / "data";
  dp->controlSecret_ = readDemoText(dp->dataDir_ / "control.secret");
  while (!dp->controlSecret_.empty() && std::isspace(static_cast<unsigned char>(dp->controlSecret_.back())))
    dp->controlSecret_.pop_back();
  platform::HttpClientOptions o;
  o.caBundle = core::pathToUtf8(dp->caFile());
  dp->client_ = std::make_unique<platform::HttpClient>(o);
  o.followRedirects = false;
  dp->noRedirectClient_ = std::make_unique<platform::HttpClient>(o);
  return dp;
}

// The platforms outlive the test process; the fixture's clean-up ends them.
DemoPlatform::~DemoPlatform() = default;

}  // namespace ozmir::test

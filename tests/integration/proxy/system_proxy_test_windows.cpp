// Windows' own proxy setting (Internet Options, "Use a proxy server") as
// WinHTTP reads it: the sign-in and the platform calls go through that proxy,
// and rclone is told the same. The setting is the current user's, in the
// registry; the test puts its own there and the previous one back.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "auth_platform_fixture.h"
#include "connect_proxy.h"
#include "core/logger.h"
#include "platform/platform_api.h"

namespace ozmir::test {
namespace {

constexpr const wchar_t* kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* kValue = L"DefaultConnectionSettings";

// The binary form Internet Options writes: a header (version, a change
// counter, the flags), then each text as its length and its characters.
std::vector<BYTE> connectionSettings(const std::string& proxy, const std::string& bypass) {
  std::vector<BYTE> blob;
  auto dword = [&](DWORD v) {
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto text = [&](const std::string& t) {
    dword(static_cast<DWORD>(t.size()));
    blob.insert(blob.end(), t.begin(), t.end());
  };
  constexpr DWORD kDirect = 1, kManualProxy = 2;
  dword(0x46);
  dword(1);
  dword(kDirect | kManualProxy);
  text(proxy);
  text(bypass);
  text("");  // no automatic configuration script
  for (int i = 0; i < 8; ++i) dword(0);
  return blob;
}

// The user's setting replaced for the test's lifetime.
class ScopedConnectionSettings {
public:
  explicit ScopedConnectionSettings(const std::vector<BYTE>& blob) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      old_.emplace(size);
      RegQueryValueExW(key_, kValue, nullptr, nullptr, old_->data(), &size);
    }
    ok_ = RegSetValueExW(key_, kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  }
  ~ScopedConnectionSettings() {
    if (old_) RegSetValueExW(key_, kValue, 0, REG_BINARY, old_->data(), static_cast<DWORD>(old_->size()));
    else RegDeleteValueW(key_, kValue);
    RegCloseKey(key_);
  }
  bool ok() const { return ok_; }

private:
  HKEY key_ = nullptr;
  std::optional<std::vector<BYTE>> old_;
  bool ok_ = false;
};

using SystemProxy = AuthPlatformTest;

TEST_F(SystemProxy, TheUsersProxySettingCarriesTheSignInAndThePlatformCalls) {
  auto started = ConnectProxy::start();
  ASSERT_TRUE(started) << started.error().message();
  ConnectProxy& proxy = **started;
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
  ScopedConnectionSettings setting(connectionSettings(proxyAddress, "*.intranet.example"));
  ASSERT_TRUE(setting.ok());
  log::Capture cap;

  signInAndAskForTheAccount();
  if (HasFatalFailure()) return;

  EXPECT_GE(proxy.tunnelsTo(dp->host()), 2);
  EXPECT_TRUE(cap.contains("[proxy] requests go through http://" + proxyAddress +
                           " (the system's settings), not for .intranet.example"))
      << [&] {
           std::string all;
           for (const auto& l : cap.lines()) all += l + "\n";
           return all;
         }();
  auto rcloneEnv = rc.runner().spec({"version"}).extraEnv;
  EXPECT_NE(std::find(rcloneEnv.begin(), rcloneEnv.end(), "HTTPS_PROXY=http://" + proxyAddress), rcloneEnv.end());
}

}  // namespace
}  // namespace ozmir::test

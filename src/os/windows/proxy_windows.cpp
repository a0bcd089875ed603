#include "os/proxy.h"

#include <atomic>
#include <memory>

#include "host/windows/wide_text.h"
#include <winhttp.h>

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
namespace {

// WinHTTP hands its strings over to the caller, who frees them with GlobalFree.
std::string takeText(LPWSTR s) {
  if (!s) return {};
  std::string text = fromWide(s);
  GlobalFree(s);
  return text;
}

struct InternetCloser {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};

// Bounds the discovery and the script's download: a network where neither
// exists must not hold a request up for long.
constexpr int kAutoProxyTimeoutMs = 5000;

// Auto-detection that found no script once finds none for the next host
// either: the network has none, and each try costs the discovery's time.
std::atomic<bool> nothingDetected{false};

}  // namespace

Result<SystemProxySettings> systemProxySettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
    DWORD code = GetLastError();
    // A user with no Internet settings at all: nothing is configured.
    if (code == ERROR_FILE_NOT_FOUND) return SystemProxySettings{};
    return failf("cannot read the Internet settings of the current user: {}", lastErrorText(code));
  }
  SystemProxySettings s;
  s.autoDetect = ie.fAutoDetect != FALSE;
  s.autoConfigUrl = takeText(ie.lpszAutoConfigUrl);
  s.proxyList = takeText(ie.lpszProxy);
  s.bypassList = takeText(ie.lpszProxyBypass);
  return s;
}

Result<std::string> automaticProxyFor(std::string_view url, const SystemProxySettings& settings) {
  if (!settings.automatic()) return std::string();
  if (settings.autoConfigUrl.empty() && nothingDetected) return std::string();
  std::unique_ptr<void, InternetCloser> session(
      WinHttpOpen(L"OzmirImport", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failf("cannot open WinHTTP: {}", lastErrorText());
  WinHttpSetTimeouts(session.get(), kAutoProxyTimeoutMs, kAutoProxyTimeoutMs, kAutoProxyTimeoutMs,
                     kAutoProxyTimeoutMs);

  WINHTTP_AUTOPROXY_OPTIONS options{};
  std::wstring scriptUrl = toWide(settings.autoConfigUrl);
  if (!scriptUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = scriptUrl.c_str();
  }
  if (settings.autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  // A script behind a server that asks who the user is is fetched with the
  // user's own Windows sign-in.
  options.fAutoLogonIfChallenged = TRUE;

  WINHTTP_PROXY_INFO info{};
  const std::wstring target = toWide(url);
  if (!WinHttpGetProxyForUrl(session.get(), target.c_str(), &options, &info)) {
    DWORD code = GetLastError();
    // Auto-detection that finds no script is the usual case at home.
    if (code == ERROR_WINHTTP_AUTODETECTION_FAILED) {
      nothingDetected = true;
      return std::string();
    }
    return failf("cannot ask the proxy script about {}: {}", std::string(url), lastErrorText(code));
  }
  std::string list = takeText(info.lpszProxy);
  (void)takeText(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::string();
  return list;
}

}  // namespace ozmir::os

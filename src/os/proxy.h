#pragma once
// The proxy the operating system's own settings name. On Windows these are
// the user's Internet settings as WinHTTP reads them: a manual proxy with its
// bypass list, or auto-detection and a PAC script, asked about each URL.
// Linux desktops keep their proxy in the environment, which is read on every
// system by the caller, so nothing is configured here.
#include <string>
#include <string_view>

#include "core/result.h"

namespace ozmir::os {

struct SystemProxySettings {
  std::string proxyList;      // the manual proxy in WinHTTP's list form; empty: none
  std::string bypassList;     // hosts that go direct, e.g. "<local>;*.corp"
  bool autoDetect = false;    // auto-detection (WPAD)
  std::string autoConfigUrl;  // a PAC script

  bool automatic() const { return autoDetect || !autoConfigUrl.empty(); }
};

// The current user's settings; all empty when nothing is configured.
Result<SystemProxySettings> systemProxySettings();

// The proxy list auto-detection or the PAC script of `settings` give for
// `url`, in WinHTTP's list form; empty: direct. May take seconds (discovery,
// the script's download), so callers keep the answer.
Result<std::string> automaticProxyFor(std::string_view url, const SystemProxySettings& settings);

}  // namespace ozmir::os

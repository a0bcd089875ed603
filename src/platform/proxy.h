#pragma once
// The proxy of the program's own requests and of the rclone processes it
// starts, decided in one place so that both take the same road. In order:
// the AV_PROXY setting ("direct": no proxy at all), the system's settings
// (Windows: the user's Internet settings, a manual proxy first, else
// auto-detection or a PAC script), the environment (https_proxy,
// HTTPS_PROXY, all_proxy, no_proxy, read the way libcurl reads them).
// libcurl and rclone never read the environment by their own rules: both
// are told the outcome, so a lower- and an upper-case variable that disagree
// cannot send them different ways.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/proxy.h"
#include "platform/proxy_text.h"

namespace ozmir::platform {

// The AV_PROXY value that turns every proxy off.
inline constexpr std::string_view kDirectProxy = "direct";

enum class ProxySource { None, Setting, System, Environment };

struct ProxyChoice {
  std::string url;      // the proxy, credentials included; empty: direct
  std::string noProxy;  // hosts that go direct, in the NO_PROXY form
  ProxySource source = ProxySource::None;
};

// What the choice is made from.
struct ProxyInputs {
  std::string setting;  // AV_PROXY, trimmed
  os::SystemProxySettings system;
  // The automatic configuration's proxy list for the target; asked only
  // when the system has no manual proxy.
  std::function<std::string()> automaticList;
  EnvironmentProxy environment;
};

// The proxy for requests of `target`'s scheme to its host (an empty host:
// any host, for rclone).
ProxyChoice chooseProxy(const UrlParts& target, const ProxyInputs& in);

// "HTTPS_PROXY", "HTTP_PROXY" and "NO_PROXY" for rclone from the choices for
// https and http; empty when nothing is chosen (rclone then finds no proxy
// in the environment either).
std::vector<std::string> rcloneProxyEnvironment(const ProxyChoice& https, const ProxyChoice& http);

// The process's choice for a request to `url`: the system's settings read
// once, an automatic answer kept per scheme and host; each distinct
// choice logged once, without credentials. Never fails: a system that
// cannot tell is logged and taken as direct.
ProxyChoice proxyFor(std::string_view url);

// The process's environment entries for the rclone processes it starts. An
// automatic configuration gives the answer of the program's latest request.
std::vector<std::string> rcloneProxyEnvironment();

}  // namespace ozmir::platform

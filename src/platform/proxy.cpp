#include "platform/proxy.h"

#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/settings.h"
#include "core/text.h"
#include "host/host.h"

namespace ozmir::platform {
namespace {

std::string_view sourceName(ProxySource s) {
  switch (s) {
    case ProxySource::Setting: return "the AV_PROXY setting";
    case ProxySource::System: return "the system's settings";
    case ProxySource::Environment: return "the environment";
    case ProxySource::None: break;
  }
  return "nothing configured";
}

class ProcessProxy {
public:
  ProxyInputs inputs(std::string origin) {
    ProxyInputs in;
    in.setting = core::settings().proxy;
    in.system = system();
    // rclone before any request has no automatic answer to share: it is
    // left to the environment.
    if (origin.empty() && in.system.proxyList.empty() && !answered()) in.system = {};
    in.automaticList = [this, origin = std::move(origin)] { return automatic(origin); };
    in.environment = proxyFromEnvironment([](std::string_view name) { return host::envVar(name); });
    return in;
  }

  void logOnce(const ProxyChoice& c, std::string_view what) {
    std::string line = fmt::format("{} {} ({})", what,
                                   c.url.empty() ? "go direct" : "go through " + proxyForLog(c.url), sourceName(c.source));
    if (!c.url.empty() && !c.noProxy.empty()) line += ", not for " + c.noProxy;
    std::lock_guard lock(mu_);
    if (logged_.insert(line).second) OZ_LOG("[proxy] {}", line);
  }

  bool answered() {
    std::lock_guard lock(mu_);
    return !answers_.empty();
  }

  std::string lastAutomatic() {
    std::lock_guard lock(mu_);
    return lastAutomatic_;
  }

private:
  // Read once, like every other setting: a change applies at the next start.
  const os::SystemProxySettings& system() {
    std::call_once(systemOnce_, [this] {
      auto s = os::systemProxySettings();
      if (s) {
        system_ = std::move(*s);
      } else {
        OZ_LOG("[proxy] the system's proxy settings are not used: {}", s.error());
      }
    });
    return system_;
  }

  // `origin` is "scheme://host"; empty for rclone, which takes the
  // answer of the latest request.
  std::string automatic(const std::string& origin) {
    if (origin.empty()) return lastAutomatic();
    {
      std::lock_guard lock(mu_);
      if (auto it = answers_.find(origin); it != answers_.end()) {
        lastAutomatic_ = it->second;
        return it->second;
      }
    }
    // Asked outside the lock: discovery may take seconds, and two requests
    // to a new host at once merely ask twice.
    auto answer = os::automaticProxyFor(origin + "/", system_);
    std::string list;
    if (answer) {
      list = std::move(*answer);
    } else {
      OZ_LOG("[proxy] the automatic proxy configuration gives nothing for {}, going direct: {}", origin,
             answer.error());
    }
    std::lock_guard lock(mu_);
    answers_.emplace(origin, list);
    lastAutomatic_ = list;
    return list;
  }

  std::once_flag systemOnce_;
  os::SystemProxySettings system_;
  std::mutex mu_;  // guards answers_, lastAutomatic_ and logged_
  std::map<std::string, std::string> answers_;
  std::string lastAutomatic_;
  std::set<std::string> logged_;
};

ProcessProxy& processProxy() {
  static ProcessProxy p;
  return p;
}

}  // namespace

ProxyChoice chooseProxy(const UrlParts& target, const ProxyInputs& in) {
  const std::string scheme = target.scheme.empty() ? "https" : target.scheme;
  if (!in.setting.empty()) {
    if (toLowerAscii(in.setting) == kDirectProxy) return {.source = ProxySource::Setting};
    // The setting names no bypass of its own; the environment's still holds.
    if (auto url = normaliseProxyUrl(in.setting); !url.empty())
      return {.url = url, .noProxy = in.environment.noProxy, .source = ProxySource::Setting};
  }
  const bool manual = !in.system.proxyList.empty();
  if (manual || in.system.automatic()) {
    Bypass bypass = bypassFromWinHttpList(in.system.bypassList);
    ProxyChoice c{.noProxy = bypass.noProxy, .source = ProxySource::System};
    if (!(bypass.localNames && isLocalName(target.host))) {
      std::string list = manual ? in.system.proxyList : (in.automaticList ? in.automaticList() : "");
      c.url = manual ? proxyFromWinHttpList(list, scheme) : proxyFromWinHttpList(list, "");
    }
    return c;
  }
  const std::string& env = scheme == "http" ? in.environment.http : in.environment.https;
  if (env.empty()) return {};
  return {.url = env, .noProxy = in.environment.noProxy, .source = ProxySource::Environment};
}

std::vector<std::string> rcloneProxyEnvironment(const ProxyChoice& https, const ProxyChoice& http) {
  if (https.source == ProxySource::None && http.source == ProxySource::None) return {};
  // Go takes an empty variable for an unset one and reads the next name, so
  // "no proxy" is said with NO_PROXY=*.
  if (https.url.empty() && http.url.empty()) return {"HTTPS_PROXY=", "HTTP_PROXY=", "NO_PROXY=*"};
  return {"HTTPS_PROXY=" + https.url, "HTTP_PROXY=" + http.url,
          "NO_PROXY=" + (https.source != ProxySource::None ? https.noProxy : http.noProxy)};
}

ProxyChoice proxyFor(std::string_view url) {
  ProcessProxy& p = processProxy();
  UrlParts target = splitUrl(url);
  if (target.scheme.empty()) target.scheme = "https";
  // Automatic answers are kept per scheme and host: a script that decides
  // by port is rare, and each new port would mean asking again.
  const bool ipv6 = target.host.find(':') != std::string::npos;
  const std::string origin = fmt::format("{}://{}{}{}", target.scheme, ipv6 ? "[" : "", target.host, ipv6 ? "]" : "");
  ProxyChoice c = chooseProxy(target, p.inputs(origin));
  p.logOnce(c, "requests");
  return c;
}

std::vector<std::string> rcloneProxyEnvironment() {
  ProcessProxy& p = processProxy();
  ProxyInputs in = p.inputs("");
  ProxyChoice https = chooseProxy({.scheme = "https"}, in);
  ProxyChoice http = chooseProxy({.scheme = "http"}, in);
  p.logOnce(https, "rclone's connections");
  return rcloneProxyEnvironment(https, http);
}

}  // namespace ozmir::platform

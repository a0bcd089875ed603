#include "platform/proxy_text.h"

#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"

namespace ozmir::platform {
namespace {

// Entries of a WinHTTP list: separated by ";" or blanks, empty ones dropped.
std::vector<std::string> listEntries(std::string_view list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == ';' || c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string_view defaultPort(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme.starts_with("socks")) return "1080";
  return "80";
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// "10.*", "192.168.*.*": leading whole octets, the rest wildcards, as a
// network in CIDR form; empty for any other pattern.
std::string ipv4Wildcard(std::string_view pattern) {
  auto parts = splitText(pattern, '.');
  if (parts.size() > 4) return {};
  std::vector<std::string> fixed;
  bool wild = false;
  for (const auto& p : parts) {
    if (p == "*") {
      wild = true;
    } else if (!wild && allDigits(p) && p.size() <= 3 && std::stoi(p) <= 255) {
      fixed.push_back(p);
    } else {
      return {};
    }
  }
  if (!wild || fixed.empty()) return {};
  const std::size_t bits = fixed.size() * 8;
  while (fixed.size() < 4) fixed.push_back("0");
  return fmt::format("{}.{}.{}.{}/{}", fixed[0], fixed[1], fixed[2], fixed[3], bits);
}

}  // namespace

UrlParts splitUrl(std::string_view url) {
  UrlParts u;
  const std::string trimmed = trimSpace(url);
  std::string_view rest = trimmed;
  if (auto sep = rest.find("://"); sep != std::string_view::npos) {
    u.scheme = toLowerAscii(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    u.userInfo = std::string(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return u;
    u.host = toLowerAscii(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    if (rest.starts_with(':')) u.port = std::string(rest.substr(1));
    return u;
  }
  auto colon = rest.rfind(':');
  u.host = toLowerAscii(rest.substr(0, colon));
  if (colon != std::string_view::npos) u.port = std::string(rest.substr(colon + 1));
  return u;
}

std::string normaliseProxyUrl(std::string_view value) {
  UrlParts u = splitUrl(value);
  if (u.host.empty()) return {};
  if (!u.port.empty() && !allDigits(u.port)) return {};
  if (u.scheme.empty()) u.scheme = "http";
  if (u.port.empty()) u.port = std::string(defaultPort(u.scheme));
  const bool ipv6 = u.host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}{}:{}", u.scheme, u.userInfo, u.userInfo.empty() ? "" : "@", ipv6 ? "[" : "",
                     u.host + (ipv6 ? "]" : ""), u.port);
}

std::string proxyFromWinHttpList(std::string_view list, std::string_view scheme) {
  std::string forAll;
  const std::string own = toLowerAscii(scheme) + "=";
  for (const auto& entry : listEntries(list)) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) {
      if (forAll.empty()) forAll = entry;
    } else if (toLowerAscii(entry.substr(0, eq + 1)) == own) {
      return normaliseProxyUrl(entry.substr(eq + 1));
    }
  }
  return forAll.empty() ? std::string() : normaliseProxyUrl(forAll);
}

Bypass bypassFromWinHttpList(std::string_view list) {
  Bypass b;
  std::vector<std::string> kept;
  for (auto entry : listEntries(list)) {
    entry = toLowerAscii(entry);
    if (entry == "<local>") {
      b.localNames = true;
      continue;
    }
    if (entry.starts_with('<')) continue;  // "<-loopback>" and the like: nothing to bypass
    if (auto sep = entry.find("://"); sep != std::string::npos) entry.erase(0, sep + 3);
    if (entry.find('*') == std::string::npos || entry == "*") {
      kept.push_back(entry);
    } else if (entry.starts_with("*.") && entry.find('*', 1) == std::string::npos) {
      kept.push_back(entry.substr(1));  // ".corp": the domain's hosts
    } else if (auto net = ipv4Wildcard(entry); !net.empty()) {
      kept.push_back(net);
    }
    // Other wildcards ("*corp*", "intra*") have no NO_PROXY form; those
    // hosts go through the proxy.
  }
  for (const auto& k : kept) b.noProxy += (b.noProxy.empty() ? "" : ",") + k;
  return b;
}

bool isLocalName(std::string_view host) {
  return !host.empty() && host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
}

EnvironmentProxy proxyFromEnvironment(const EnvLookup& env) {
  auto first = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (auto v = env(n); v && !trimSpace(*v).empty()) return trimSpace(*v);
    return std::string();
  };
  EnvironmentProxy p;
  p.https = normaliseProxyUrl(first({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}));
  p.http = normaliseProxyUrl(first({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}));
  p.noProxy = first({"no_proxy", "NO_PROXY"});
  return p;
}

std::string proxyForLog(std::string_view url) {
  auto start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  const auto authority = url.substr(start, url.find_first_of("/?#", start) - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + lengthOnly(authority.substr(0, at)) + std::string(url.substr(start + at));
}

}  // namespace ozmir::platform

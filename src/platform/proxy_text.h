#pragma once
// The proxy texts the program reads, turned into the one form libcurl and
// rclone (Go) both understand alike: a full proxy URL ("http://host:port",
// credentials kept) and a NO_PROXY list. Pure functions.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ozmir::platform {

// The parts of "scheme://user:password@host:port/path" a proxy decision needs;
// the host lower-cased, an IPv6 address without its brackets.
struct UrlParts {
  std::string scheme;
  std::string userInfo;
  std::string host;
  std::string port;
};
UrlParts splitUrl(std::string_view url);

// "host:port", "user:pw@host" or "http://host" as a full URL with a scheme
// (http when none) and a port (the scheme's usual one when none: libcurl's
// own default, 1080, is not Go's); empty when no host can be read.
std::string normaliseProxyUrl(std::string_view value);

// The proxy a WinHTTP list ("host:port", or "http=h:p;https=h:p", entries
// separated by ";" or blanks) names for requests of `scheme`: its own
// "scheme=" entry, else an entry without one; empty when none. SOCKS entries
// are left out: Go reads SOCKS 5 only, which is not what Windows means.
std::string proxyFromWinHttpList(std::string_view list, std::string_view scheme);

// A WinHTTP bypass list ("<local>;*.corp;10.*") in the NO_PROXY form.
struct Bypass {
  std::string noProxy;      // comma-separated, e.g. ".corp,10.0.0.0/8"
  bool localNames = false;  // "<local>": names without a dot go direct
};
Bypass bypassFromWinHttpList(std::string_view list);

// Whether `host` is a name without a dot, which "<local>" sends direct.
bool isLocalName(std::string_view host);

// The proxy the environment names, read the way libcurl does (lower case
// first; all_proxy when the scheme has none) and normalised.
struct EnvironmentProxy {
  std::string https;
  std::string http;
  std::string noProxy;
};
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentProxy proxyFromEnvironment(const EnvLookup& env);

// The proxy URL for a log line: its credentials replaced by their length
// ("http://<11 chars>@proxy:3128").
std::string proxyForLog(std::string_view url);

}  // namespace ozmir::platform

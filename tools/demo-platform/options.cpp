/*
 * Turns the argument list into an Options value in a single pass. Switches that matter only at
 * start fill plain fields, while those for roles, quotas, faults, lifetimes and paging build up
 * one JSON object, which main applies to the platform's behaviour as a single change. Checks that
 * depend on several switches wait until the loop has ended, so the order of switches does not
 * matter to them.
 */
#include "options.h"

#include <charconv>

#include <fmt/format.h>

#include "core/build_settings.h"
#include "core/text.h"

namespace ozmir::demo {
namespace {

using nlohmann::json;

Result<long long> parseInt(std::string_view flag, std::string_view text) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The number must fill the whole text: for "12x" parsing stops at the x and the value is
  // refused. Empty text, a leading plus sign or space, and numbers beyond long long fail here too;
  // a minus sign is accepted.
  if (ec != std::errc() || end != text.data() + text.size())
    return failf("{}: {} is not a whole number", flag, quote(text));
  return v;
}

// "KEY=VALUE" of the switches that name a path prefix or a quota scope.
Result<std::pair<std::string, std::string>> splitPair(std::string_view flag, std::string_view text) {
  // Splits at the last equals sign, so the key may contain one itself: "a=b=503" gives "a=b" and
  // "503". An empty key or an empty value is refused.
  auto eq = text.rfind('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size())
    return failf("{}: expected KEY=VALUE, got {}", flag, std::string(text));
  return std::pair{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

// Finds or adds the entry for a prefix, so switches on the same prefix meet in one object: "--fail
// /api=503 --delay /api=200" gives a single entry with status 503 and delay_ms 200. The returned
// reference points into the array and holds only until another entry is added, so callers use it
// at once.
json& faultFor(json& behaviour, const std::string& prefix) {
  json& faults = behaviour["faults"];
  // Indexing a missing key creates a null value, which becomes an array here on first use.
  if (!faults.is_array()) faults = json::array();
  for (auto& f : faults)
    if (f["prefix"] == prefix) return f;
  faults.push_back({{"prefix", prefix}});
  return faults.back();
}

Status parseListen(std::string_view text, Options& o) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8443"
  // splits into "[::1]" and 8443, and the brackets are then removed. main adds them again when it
  // prints the address.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return failf("--listen: expected HOST:PORT, got {}", std::string(text));
  std::string host(text.substr(0, colon));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return fail("--listen: the host is missing");
  auto port = parseInt("--listen", text.substr(colon + 1));
  if (!port) return std::unexpected(port.error());
  // Zero is allowed; main takes it as a request for any free port. The options are written only
  // after this check, so a refused address changes neither host nor port.
  if (*port < 0 || *port > 65535) return failf("--listen: port {} out of range", *port);
  o.host = host;
  o.port = static_cast<int>(*port);
  return {};
}

}  // namespace

// The defaults in this text are typed by hand. A change to a default in Options, or a new branch
// in parseOptions(), needs a matching edit here.
std::string usageText() {
  return R"(usage: ozmir-demo-platform --data DIR [--listen 127.0.0.1:443] [switches]

  --listen HOST:PORT              address to serve HTTPS on (port 0: any free port)
  --data DIR                      ca.pem, certificates, storage/, folders.json, rights.jsonl
  --auto-approve                  /oauth2/authorize redirects at once with a code
  --client-id ID                  the registered OAuth client (default: the program's)
  --token-lifetime SECONDS        access-token lifetime (default 3600)
  --code-lifetime SECONDS         authorization-code lifetime (default 60)
  --refresh-without-refresh-token refresh answers carry no new refresh_token
  --role N --can-admin true|false the signed-in account (default 3, true)
  --quota SCOPE=BYTES|null        SCOPE is platform, user or folder (default null)
  --used SCOPE=BYTES              reported use instead of the storage's real size
  --fail PREFIX=STATUS            answer STATUS to every path starting with PREFIX
  --delay PREFIX=MS               wait MS before answering paths starting with PREFIX
  --root NAME                     make a root folder NAME (repeatable)
  --shared-root NAME              list root NAME with type "shared" (repeatable)
  --directory FILE                users and groups: {"users": [...], "groups": [...]}
  --users N --groups N            generated directory when no file is given (5, 2)
  --page-size N                   users/groups page size (default 50)
  --control-secret TEXT           secret of POST /__control (default: random)
  --verbose                       log each request on standard error
)";
}

Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options o;
  // Set before the loop so that --client-id can replace it.
  o.clientId = build::kPlatformClientId;
  json& b = o.behaviour;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Moves the loop's own index past the value. Whatever follows is taken as it stands, so
    // "--root --verbose" names a root "--verbose" and does not turn logging on.
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return failf("{} needs a value", flag);
      return args[++i];
    };
    auto intValue = [&]() -> Result<long long> {
      auto v = OZ_TRY(value());
      return parseInt(flag, v);
    };
    if (flag == "--help" || flag == "-h") {
      // Parsing goes on after this, so an unknown switch later in the line is still reported as an
      // error.
      o.showHelp = true;
    } else if (flag == "--listen") {
      OZ_CHECK(parseListen(OZ_TRY(value()), o));
    } else if (flag == "--data") {
      o.dataDir = OZ_TRY(value());
    } else if (flag == "--auto-approve") {
      b["auto_approve"] = true;
    } else if (flag == "--client-id") {
      o.clientId = OZ_TRY(value());
    } else if (flag == "--token-lifetime") {
      // Keys appear only for switches that were given; the change says nothing about the rest.
      b["token_lifetime"] = OZ_TRY(intValue());
    } else if (flag == "--code-lifetime") {
      o.codeLifetimeSeconds = static_cast<int>(OZ_TRY(intValue()));
    } else if (flag == "--refresh-without-refresh-token") {
      b["refresh_without_refresh_token"] = true;
    } else if (flag == "--role") {
      b["account"]["role"] = OZ_TRY(intValue());
    } else if (flag == "--can-admin") {
      auto v = OZ_TRY(value());
      if (v != "true" && v != "false") return failf("--can-admin: expected true or false, got {}", v);
      b["account"]["can_admin"] = v == "true";
    } else if (flag == "--quota" || flag == "--used") {
      auto [scope, text] = OZ_TRY(splitPair(flag, OZ_TRY(value())));
      // Both switches fill the same scope object, in either order: "--quota user=1000 --used
      // user=400" gives user a quota of 1000 and a used of 400. The word null is stored as JSON
      // null, which stays distinct from 0.
      json& slot = b["quotas"][scope][flag == "--quota" ? "quota" : "used"];
      if (text == "null") slot = nullptr;
      else slot = OZ_TRY(parseInt(flag, text));
    } else if (flag == "--fail") {
      auto [prefix, text] = OZ_TRY(splitPair(flag, OZ_TRY(value())));
      faultFor(b, prefix)["status"] = OZ_TRY(parseInt(flag, text));
    } else if (flag == "--delay") {
      auto [prefix, text] = OZ_TRY(splitPair(flag, OZ_TRY(value())));
      faultFor(b, prefix)["delay_ms"] = OZ_TRY(parseInt(flag, text));
    } else if (flag == "--page-size") {
      b["page_size"] = OZ_TRY(intValue());
    } else if (flag == "--root") {
      // Repeated root switches add up, while for single-value fields the last one wins.
      o.roots.push_back(OZ_TRY(value()));
    } else if (flag == "--shared-root") {
      o.sharedRoots.push_back(OZ_TRY(value()));
    } else if (flag == "--directory") {
      o.directoryFile = OZ_TRY(value());
    } else if (flag == "--users") {
      o.generatedUsers = static_cast<int>(OZ_TRY(intValue()));
    } else if (flag == "--groups") {
      o.generatedGroups = static_cast<int>(OZ_TRY(intValue()));
    } else if (flag == "--control-secret") {
      o.controlSecret = OZ_TRY(value());
    } else if (flag == "--verbose") {
      o.verbose = true;
    } else {
      return failf("unknown switch {}", flag);
    }
  }
  // Asking for help is the one case that needs no data directory.
  if (!o.showHelp && o.dataDir.empty()) return fail("--data DIR is required");
  // With a lifetime of zero or less, a code would expire as soon as it was issued.
  if (o.codeLifetimeSeconds <= 0) return fail("--code-lifetime must be positive");
  return o;
}

}  // namespace ozmir::demo

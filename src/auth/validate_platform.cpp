// The check of a platform address typed by the user, before any sign-in.
#include "auth/auth.h"
#include "auth/host_lookup.h"
#include "auth/platform_address.h"
#include "core/logger.h"
#include "platform/arvello_headers.h"
#include "platform/http_client.h"

namespace ozmir::auth {
namespace {

// The probes' own client: short limits so that three probes fit the budget.
const platform::HttpClient& probeClient() {
  // Built on the first probe and shared by later ones; a local static is initialised once even
  // when several threads arrive together.
  static const platform::HttpClient client([] {
    platform::HttpClientOptions o;
    o.maxRedirects = 4;
    o.connectTimeout = std::chrono::seconds(3);  // connection and TLS handshake
    o.maxIdleConnection = std::chrono::seconds(5);
    return o;
  }());
  return client;
}

constexpr auto kProbeLimit = std::chrono::seconds(5);
constexpr std::size_t kProbeBodyBytes = 2048;

}  // namespace

ValidateResult Auth::ValidatePlatform(const std::string& address) {
  AddressCheck checked = checkPlatformAddress(address);
  if (checked.refused) return *checked.refused;
  const std::string& host = checked.host;

  // Set before the look-up, so that the look-up and the probes draw on one deadline: time spent
  // resolving the name is gone for the probes.
  const auto deadline = std::chrono::steady_clock::now() + kValidateBudget;
  const Cancel budget(std::stop_token(), deadline);
  if (auto found = lookupHost(lookups_, host, deadline); !found) {
    OZ_LOG("[auth] ValidatePlatform: name look-up failed: {}", found.error());
    // Once the budget is spent, a failed look-up counts as a timeout whatever its error, since it
    // then says little about whether the name exists.
    if (budget.expired() || found.error().is(ErrorKind::Timeout)) return {false, reason::kTimeout};
    return {false, reason::kNotFound};
  }

  for (int i = 0; i < 3; ++i) {
    platform::HttpRequest req;
    req.url = "https://" + host + kProbePaths[i];
    req.timeout = kProbeLimit;
    req.maxBodyBytes = kProbeBodyBytes;
    platform::setArvelloUserAgent(req);
    auto res = probeClient().send(budget, std::move(req));
    if (!res) {
      OZ_LOG("[auth] ValidatePlatform: probe {} failed: {}", i + 1, res.error());
      // A probe without an answer settles nothing, so the next path is tried.
      continue;
    }
    // An empty verdict leaves the decision to the next path; the first one given ends the check.
    if (auto verdict = probeVerdict(i, res->status, res->isJSON())) return *verdict;
  }
  return {false, reason::kUnrecognised};
}

}  // namespace ozmir::auth

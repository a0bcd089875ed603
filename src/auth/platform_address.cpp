/*
 * Turns typed text into a host to probe or a refusal with its reason, and rates probe answers by
 * their status. checkPlatformAddress trims, adds a missing scheme, parses, then takes the host;
 * the first check that fails decides the reason.
 */
#include "auth/platform_address.h"

#include "core/text.h"
#include "rclone/base_url.h"

namespace ozmir::auth {
namespace {

ValidateResult refuse(std::string why) { return ValidateResult{false, std::move(why)}; }

bool parsesAsURL(std::string_view url) {
  // Blanks are not allowed anywhere in a URL's authority, and a typed
  // address has no reason to hold them elsewhere.
  if (url.find(' ') != std::string_view::npos) return false;
  return rclone::urlHost(url).has_value();
}

// The authority of "scheme://authority/path", or when it is empty the path.
std::string hostOrPath(std::string_view url) {
  std::string host = rclone::urlHost(url).value_or("");
  if (!host.empty()) return host;
  auto start = url.find("://");
  std::string_view rest = start == std::string_view::npos ? url : url.substr(start + 3);
  auto pathStart = rest.find_first_of("/?#");
  if (pathStart == std::string_view::npos) return {};
  rest = rest.substr(pathStart);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

}  // namespace

std::string reason::emptyAddress() {
  return std::string("Veuillez saisir un nom de plateforme (ex: ") + kExamplePlatform + ")";
}

AddressCheck checkPlatformAddress(std::string_view typed) {
  std::string address = trimSpace(typed);
  if (address.empty()) return {{}, refuse(reason::emptyAddress())};
  std::string url = address.find("://") == std::string::npos ? "https://" + address : address;
  if (!parsesAsURL(url)) return {{}, refuse(reason::kBadURL)};
  std::string host = trimSpace(hostOrPath(url));
  if (host.empty() || host.find('/') != std::string::npos) return {{}, refuse(reason::kBadDomain)};
  return {host, std::nullopt};
}

// In probes 0 and 1 a 200 needs a JSON body, so an ordinary web page does not pass. Probe 2
// ignores isJSON and gives the weaker kProbablyValid. An index outside 0..2 gives no verdict.
std::optional<ValidateResult> probeVerdict(int index, int status, bool isJSON) {
  switch (index) {
    case 0:
      if (status == 401 || status == 403 || (status == 200 && isJSON)) return ValidateResult{true, reason::kValid};
      break;
    case 1:
      if (status == 401 || status == 403 || ((status == 200 || status == 404) && isJSON))
        return ValidateResult{true, reason::kValid};
      break;
    case 2:
      if (status == 200 || status == 302 || status == 303 || status == 400 || status == 401)
        return ValidateResult{true, reason::kProbablyValid};
      break;
  }
  return std::nullopt;
}

bool plainHost(std::string_view platform) {
  if (platform.empty()) return false;
  // As a signed char, a byte of 0x80 or more would be negative and fall under the 0x20 test.
  for (unsigned char c : platform)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@') return false;
  return true;
}

}  // namespace ozmir::auth

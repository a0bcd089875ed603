#pragma once
// The checks of a typed platform address that need no network: which host
// to probe, and what each probe's answer says. Pure.
#include <optional>
#include <string>
#include <string_view>

#include "auth/records.h"

namespace ozmir::auth {

// The example in the reason for an empty address.
inline constexpr const char* kExamplePlatform = "mycompany.ozmir.com";

// The French reasons shown to the user as they are.
namespace reason {
std::string emptyAddress();
inline constexpr const char* kBadURL = "Format d’URL invalide";
inline constexpr const char* kBadDomain = "Nom de domaine invalide";
inline constexpr const char* kTimeout = "Délai de vérification dépassé";
inline constexpr const char* kNotFound = "Plateforme introuvable";
inline constexpr const char* kValid = "Plateforme valide";
inline constexpr const char* kProbablyValid = "Plateforme probablement valide (OAuth détecté)";
inline constexpr const char* kUnrecognised = "Plateforme non reconnue";
}  // namespace reason

// The host (with its port, if one was typed) to look up and probe, or the
// verdict when the address is refused before any network use. An address
// without "://" is read as "https://" followed by it.
struct AddressCheck {
  std::string host;
  std::optional<ValidateResult> refused;
};
AddressCheck checkPlatformAddress(std::string_view typed);

// A platform address as a secret may be sent to it: a host name with an
// optional port. Anything that could move the request elsewhere (a path, a
// user part, a query, blanks) is refused.
bool plainHost(std::string_view platform);

// The three probes, in order, as paths below "https://<host>".
inline constexpr const char* kProbePaths[3] = {
    "/api/oauth2/apps",
    "/api/",
    "/oauth2/authorize?client_id=dummy&response_type=code&redirect_uri=https%3A%2F%2Flocalhost",
};
// The verdict of probe `index` (0..2) answering `status`, or none (try the
// next probe).
std::optional<ValidateResult> probeVerdict(int index, int status, bool isJSON);

}  // namespace ozmir::auth

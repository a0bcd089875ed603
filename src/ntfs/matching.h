#pragma once
// Proposed ties between Windows principals and platform users and groups,
// compared without regard to case in any script (Unicode's full folding):
// exact when a normalised name, login or e-mail is the same, loose when the
// byte edit distance is at most 1 or one name contains the other.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ntfs/principals.h"
#include "platform/directory.h"

namespace ozmir::ntfs {

using platform::ArvelloUser;

struct PrincipalMatch {
  NtfsPrincipal Principal;                // "principal"
  std::optional<ArvelloUser> Match;       // "match", left out when none
  std::string Status;                     // "status": "exact", "ambiguous" or "missing"
  std::vector<ArvelloUser> Candidates;    // "candidates", left out when empty
};
void to_json(nlohmann::json& j, const PrincipalMatch& m);

struct PrincipalMatchResult {
  std::vector<PrincipalMatch> matches;  // "matches": one per principal, in order
  std::vector<ArvelloUser> allUsers;    // "allUsers": users then groups
};
void to_json(nlohmann::json& j, const PrincipalMatchResult& r);

// Without ".", " ", "-" and "_".
std::string normalizeForMatching(std::string_view s);
bool containsEitherNonEmpty(std::string_view a, std::string_view b);
// Over bytes, not characters.
std::size_t levenshteinDistance(std::string_view a, std::string_view b);

PrincipalMatch matchPrincipal(const NtfsPrincipal& principal, const std::vector<ArvelloUser>& entries);
// `entries`: users, then groups.
PrincipalMatchResult matchPrincipals(const std::vector<NtfsPrincipal>& principals, std::vector<ArvelloUser> users,
                                     const std::vector<ArvelloUser>& groups);

}  // namespace ozmir::ntfs

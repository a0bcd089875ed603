#pragma once
// The distinct Windows principals of scanned trees, for the matching step.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ntfs/rights_tree.h"

namespace ozmir::ntfs {

struct NtfsPrincipal {
  std::string principal;  // "principal": the name in the first rule met
  std::string sid;        // "sid"
  std::string type;       // "type": "user" when the rule had none
  int64_t count = 0;      // "count": rules naming it across the scanned folders
  bool operator==(const NtfsPrincipal&) const = default;
};
void to_json(nlohmann::json& j, const NtfsPrincipal& p);
void from_json(const nlohmann::json& j, NtfsPrincipal& p);

struct NtfsScanSummary {
  std::vector<std::string> roots;           // "roots": as passed in
  std::vector<NtfsPrincipal> principals;    // "principals"
};
void to_json(nlohmann::json& j, const NtfsScanSummary& s);
void from_json(const nlohmann::json& j, NtfsScanSummary& s);

// Keyed by SID, else by name (an untranslatable SID); rules with neither are
// left out. In the order first met.
std::vector<NtfsPrincipal> collectPrincipals(const std::vector<const NTFSRightsInfo*>& trees);

}  // namespace ozmir::ntfs

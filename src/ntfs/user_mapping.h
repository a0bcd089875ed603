#pragma once
// The user's choices of platform user or group per Windows principal, kept
// in "ntfs_user_mappings.json" of the data directory.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "ntfs/principals.h"
#include "ntfs/rights_tree.h"

namespace ozmir::ntfs {

struct PrincipalOverride {
  NtfsPrincipal principal;   // "principal"
  std::string targetUserID;  // "targetUserID": empty when the principal is ignored
};
void to_json(nlohmann::json& j, const PrincipalOverride& o);
void from_json(const nlohmann::json& j, PrincipalOverride& o);

std::filesystem::path userMappingFile(const std::filesystem::path& dataDir);

// Replaces the whole file (owner-only, written atomically).
Status saveUserMapping(const std::filesystem::path& file, const std::vector<PrincipalOverride>& mappings);
// No file: an empty list. A file that is no valid list of choices is an
// error and is left as it is.
// Larger than any directory's accounts could make it: refused unread.
inline constexpr std::size_t kMappingFileLimit = 16u << 20;
Result<std::vector<PrincipalOverride>> loadUserMapping(const std::filesystem::path& file);

// Principal key (SID, else name) -> platform id. An ignored principal has no
// entry, also when an earlier choice named one.
class TargetMap {
public:
  explicit TargetMap(const std::vector<PrincipalOverride>& mappings);
  // The target of a rule's principal: by SID, else by name (a principal
  // whose SID could not be translated was saved under its name).
  const std::string* find(const ACLEntry& rule) const;
  std::size_t size() const { return targets_.size(); }

private:
  std::map<std::string, std::string> targets_;
};

}  // namespace ozmir::ntfs

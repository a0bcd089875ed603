// Matching the scanned principals with the platform's directory, and the
// file of the user's choices.
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/text.h"
#include "ntfs/rights.h"
#include "platform/directory.h"
#include "rclone/rclone.h"

namespace ozmir::ntfs {

Result<PrincipalMatchResult> Rights::MatchNtfsPrincipals(const Cancel& cancel, const NtfsScanSummary& summary) {
  OZ_LOG("[NTFS-Match] Matching {} principals with Arvello users", summary.principals.size());
  auto info = rc_.session().values();
  // Values made only of whitespace count as missing, and the check comes before the directory is
  // fetched.
  if (trimSpace(info.ArvelloToken).empty() || trimSpace(info.ArvelloPlatform).empty())
    return fail("Arvello not configured: missing token or platform");
  auto directory = platform::fetchArvelloUsersAndGroups(rc_, cancel);
  if (!directory) return wrapErr("failed to fetch Arvello users and groups", directory.error());
  // Both sizes are read before the users are moved into matchPrincipals; after that move the
  // vector's size could not be relied on for the log line.
  const size_t users = directory->users.size(), groups = directory->groups.size();
  OZ_LOG("[NTFS-Match] Found {} Arvello users and {} groups (total: {})", users, groups, users + groups);
  auto result = matchPrincipals(summary.principals, std::move(directory->users), directory->groups);
  // These tallies serve the log line only. The last branch takes whatever is neither exact nor
  // ambiguous, so a new status added to matchPrincipal would be counted as missing here.
  int exact = 0, ambiguous = 0, missing = 0;
  for (const auto& m : result.matches) {
    if (m.Status == "exact") exact++;
    else if (m.Status == "ambiguous") ambiguous++;
    else missing++;
  }
  OZ_LOG("[NTFS-Match] Matching complete: {} exact, {} ambiguous, {} missing", exact, ambiguous, missing);
  return result;
}

Status Rights::SaveNtfsUserMapping(const std::vector<PrincipalOverride>& mappings) {
  OZ_LOG("[NTFS-Mapping] Saving {} user mappings", mappings.size());
  // A failed save returns from here, so the line logged below appears only once the mappings are
  // written.
  OZ_CHECK(saveUserMapping(userMappingFile(dataDir_), mappings));
  OZ_LOG("[NTFS-Mapping] Mappings saved to {}", core::pathToUtf8(userMappingFile(dataDir_)));
  return {};
}

// Reads the same path that SaveNtfsUserMapping writes, since both derive it from dataDir_ through
// userMappingFile.
Result<std::vector<PrincipalOverride>> Rights::LoadNtfsUserMapping() { return loadUserMapping(userMappingFile(dataDir_)); }

}  // namespace ozmir::ntfs

// NTFS rights as the front-end calls them on "Rclone": the scan, the
// matching with the platform's directory, the mapping file, the application
// and its failures.
#include "app/backend.h"
#include "app/bindings.h"
#include "ntfs/rights.h"

namespace ozmir::app {

void bindNtfs(bridge::Registry& r, Backend& b, CancelSource cancel) {
  ntfs::Rights& rights = b.rights;
  using Paths = std::vector<std::string>;
  using nlohmann::json;
  r.bind("Rclone", "IsNTFSSupported", [&rights]() { return rights.IsNTFSSupported(); });
  r.bind("Rclone", "PreScanNTFS", [&rights, cancel](Paths paths) { return rights.PreScanNTFS(cancel(), paths); });
  r.bind("Rclone", "MatchNtfsPrincipals", [&rights, cancel](ntfs::NtfsScanSummary summary) {
    return rights.MatchNtfsPrincipals(cancel(), summary);
  });
  // A null list clears the mapping, as an empty one does.
  r.bind("Rclone", "SaveNtfsUserMapping", [&rights](json list) -> Status {
    std::vector<ntfs::PrincipalOverride> mappings;
    if (!list.is_null()) {
      if (!list.is_array()) return fail("the mapping must be a list");
      try {
        mappings = list.get<std::vector<ntfs::PrincipalOverride>>();
      } catch (const json::exception& e) {
        return failf("the mapping is not readable: {}", e.what());
      }
    }
    return rights.SaveNtfsUserMapping(mappings);
  });
  r.bind("Rclone", "LoadNtfsUserMapping", [&rights]() { return rights.LoadNtfsUserMapping(); });
  r.bind("Rclone", "GetNtfsRightsProgress", [&rights]() { return rights.GetNtfsRightsProgress(); });
  // Missing options count as all false.
  r.bind("Rclone", "StartNtfsRightsApplication", [&rights](Paths paths, std::string dest, json options) {
    return rights.StartNtfsRightsApplication(paths, dest, ntfs::optionsFrom(options));
  });
  // The tree as the scan reads it.
  r.bind("Rclone", "GetNtfsRightsFailures", [&rights]() { return rights.GetNtfsRightsFailures(); });
  r.bind("Rclone", "RetryNtfsRightsFailures", [&rights]() { return rights.RetryNtfsRightsFailures(); });
}

}  // namespace ozmir::app

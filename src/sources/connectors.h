#pragma once
// What follows a cloud connection: the provider repairs run right after
// rclone created the remote (Dropbox team space, OneDrive drive, SharePoint
// library, the Google Drive layout), and the SharePoint library choice.
// Each repair only logs its problems: the connection never fails on them.
// The web services (Microsoft Graph, the Dropbox API) are reached at the
// addresses of the settings.
#include <mutex>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "sources/gdrive_layout.h"
#include "sources/sharepoint_records.h"

namespace ozmir::rclone {
class Rclone;
}
namespace ozmir::platform {
class HttpClient;
}

namespace ozmir::sources {

class Connectors {
public:
  Connectors(rclone::Rclone& rc, const platform::HttpClient& http) : rc_(rc), http_(http) {}
  Connectors(const Connectors&) = delete;
  Connectors& operator=(const Connectors&) = delete;

  // Plugs the repairs and the Google migration into the connection and the
  // token restore of `Rclone`.
  void installHooks();

  // ---- Google Drive layout (gdrive_drives.cpp) ----
  // Lists the shared drives again and rewrites the layout. When they cannot
  // be listed the layout still shows My Drive and what others share, and
  // the note says why the shared drives are missing.
  Result<GoogleDriveLayoutNote> RefreshGoogleSharedDrives(const Cancel& cancel);
  // What the last layout written must tell the user.
  GoogleDriveLayoutNote lastGoogleDriveLayout() const;
  Result<std::vector<GoogleSharedDrive>> ListGoogleSharedDrives(const Cancel& cancel);
  // Returns the names of the drives left out.
  Result<std::vector<std::string>> writeGoogleDriveCombine(const std::vector<GoogleSharedDrive>& drives);
  // True when a legacy drive section was turned into the layout.
  Result<bool> migrateLegacyGoogleDriveConfig();
  void enforceGoogleDriveCombine(const Cancel& cancel);
  // The section that holds the Google token.
  std::string gdriveTokenSection();

  // ---- repairs of the Microsoft and Dropbox remotes (provider_repairs.cpp) ----
  void enforceDropboxRootNamespace(const Cancel& cancel);
  void enforceOneDriveDrive(const Cancel& cancel);
  void enforceSharePointDriveType(const Cancel& cancel);

  // ---- SharePoint library choice (sharepoint_sites.cpp) ----
  Result<std::vector<SharePointDrive>> ListSharePointSites(const Cancel& cancel);
  Status ApplySharePointSite(const std::string& driveId);
  Result<SharePointDrive> GetCurrentSharePointDrive(const Cancel& cancel);
  Result<std::string> readSharePointAccessToken();

  // Site pages read at most; a longer list is cut with an error.
  int maxSitePages = 500;

private:
  // patchSharePointLines, then the file is written when a line changed; the
  // caller holds the file's lock.
  void patchSharePointConfig(std::vector<std::string> lines, const std::string& driveId,
                             const std::string& currentType, bool changedAlready = false);
  // The file's lines; the caller holds the file's lock.
  Result<std::vector<std::string>> configLinesLocked();

  rclone::Rclone& rc_;
  const platform::HttpClient& http_;
  mutable std::mutex layoutNoteMu_;  // guards layoutNote_
  GoogleDriveLayoutNote layoutNote_;
};

}  // namespace ozmir::sources
